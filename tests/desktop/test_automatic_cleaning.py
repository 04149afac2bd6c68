"""The real program cleans by itself when its settings file says so, and leaves that file alone."""
import os
import unittest

from desktop_case import WAIT, DesktopCase, ToolWatch

# Every 2 seconds, and whenever less than 40 % of the memory is available (which may or may not
# hold on the machine that runs this).
SETTINGS = (b"[AutoClean]\n"
            b"Enabled=1\n"
            b"Delay=2\n"
            b"\n"
            b"[CleanUnder]\n"
            b"Enabled=1\n"
            b"Percent=40\n")


class AutomaticCleaning(DesktopCase):
    def test_passes_run_one_after_another_with_no_input_and_the_settings_file_is_left_as_written(self):
        os.makedirs(self.config_dir(), mode=0o700)
        with open(self.settings_file(), "wb") as f:
            f.write(SETTINGS)
        program = self.launch()
        most = [0]

        def more_tools_than_any_one_pass_starts():
            # One pass starts the tool at most once for each process there was when it began.
            most[0] = max(most[0], sum(name.isdigit() for name in os.listdir("/proc")))
            return tools.count() > most[0]

        # From here on, nobody touches the mouse or the keyboard.
        with ToolWatch(program.pid) as tools:
            tools.wait_started(self, 3, 2 * WAIT, "the countdown to start a pass")
            self.assertEqual(self.our_windows(), [], "the program cleans from the tray, showing nothing")
            self.wait(more_tools_than_any_one_pass_starts, 8 * WAIT, "more passes")
        self.end(program)

        with open(self.settings_file(), "rb") as f:
            self.assertEqual(f.read(), SETTINGS, "the settings file is unchanged")
        self.assertEqual(os.listdir(self.config_dir()), ["Pallwick.ini"], "nothing else is written beside it")


if __name__ == "__main__":
    unittest.main()
