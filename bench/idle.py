#!/usr/bin/python3
"""What Kestrune costs while it only sits in the tray, next to the smallest Qt tray program.

Each program runs alone on a private headless desktop with a tray and fresh HOME/XDG dirs, is
given a few seconds to settle, and is then left idle for a window of N seconds. For each it
prints the CPU time used in the window (utime+stime of all threads), the wake-ups per second
(context switches of all threads in the window), the resident memory at the end (VmRSS, and
Pss when smaps_rollup is readable), which threads woke, and then the ratios Kestrune / minimal.
A third run (left out with --no-tick) is the minimal program with a 500 ms timer that reads
/proc/meminfo into its tool tip: what waking twice a second costs by itself.

It prints figures; it never passes or fails. Every process it starts is stopped when it ends.

    bench/idle.py [--seconds N] [--settle S] [--build DIR] [--atspi] [--no-tick] [--env NAME=VALUE]
"""
import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from headless_desktop import Desktop  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def _read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return None


def _stat_fields(text):
    # The command name sits in parentheses and may hold spaces; the fields follow it.
    return text[text.rindex(")") + 2:].split()


def _process_cpu(pid):
    """utime+stime of the whole process (all threads, live and ended), in seconds."""
    fields = _stat_fields(_read(f"/proc/{pid}/stat"))
    return (int(fields[11]) + int(fields[12])) / TICKS


def _threads(pid):
    """Per thread: name, context switches (voluntary+nonvoluntary), CPU ns from schedstat."""
    out = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return out
    for tid in tids:
        status = _read(f"/proc/{pid}/task/{tid}/status")
        if status is None:
            continue  # ended between the listing and the read
        name, switches = "?", 0
        for line in status.splitlines():
            key, _, value = line.partition(":")
            if key == "Name":
                name = value.strip()
            elif key in ("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches"):
                switches += int(value)
        schedstat = _read(f"/proc/{pid}/task/{tid}/schedstat")
        runtime = int(schedstat.split()[0]) if schedstat else None
        out[tid] = (name, switches, runtime)
    return out


def _memory(pid):
    """VmRSS, its anonymous and file-backed parts, and Pss, in KiB (Pss is None when
    smaps_rollup cannot be read)."""
    rss = anon = file = pss = None
    for line in (_read(f"/proc/{pid}/status") or "").splitlines():
        if line.startswith("VmRSS:"):
            rss = int(line.split()[1])
        elif line.startswith("RssAnon:"):
            anon = int(line.split()[1])
        elif line.startswith("RssFile:"):
            file = int(line.split()[1])
    for line in (_read(f"/proc/{pid}/smaps_rollup") or "").splitlines():
        if line.startswith("Pss:"):
            pss = int(line.split()[1])
    return rss, anon, file, pss


def _icon_below_tray(desktop):
    # trayer reparents icons into its own windows: any client window whose class is not the tray's.
    root = desktop.x.screen().root
    for window in desktop._windows(root):
        cls = desktop.window_class(window)
        if cls is None or cls.lower() in ("trayer",):
            continue
        try:
            parent = window.query_tree().parent
        except Exception:
            continue
        if parent.id != root.id:
            return True
    return False


def measure(label, argv, seconds, settle, atspi, env):
    with Desktop(tray=True, atspi=atspi) as desktop:
        program = desktop.spawn(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        pid = program.pid
        try:
            desktop.wait_for(lambda: program.poll() is not None or _icon_below_tray(desktop), 15,
                             f"{label}'s tray icon to dock")
            if program.poll() is not None:
                raise RuntimeError(f"{label} ended during start-up (status {program.returncode})")
            time.sleep(settle)
            cpu0, threads0, t0 = _process_cpu(pid), _threads(pid), time.monotonic()
            time.sleep(seconds)
            cpu1, threads1, t1 = _process_cpu(pid), _threads(pid), time.monotonic()
            rss, anon, file, pss = _memory(pid)
            if program.poll() is not None:
                raise RuntimeError(f"{label} ended during the window (status {program.returncode})")
        finally:
            desktop.stop()  # the program first, then the tray and the server
    window = t1 - t0
    per_thread = []
    switches = 0
    runtime_ns = 0
    runtime_known = True
    for tid, (name, sw1, rt1) in threads1.items():
        name0, sw0, rt0 = threads0.get(tid, (name, 0, 0))
        d_sw = sw1 - sw0
        d_rt = (rt1 - rt0) if rt1 is not None and rt0 is not None else None
        switches += d_sw
        if d_rt is None:
            runtime_known = False
        else:
            runtime_ns += d_rt
        per_thread.append((name, tid, d_sw, d_rt, tid in threads0))
    ended = [name for tid, (name, _, _) in threads0.items() if tid not in threads1]
    return {
        "label": label, "window": window, "cpu": cpu1 - cpu0,
        "runtime": runtime_ns / 1e9 if runtime_known else None,
        "wakeups": switches / window, "rss": rss, "anon": anon, "file": file, "pss": pss,
        "threads": per_thread, "ended": ended,
    }


def show(result):
    print(f"{result['label']}:")
    print(f"  CPU time in {result['window']:.1f} s: {result['cpu'] * 1000:.0f} ms (utime+stime, "
          f"{1000 / TICKS:.0f} ms ticks)" + (f"; scheduler: {result['runtime'] * 1000:.1f} ms"
                                              if result["runtime"] is not None else ""))
    print(f"  wake-ups: {result['wakeups']:.2f} per second (context switches of all threads)")
    parts = "" if result["anon"] is None else \
        f" (anonymous {result['anon'] / 1024:.1f}, file-backed {result['file'] / 1024:.1f})"
    print(f"  resident: VmRSS {result['rss'] / 1024:.1f} MiB{parts}" +
          (f", Pss {result['pss'] / 1024:.1f} MiB" if result["pss"] is not None else ", Pss unreadable"))
    print(f"  threads ({len(result['threads'])}): switches/s and CPU ms in the window")
    for name, tid, d_sw, d_rt, old in sorted(result["threads"], key=lambda t: -t[2]):
        cpu = f"{d_rt / 1e6:8.2f}" if d_rt is not None else "       ?"
        print(f"    {name:<16} {tid:>8} {d_sw / result['window']:8.2f} {cpu}" + ("" if old else "  (new)"))
    if result["ended"]:
        print(f"  threads that ended in the window: {', '.join(result['ended'])}")


def ratio(a, b):
    if a is None or b is None:
        return "n/a"
    if b == 0:
        return "n/a (minimal is 0)" if a else "n/a (both 0)"
    return f"{a / b:.2f} ×"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=60, help="length of the idle window (60)")
    parser.add_argument("--settle", type=float, default=5, help="seconds after the icon docks (5)")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "default"), help="build directory")
    parser.add_argument("--atspi", action="store_true", help="also run a session bus and accessibility bus")
    parser.add_argument("--no-tick", action="store_true",
                        help="leave out the third run, the minimal program with a 500 ms timer")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                        help="set a variable for both programs (e.g. QT_NO_GLIB=1); may be repeated")
    args = parser.parse_args()

    kestrune = os.path.join(args.build, "backends", "qt", "kestrune")
    minimal = os.path.join(args.build, "bench", "bench_idle_tray")
    for path in (kestrune, minimal):
        if not os.access(path, os.X_OK):
            print(f"not built: {path} (cmake --build --preset default)", file=sys.stderr)
            return 2

    print(f"Idle in the tray: {args.seconds:g} s each after {args.settle:g} s to settle"
          + (", with an accessibility bus" if args.atspi else "")
          + (f", with {' '.join(args.env)}" if args.env else "") + "\n")
    env = dict(item.split("=", 1) for item in args.env)
    a = measure("kestrune", [kestrune], args.seconds, args.settle, args.atspi, env)
    show(a)
    print()
    b = measure("minimal tray program", [minimal], args.seconds, args.settle, args.atspi, env)
    show(b)
    print()
    c = None
    if not args.no_tick:
        c = measure("minimal tray program, reading /proc/meminfo into its tool tip every 500 ms",
                    [minimal, "--tick"], args.seconds, args.settle, args.atspi, env)
        show(c)
        print()
    print("kestrune / minimal:")
    print(f"  CPU time (utime+stime): {ratio(a['cpu'], b['cpu'])}   (aim: within 1.2 ×)")
    print(f"  CPU time (scheduler):   {ratio(a['runtime'], b['runtime'])}")
    print(f"  wake-ups per second:    {ratio(a['wakeups'], b['wakeups'])}")
    print(f"  VmRSS:                  {ratio(a['rss'], b['rss'])}   (aim: within 1.2 ×)")
    print(f"  Pss:                    {ratio(a['pss'], b['pss'])}")
    if c is not None:
        print("kestrune / minimal with the 500 ms tick (the cost of waking set aside):")
        print(f"  CPU time (utime+stime): {ratio(a['cpu'], c['cpu'])}")
        print(f"  CPU time (scheduler):   {ratio(a['runtime'], c['runtime'])}")
        print(f"  wake-ups per second:    {ratio(a['wakeups'], c['wakeups'])}")
        print(f"  VmRSS:                  {ratio(a['rss'], c['rss'])}")
    print("(utime+stime counts whole clock ticks; the scheduler's figure is the sum of the threads'"
          " run time in /proc/PID/task/*/schedstat. Pss shares pages with every other process that"
          " maps the same libraries and fonts, so it moves with what else runs; VmRSS does not.)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
