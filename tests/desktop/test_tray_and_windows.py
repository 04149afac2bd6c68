"""The real program on a headless desktop, driven through its tray icon and windows with the mouse
and the keyboard: showing and hiding the main window, a cleaning pass on demand, the settings
dialog, and the exit that asks first."""
import configparser
import os
import unittest

from desktop_case import (MAIN_TITLE, MENU_CLEAN, MENU_EXIT, MENU_SETTINGS, MENU_SHOW, WAIT, DesktopCase,
                          ToolWatch, Victim, twips)

# Where the main window's buttons are, in twips: in the frame at 120,1080, each 1215 x 375.
FRAME_LEFT, FRAME_TOP = 120, 1080
BUTTON_TOP, BUTTON_WIDTH, BUTTON_HEIGHT = 240, 1215, 375
CLEAN_BUTTON, SETTINGS_BUTTON, ABOUT_BUTTON, EXIT_BUTTON = 120, 1440, 2760, 4080

# The settings dialog's interval check box: at 120,240 in the frame at 120,120, 255 twips square.
INTERVAL_CHECK_BOX = (twips(240) - 2, twips(360) - 2, twips(255) + 4, twips(255) + 4)


class TrayAndWindows(DesktopCase):
    def press_button(self, main, left):
        self.click_control(main, FRAME_LEFT + left, FRAME_TOP + BUTTON_TOP, BUTTON_WIDTH, BUTTON_HEIGHT)

    def answer(self, title, *keys):
        """Answers a message box from the keyboard; it goes."""
        box = self.wait_window(title)
        self.focus(box)
        self.key(*keys)
        self.wait_unmapped(box, what=f'the box "{title}" to go')

    def show_main_window(self):
        self.double_click_icon()
        return self.wait_window(MAIN_TITLE)

    def hide_main_window(self, main):
        self.close_window(main)
        self.wait_unmapped(main, what="the main window to hide")
        self.docked_icon()

    def test_the_tray_menu_shows_the_window_its_close_box_hides_it_and_a_double_click_shows_it_again(self):
        program = self.launch()
        self.docked_icon()
        self.choose_from_tray_menu(MENU_SHOW)
        main = self.wait_window(MAIN_TITLE)
        self.assertEqual(self.size(main), (379, 193))
        self.assertEqual(self.origin(main), (0, 0), "with no window manager, the window shows at the corner")
        self.wait(lambda: not self.our_tray_icons(), WAIT, "the icon to leave while the window shows")
        self.screenshot("main-window", main)

        self.press_button(main, ABOUT_BUTTON)
        self.answer("关于", "Return")
        self.assertTrue(self.windows_titled(MAIN_TITLE), "the About box leaves the window as it was")

        self.hide_main_window(main)
        self.assertEqual(self.windows_titled(MAIN_TITLE), [])
        main = self.show_main_window()
        self.hide_main_window(main)
        self.end(program)

    def test_clean_now_starts_the_tool_for_each_running_process_and_their_memory_goes(self):
        program = self.launch()
        tool = self.tool_path()
        self.assertTrue(os.access(tool, os.X_OK), "the tool is deployed at start")
        unavailable = Victim.unavailable()
        victim = None if unavailable else Victim(self, f"krv-{os.getpid() % 100000}")
        before = victim.resident() if victim else 0
        if victim:
            self.assertGreaterEqual(before, Victim.SIZE, "the victim holds its file resident")
        running = {}
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/comm") as f:
                    running[pid] = f.read().rstrip("\n")
            except OSError:
                pass

        with ToolWatch(program.pid) as tools:
            self.choose_from_tray_menu(MENU_CLEAN)
            tools.wait_started(self, 1, WAIT, "the first tool of the pass")
            tools.wait_pass_over(self)
        self.assertGreaterEqual(tools.count(), len(running) // 2, "a tool for each running process")
        commands = tools.commands()
        self.assertTrue(commands, "command lines of the tools")
        for argv in commands:
            self.assertEqual(len(argv), 2, argv)
            self.assertEqual(argv[0], tool, "the deployed tool")
        # Processes come and go meanwhile (other tests run beside this one): most names, not all,
        # are those of processes that ran when the pass was asked for.
        names = [argv[1] for argv in commands]
        known = set(running.values())
        self.assertGreaterEqual(sum(name in known for name in names), len(names) / 2,
                                f"the tools are told the names of running processes: {names[:20]}")

        with self.subTest("the victim's resident memory goes"):
            if unavailable:
                self.skipTest(unavailable)
            after = victim.resident()
            self.assertLessEqual(after, before // 10,
                                 f"resident {before // 1024} KiB before the pass, {after // 1024} KiB after")
        self.assertIsNone(program.poll())
        self.end(program)

    def test_settings_saved_in_the_dialog_land_in_the_file_and_show_when_it_opens_again(self):
        program = self.launch()
        main = self.show_main_window()
        self.press_button(main, SETTINGS_BUTTON)
        dialog = self.wait_window("设置")
        self.assertEqual(self.size(dialog), (317, 180))
        self.focus(dialog)
        # Nothing saved yet, so the interval is off: its check box has the focus, its text box is
        # disabled. Tab order: interval box, its check box, 保存设置, ...
        self.key("Tab")
        unchecked = self.pixels(dialog, *INTERVAL_CHECK_BOX)
        self.key("shift+Tab", "space", "shift+Tab", "ctrl+a")
        self.type("600")
        self.key("Tab", "Tab", "space")
        self.answer("错误", "Return")
        self.assertTrue(self.windows_titled("设置"), "an interval out of range keeps the dialog open")
        self.assertFalse(os.path.exists(self.settings_file()), "nothing saved")

        self.focus(dialog)
        self.key("ctrl+a")  # the focus went back to the interval
        self.type("1800")
        self.key("Tab", "Tab")
        checked = self.pixels(dialog, *INTERVAL_CHECK_BOX)
        self.assertNotEqual(checked, unchecked, "the check box shows its mark")
        self.key("space")
        self.wait_unmapped(dialog, what="the dialog to close on save")

        saved = configparser.ConfigParser(interpolation=None)
        saved.optionxform = str
        self.assertEqual(saved.read(self.settings_file(), encoding="utf-8"), [self.settings_file()])
        self.assertEqual({section: dict(saved[section]) for section in saved.sections()},
                         {"AutoClean": {"Enabled": "1", "Delay": "1800"},
                          "CleanUnder": {"Enabled": "0"},
                          "Effects": {"Enabled": "0"}})

        # Opened again, from the tray menu this time.
        self.hide_main_window(main)
        self.choose_from_tray_menu(MENU_SETTINGS)
        dialog = self.wait_window("设置")
        self.focus(dialog)
        self.screenshot("settings-dialog-saved", dialog)
        # The interval box is enabled now and has the focus; what it holds is copied and pasted.
        self.key("ctrl+a", "ctrl+c")
        self.assertEqual(self.clipboard(), "1800")
        self.key("Tab", "Tab")
        self.assertEqual(self.pixels(dialog, *INTERVAL_CHECK_BOX), checked, "the interval is checked")
        self.close_window(dialog)
        self.wait_unmapped(dialog, what="the dialog to close")
        self.end(program)

    def test_exit_asks_first_cancel_keeps_the_program_and_ok_ends_it(self):
        program = self.launch()
        main = self.show_main_window()
        self.press_button(main, EXIT_BUTTON)
        self.answer("确认退出", "Tab", "space")  # from OK, the default, to Cancel
        self.assertIsNone(program.poll(), "Cancel keeps the program")
        self.assertTrue(self.windows_titled(MAIN_TITLE), "and its window")
        self.hide_main_window(main)

        self.choose_from_tray_menu(MENU_EXIT)
        box = self.wait_window("确认退出")
        self.focus(box)
        self.key("Return")
        self.assert_ends_cleanly(program)
        self.desktop.wait_for(lambda: not self.our_tray_icons(), WAIT, "the icon to go")
        self.assertEqual(self.our_windows(), [])


if __name__ == "__main__":
    unittest.main()
