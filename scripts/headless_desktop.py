#!/usr/bin/python3
"""A private headless desktop: Xvfb with a cookie, an XEmbed tray (trayer), and optionally an
accessibility bus. Used by the start script when there is no desktop, and by the desktop tests.

Every process it starts is stopped by PID when it closes; nothing outlives it.
"""
import os
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from Xlib import X, display as xdisplay


def _wait(predicate, timeout, what, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    raise TimeoutError(f"timed out waiting for {what}")


class Desktop:
    def __init__(self, tray=True, atspi=False, size="1280x800"):
        self.tray = tray
        self.atspi = atspi
        self.size = size
        self.procs = []
        self.dir = None
        self.env = None
        self.display = None
        self.x = None
        self.atspi_bus = None

    # --- life cycle
    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        self.dir = tempfile.mkdtemp(prefix="kestrune-desktop-")
        home = os.path.join(self.dir, "home")
        runtime = os.path.join(self.dir, "runtime")
        for path in (home, runtime):
            os.makedirs(path, mode=0o700)
        cookie = secrets.token_hex(16)
        server_auth = os.path.join(self.dir, "server.auth")
        client_auth = os.path.join(self.dir, "client.auth")
        # The server accepts the cookie whatever display number it gets.
        for path in (server_auth, client_auth):
            open(path, "wb").close()
        subprocess.run(["xauth", "-q", "-f", server_auth, "add", ":0", ".", cookie], check=True)
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{self.size}x24",
             "-nolisten", "tcp", "-noreset", "-auth", server_auth],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(xvfb)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb did not start")
                number += chunk
        self.display = ":" + number.decode().strip()
        subprocess.run(["xauth", "-q", "-f", client_auth, "add", self.display, ".", cookie], check=True)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            "LANG": os.environ.get("LANG", "C.UTF-8"),
            "DISPLAY": self.display,
            "XAUTHORITY": client_auth,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "QT_QPA_PLATFORM": "xcb",
            # No stray bus daemon, and Qt stays on the XEmbed tray.
            "DBUS_SESSION_BUS_ADDRESS": "disabled:",
        }
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if key in os.environ:
                self.env[key] = os.environ[key]
        # python-xlib reads the cookie file named in this process's environment.
        os.environ["XAUTHORITY"] = client_auth
        self.x = xdisplay.Display(self.display)
        if self.atspi:
            self._start_atspi()
        if self.tray:
            self.spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                        "--height", "24", "--SetDockType", "true"], quiet=True)
            _wait(self.tray_owner, 10, "the tray to own its selection")

    def _start_atspi(self):
        """A private session bus that starts nothing by itself, the accessibility bus and its
        registry. Afterwards self.env reaches them all, and self.atspi_bus is the accessibility
        bus's address (what a reader needs as AT_SPI_BUS_ADDRESS)."""
        config = os.path.join(self.dir, "bus.conf")
        with open(config, "w") as f:
            # No service directories: nothing is ever started on request.
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN" '
                    '"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                    "<busconfig><type>session</type>"
                    f"<listen>unix:dir={self.dir}</listen><auth>EXTERNAL</auth>"
                    "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
        bus = self.spawn(["dbus-daemon", "--config-file", config, "--nofork", "--print-address=1"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        address = bus.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        # No dconf (it would be asked for over the bus), and Qt joins the accessibility bus
        # whatever the desktop's settings say.
        self.env["GSETTINGS_BACKEND"] = "memory"
        self.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"

        def call(bus_option, *argv):
            try:
                done = subprocess.run(["dbus-send", bus_option, "--print-reply=literal", *argv], env=self.env,
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=10)
            except subprocess.TimeoutExpired:
                return None
            return done.stdout.decode().strip() if done.returncode == 0 else None

        def alive(proc, what):
            if proc.poll() is not None:
                raise RuntimeError(f"{what} ended during start-up")
            return True

        # The launcher starts the accessibility bus as its own child, and stops it when it ends.
        launcher = self.spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"], quiet=True)
        self.atspi_bus = _wait(
            lambda: alive(launcher, "the accessibility bus launcher") and call(
                "--session", "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"),
            15, "the accessibility bus")
        # The accessibility bus would start a registry of its own for the first caller that asks
        # for one; this one owns the name before anything else can ask, and is stopped by PID
        # (it would outlive its bus).
        registry = self.spawn(["/usr/libexec/at-spi2-registryd"], quiet=True,
                              env={"AT_SPI_BUS_ADDRESS": self.atspi_bus})
        _wait(lambda: alive(registry, "the accessibility registry") and call(
            f"--bus={self.atspi_bus}", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.atspi.Registry") == "boolean true",
            15, "the accessibility registry")

    def spawn(self, argv, quiet=False, env=None, **kwargs):
        full_env = dict(self.env)
        full_env.update(env or {})
        if quiet:
            kwargs.setdefault("stdout", subprocess.DEVNULL)
            kwargs.setdefault("stderr", subprocess.DEVNULL)
        proc = subprocess.Popen(argv, env=full_env, **kwargs)
        self.procs.append(proc)
        return proc

    def stop(self):
        if self.x is not None:
            try:
                self.x.close()
            except Exception:
                pass
            self.x = None
        # Newest first: clients before the server.
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
            for stream in (proc.stdin, proc.stdout, proc.stderr):
                if stream is not None:
                    stream.close()
        self.procs.clear()
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None

    # --- looking at the screen
    def tray_owner(self):
        atom = self.x.intern_atom("_NET_SYSTEM_TRAY_S0")
        owner = self.x.get_selection_owner(atom)
        return owner if owner != X.NONE else None

    def _windows(self, window=None):
        window = window or self.x.screen().root
        yield window
        for child in window.query_tree().children:
            yield from self._windows(child)

    def window_class(self, window):
        try:
            cls = window.get_wm_class()
        except Exception:
            return None
        return cls[1] if cls else None

    def window_name(self, window):
        try:
            atom = self.x.intern_atom("_NET_WM_NAME")
            prop = window.get_full_property(atom, 0)
            if prop:
                return prop.value.decode("utf-8", "replace") if isinstance(prop.value, bytes) else str(prop.value)
            return window.get_wm_name()
        except Exception:
            return None

    def mapped_top_levels(self, wm_class=None):
        """Viewable children of the root (top-level windows), optionally of one class."""
        out = []
        for child in self.x.screen().root.query_tree().children:
            try:
                if child.get_attributes().map_state != X.IsViewable:
                    continue
            except Exception:
                continue
            if wm_class is None or self.window_class(child) == wm_class:
                out.append(child)
        return out

    def menus_among(self, windows):
        """The open menus among these windows: override-redirect ones that are no tooltips."""
        tooltip = self.x.intern_atom("_NET_WM_WINDOW_TYPE_TOOLTIP")
        kind = self.x.intern_atom("_NET_WM_WINDOW_TYPE")
        out = []
        for window in windows:
            try:
                if not window.get_attributes().override_redirect:
                    continue
                types = window.get_full_property(kind, 0)
            except Exception:
                continue
            if types is None or tooltip not in types.value:
                out.append(window)
        return out

    def tray_icons(self, wm_class):
        """Icons docked in the tray: windows of that class below the tray's window."""
        owner = self.tray_owner()
        if owner is None:
            return []
        # trayer docks icons into its panel window; search the whole tree of its top-level.
        top = owner
        while True:
            parent = top.query_tree().parent
            if parent.id == self.x.screen().root.id:
                break
            top = parent
        icons = []
        for window in self._windows(self.x.screen().root):
            if self.window_class(window) != wm_class:
                continue
            try:
                parent = window.query_tree().parent
            except Exception:
                continue
            if parent.id != self.x.screen().root.id and window.get_attributes().map_state == X.IsViewable:
                icons.append(window)
        return icons

    def wait_for(self, predicate, timeout=10, what="a condition"):
        return _wait(predicate, timeout, what)

    def screenshot(self, path, window=None):
        target = ["-window", "root"] if window is None else ["-window", hex(window.id)]
        subprocess.run(["import", *target, path], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)

    def xdotool(self, *args, timeout=10):
        return subprocess.run(["xdotool", *args], env=self.env, check=True, timeout=timeout,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode()


def main(argv):
    """headless_desktop.py PROGRAM [ARGS…]: runs the program on a private headless desktop."""
    if len(argv) < 2:
        print(main.__doc__)
        return 2
    with Desktop() as desktop:
        shot = os.path.join(tempfile.gettempdir(), "kestrune-screen.png")
        program = desktop.spawn(argv[1:])
        print(f"Kestrune runs on a headless desktop, display {desktop.display}.")
        print(f"Screenshot: send SIGUSR1 to PID {os.getpid()} (kill -USR1 {os.getpid()}); it is written to {shot}")
        print("Ctrl-C stops everything.")

        def take(_signum, _frame):
            desktop.screenshot(shot)
            print(f"screenshot written to {shot}")
        signal.signal(signal.SIGUSR1, take)
        # Stopped from outside, it still stops everything it started.
        signal.signal(signal.SIGTERM, lambda _signum, _frame: sys.exit(0))
        try:
            return program.wait()
        except KeyboardInterrupt:
            return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
