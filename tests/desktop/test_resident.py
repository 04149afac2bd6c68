"""The real program on a headless desktop: resident and hidden, one instance, clean ends."""
import signal
import subprocess
import time
import unittest

from desktop_case import DesktopCase


class ResidentProgram(DesktopCase):
    def test_stays_resident_with_no_window_shown(self):
        program = self.launch()
        time.sleep(1.5)
        self.assertIsNone(program.poll())
        self.assertEqual(self.our_windows(), [])
        self.assertEqual(len(self.our_tray_icons()), 1)

    def test_second_start_shows_its_box_and_ends_leaving_the_first_alone(self):
        first = self.launch()
        second = self.launch(wait_docked=False)
        box = self.desktop.wait_for(
            lambda: [w for w in self.our_windows() if self.desktop.window_name(w) == "Kestrune 已经运行"],
            15, "the second instance's message box")[0]
        self.screenshot("second-instance-box", box)
        self.desktop.xdotool("windowfocus", "--sync", str(box.id))
        self.desktop.xdotool("key", "Return")
        self.assertEqual(self.finish(second), 0)
        self.assertIsNone(first.poll())
        self.assertEqual(len(self.our_tray_icons()), 1, "the running instance keeps its single icon")

    def test_sigterm_ends_it_cleanly_and_takes_the_icon_away(self):
        program = self.launch()
        program.send_signal(signal.SIGTERM)
        self.assertEqual(self.finish(program), 0)
        self.assertEqual(program.stderr.read().decode(errors="replace").count("runtime error"), 0)
        self.desktop.wait_for(lambda: not self.our_tray_icons(), 5, "the icon to go")

    def test_a_crashed_instance_does_not_block_the_next_start(self):
        crashed = self.launch()
        crashed.kill()
        crashed.wait()
        again = self.launch()
        self.assertIsNone(again.poll())
        again.send_signal(signal.SIGINT)
        self.assertEqual(self.finish(again), 0)


if __name__ == "__main__":
    unittest.main()
