"""What the desktop tests share: a private headless desktop and the real program on it, the
person's hands (mouse and keyboard through the X server) and eyes (windows, pixels, the files
the program leaves, the processes it starts)."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from Xlib import X
from Xlib.error import XError
from Xlib.protocol import event as xevent

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from headless_desktop import Desktop  # noqa: E402

PROGRAM = os.environ.get("KESTRUNE_PROGRAM", "")
SCREENSHOTS = os.environ.get("KESTRUNE_SCREENSHOTS", "")
# A helper that maps a file, touches every page of it and takes a given name (tests/tools/Victim.cpp).
VICTIM = os.environ.get("KESTRUNE_VICTIM", "")

MAIN_TITLE = "Kestrune V0.4 By Pallwick"
TOOL_NAME = "empty.exe"
# The tray menu's entries as the keyboard reaches them (separators are skipped).
MENU_INFO, MENU_SETTINGS, MENU_CLEAN, MENU_SHOW, MENU_ABOUT, MENU_EXIT = range(6)
# Generous: the sanitizer build, in parallel with other tests, is slow.
WAIT = 15


def twips(value):
    """Pixels of a length the forms are designed in (15 twips a pixel at 96 dpi)."""
    return round(value / 15)


class DesktopCase(unittest.TestCase):
    tray = True
    atspi = False

    def setUp(self):
        if not PROGRAM:
            self.skipTest("KESTRUNE_PROGRAM names no program")
        self.desktop = Desktop(tray=self.tray, atspi=self.atspi)
        # Registered first: a start that fails half-way still stops what it started.
        self.addCleanup(self.desktop.stop)
        self.desktop.start()

    def is_ours(self, window):
        cls = self.desktop.window_class(window)
        return cls is not None and cls.lower() == "kestrune"

    def our_windows(self):
        return [w for w in self.desktop.mapped_top_levels() if self.is_ours(w)]

    def our_tray_icons(self):
        # A window may go while the tree is walked; then it is walked again.
        for _ in range(20):
            try:
                return [w for w in self.desktop.tray_icons("kestrune") + self.desktop.tray_icons("Kestrune")]
            except XError:
                time.sleep(0.05)
        return self.desktop.tray_icons("kestrune") + self.desktop.tray_icons("Kestrune")

    def launch(self, wait_docked=True):
        program = self.desktop.spawn([PROGRAM], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if wait_docked:
            self.desktop.wait_for(lambda: program.poll() is not None or self.our_tray_icons(), 15,
                                  "the tray icon to dock")
            self.assertIsNone(program.poll(), "the program ended during start-up")
            self.program = program
        return program

    def wait(self, predicate, timeout=WAIT, what="a condition"):
        """Waits for what a person would wait for; fails at once, saying why, if the program ends."""
        program = getattr(self, "program", None)

        def check():
            value = predicate()
            if not value and program is not None and program.poll() is not None:
                said = program.stderr.read().decode(errors="replace")[-4000:] if program.stderr else ""
                raise AssertionError(f"the program ended (status {program.returncode}) while waiting for {what}\n{said}")
            return value
        return self.desktop.wait_for(check, timeout, what)

    def screenshot(self, name, window=None):
        if not SCREENSHOTS:
            return None
        os.makedirs(SCREENSHOTS, exist_ok=True)
        path = os.path.join(SCREENSHOTS, name + ".png")
        self.desktop.screenshot(path, window)
        return path

    def finish(self, program, timeout=10):
        """The exit status of a program that is expected to end by itself."""
        try:
            return program.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()
            self.fail("the program did not end")

    # --- what a person sees
    def windows_titled(self, title):
        """Our mapped top-level windows with that title (menus and tooltips have none of these)."""
        out = []
        for window in self.our_windows():
            try:
                if not window.get_attributes().override_redirect and self.desktop.window_name(window) == title:
                    out.append(window)
            except XError:  # gone meanwhile
                pass
        return out

    def wait_window(self, title, timeout=WAIT):
        return self.wait(lambda: self.windows_titled(title), timeout, f'the window "{title}"')[0]

    def wait_unmapped(self, window, timeout=WAIT, what="the window to go"):
        def gone():
            try:
                return window.get_attributes().map_state != X.IsViewable
            except XError:  # destroyed
                return True
        self.wait(gone, timeout, what)

    def menus(self):
        """Our open menus."""
        return self.desktop.menus_among(self.our_windows())

    def origin(self, window):
        """Where the window's top-left corner is on the screen."""
        spot = window.translate_coords(self.desktop.x.screen().root, 0, 0)
        return -spot.x, -spot.y

    def size(self, window):
        geometry = window.get_geometry()
        return geometry.width, geometry.height

    def pixels(self, window, x=0, y=0, width=None, height=None):
        """What part of a window shows, as raw pixel bytes (for comparing two looks)."""
        w, h = self.size(window)
        return window.get_image(x, y, width or w, height or h, X.ZPixmap, 0xffffffff).data

    def docked_icon(self, timeout=WAIT):
        icons = self.wait(self.our_tray_icons, timeout, "the tray icon to dock")
        self.assertEqual(len(icons), 1, "one tray icon")
        return icons[0]

    # --- a person's hands
    def key(self, *keys):
        self.desktop.xdotool("key", "--delay", "60", *keys)

    def type(self, text):
        self.desktop.xdotool("type", "--delay", "60", text)

    def click(self, x, y, button=1):
        self.desktop.xdotool("mousemove", str(x), str(y), "click", str(button))

    def click_in(self, window, x, y):
        left, top = self.origin(window)
        self.click(left + x, top + y)

    def click_control(self, window, left, top, width, height):
        """A click in the middle of a control placed at these twips within the window."""
        self.click_in(window, twips(left + width / 2), twips(top + height / 2))

    def park_pointer(self):
        """The pointer out of the way, over no window of ours (no hover, no tooltip)."""
        width = self.desktop.x.screen().width_in_pixels
        height = self.desktop.x.screen().height_in_pixels
        self.desktop.xdotool("mousemove", str(width // 2), str(height - 5))

    def icon_centre(self):
        icon = self.docked_icon()
        left, top = self.origin(icon)
        width, height = self.size(icon)
        return left + width // 2, top + height // 2

    def double_click_icon(self):
        x, y = self.icon_centre()
        self.desktop.xdotool("mousemove", str(x), str(y), "click", "--repeat", "2", "--delay", "80", "1")

    def open_tray_menu(self):
        """A right click on the docked icon; the menu that opens."""
        x, y = self.icon_centre()
        self.click(x, y, 3)
        menu = self.wait(self.menus, WAIT, "the tray menu")[0]
        self.park_pointer()
        return menu

    def choose_from_tray_menu(self, entry):
        """Opens the tray menu and chooses one of its entries with the keyboard."""
        menu = self.open_tray_menu()
        self.key(*["Down"] * (entry + 1), "Return")
        self.wait_unmapped(menu, what="the tray menu to close")

    def focus(self, window):
        """Keyboard focus on the window, as a window manager gives it to a window that comes up."""
        self.desktop.xdotool("windowfocus", "--sync", str(window.id), timeout=WAIT)

    def close_window(self, window):
        """What a window manager does for the close box: WM_DELETE_WINDOW."""
        x = self.desktop.x
        protocols = x.intern_atom("WM_PROTOCOLS")
        delete = x.intern_atom("WM_DELETE_WINDOW")
        message = xevent.ClientMessage(window=window, client_type=protocols,
                                       data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(message, event_mask=X.NoEventMask)
        x.flush()

    def clipboard(self, timeout=WAIT):
        """The text on the clipboard, as a paste would get it."""
        x = self.desktop.x
        window = x.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        target = x.intern_atom("KESTRUNE_TEST_PASTE")
        window.convert_selection(x.intern_atom("CLIPBOARD"), x.intern_atom("UTF8_STRING"), target, X.CurrentTime)
        x.flush()
        deadline = time.monotonic() + timeout
        try:
            while time.monotonic() < deadline:
                while x.pending_events():
                    got = x.next_event()
                    if got.type == X.SelectionNotify and got.requestor.id == window.id:
                        if got.property == X.NONE:
                            return None
                        value = window.get_full_property(target, X.AnyPropertyType)
                        return value.value.decode("utf-8") if value is not None else ""
                time.sleep(0.02)
            self.fail("nothing answered for the clipboard")
        finally:
            window.destroy()
            x.flush()

    # --- the program
    def config_dir(self):
        return os.path.join(self.desktop.env["XDG_CONFIG_HOME"], "kestrune")

    def settings_file(self):
        return os.path.join(self.config_dir(), "Pallwick.ini")

    def tool_path(self):
        return os.path.join(self.desktop.env["XDG_DATA_HOME"], "kestrune", TOOL_NAME)

    def end(self, program):
        """Ends the program as the session's end would; it leaves with status 0 and takes its icon."""
        if program.poll() is None:
            program.send_signal(signal.SIGTERM)
        self.assert_ends_cleanly(program)
        self.desktop.wait_for(lambda: not self.our_tray_icons(), WAIT, "the icon to go")

    def assert_ends_cleanly(self, program, timeout=WAIT):
        """The program ends by itself, with status 0; otherwise what it said is shown."""
        status = self.finish(program, timeout)
        if status != 0:
            said = program.stderr.read().decode(errors="replace")[-4000:] if program.stderr else ""
            self.fail(f"the program ended with status {status}\n{said}")


def has_cap_sys_nice():
    """Paging out another process's memory needs CAP_SYS_NICE; the program's tools get ours."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("CapEff:"):
                return bool((int(line.split()[1], 16) >> 23) & 1)
    return False


def resident_bytes(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


class ToolWatch:
    """Watches which tools a program starts: its children named empty.exe, and what each was told.

    A thread looks at the program's children every few milliseconds. A tool stays the program's
    child (running, or ended and not yet reaped) at least as long as the program's pause after
    starting it, so hardly one goes unseen; a short-lived one may be seen only once it has ended,
    without its command line."""

    def __init__(self, pid):
        self.pid = pid
        self.seen = {}  # pid -> [first seen (monotonic), argv or None]
        self.lock = threading.Lock()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()

    def _children(self):
        try:
            tasks = os.listdir(f"/proc/{self.pid}/task")
        except OSError:
            return []
        out = []
        for task in tasks:
            try:
                with open(f"/proc/{self.pid}/task/{task}/children") as f:
                    out.extend(f.read().split())
            except OSError:
                pass
        return out

    def _run(self):
        while not self._stop.is_set():
            for child in self._children():
                with self.lock:
                    known = self.seen.get(child)
                if known is not None and known[1] is not None:
                    continue
                try:
                    with open(f"/proc/{child}/comm") as f:
                        comm = f.read().strip()
                    with open(f"/proc/{child}/cmdline", "rb") as f:
                        argv = f.read().split(b"\0")[:-1]
                except OSError:
                    continue
                if comm != TOOL_NAME:
                    continue
                with self.lock:
                    entry = self.seen.setdefault(child, [time.monotonic(), None])
                    if argv:
                        entry[1] = [arg.decode("utf-8", "surrogateescape") for arg in argv]
            time.sleep(0.002)

    def count(self):
        with self.lock:
            return len(self.seen)

    def commands(self):
        """The command lines that were caught (argv lists)."""
        with self.lock:
            return [entry[1] for entry in self.seen.values() if entry[1] is not None]

    def quiet_for(self, seconds):
        """Tools were started, and none for that long: a pass is over."""
        with self.lock:
            if not self.seen:
                return False
            last = max(entry[0] for entry in self.seen.values())
        return time.monotonic() - last >= seconds

    def wait_started(self, case, at_least, timeout, what="tools to be started"):
        case.wait(lambda: self.count() >= at_least, timeout, what)

    def wait_pass_over(self, case, timeout=120):
        case.wait(lambda: self.quiet_for(3), timeout, "the cleaning pass to end")


def _disk_backed(path):
    """A file system that pages clean file pages out to disk (tmpfs and ramfs keep them)."""
    try:
        kind = subprocess.run(["stat", "-f", "-c", "%T", path], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=10, check=True).stdout.decode().strip()
    except (OSError, subprocess.SubprocessError):
        return False
    return kind not in ("tmpfs", "ramfs")


class Victim:
    """A process of ours holding 128 MiB of a file resident under a name of its own; a cleaning
    pass that reaches it pages that memory out."""
    SIZE = 128 * 1024 * 1024

    @staticmethod
    def _parent():
        # Pages of a file in tmpfs are swap-backed and stay put without swap.
        candidates = [os.environ.get("TMPDIR", ""), "/var/tmp", "/tmp"]
        return next((c for c in candidates if c and os.access(c, os.W_OK) and _disk_backed(c)), None)

    @staticmethod
    def unavailable():
        """Why no victim can be used here, or None."""
        if not VICTIM:
            return "KESTRUNE_VICTIM names no victim program"
        if not has_cap_sys_nice():
            return "paging out another process needs CAP_SYS_NICE, which this runner lacks"
        if Victim._parent() is None:
            return "no disk-backed temporary directory for the victim's file"
        return None

    def __init__(self, case, name):
        self.dir = tempfile.mkdtemp(prefix="kestrune-victim-", dir=self._parent())
        case.addCleanup(self.close)
        self.name = name
        self.process = None
        path = os.path.join(self.dir, "victim.dat")
        chunk = bytes((i * 7 + 1) & 0xFF for i in range(1 << 20))
        # Written, not mapped, and flushed: the victim alone maps these pages, and they are clean.
        with open(path, "wb") as f:
            for _ in range(self.SIZE >> 20):
                f.write(chunk)
            f.flush()
            os.fsync(f.fileno())
        self.process = subprocess.Popen([VICTIM, path, name], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        ready = self.process.stdout.read(1)
        case.assertEqual(ready, b"r", "the victim is ready")

    def resident(self):
        return resident_bytes(self.process.pid)

    def close(self):
        if self.process is not None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            self.process.stdout.close()
            self.process = None
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None
