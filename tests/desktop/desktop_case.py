"""What the desktop tests share: a private headless desktop and the real program on it."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from headless_desktop import Desktop  # noqa: E402

PROGRAM = os.environ.get("KESTRUNE_PROGRAM", "")
SCREENSHOTS = os.environ.get("KESTRUNE_SCREENSHOTS", "")


class DesktopCase(unittest.TestCase):
    tray = True
    atspi = False

    def setUp(self):
        if not PROGRAM:
            self.skipTest("KESTRUNE_PROGRAM names no program")
        self.desktop = Desktop(tray=self.tray, atspi=self.atspi)
        self.desktop.start()
        self.addCleanup(self.desktop.stop)

    def is_ours(self, window):
        cls = self.desktop.window_class(window)
        return cls is not None and cls.lower() == "kestrune"

    def our_windows(self):
        return [w for w in self.desktop.mapped_top_levels() if self.is_ours(w)]

    def our_tray_icons(self):
        return [w for w in self.desktop.tray_icons("kestrune") + self.desktop.tray_icons("Kestrune")]

    def launch(self, wait_docked=True):
        program = self.desktop.spawn([PROGRAM], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if wait_docked:
            self.desktop.wait_for(lambda: program.poll() is not None or self.our_tray_icons(), 15,
                                  "the tray icon to dock")
            self.assertIsNone(program.poll(), "the program ended during start-up")
        return program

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
