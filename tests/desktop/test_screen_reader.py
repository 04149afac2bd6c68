"""The real program read through AT-SPI, as a screen reader reads it: the main window's figures
and buttons, a cleaning pass followed on its status label, the settings dialog's switches, the
message boxes and the tray menu."""
import os
import re
import signal
import subprocess
import unittest

import atspi_reader
from atspi_reader import Reader, find_all, showing, walk
from desktop_case import PROGRAM, DesktopCase, Desktop

TITLE = "Kestrune V0.4 By Pallwick"
FIGURES = ("物理内存大小:", "可用内存:", "可用内存百分比:")
BUTTONS = {"打扫内存", "设置", "关于...", "退出"}
LINKS = {"访问鹰巢论坛", "访问清风论坛"}
SWITCHES = {  # check box: the text box it goes with (None: none)
    "每隔 秒自动整理内存": "每隔 秒自动整理内存",
    "当可用内存低于 % 时, 自动整理内存": "当可用内存低于 % 时, 自动整理内存",
    "对于主窗口使用渐显特效 (会降低显示速度)": None,
}
TRAY_ENTRIES = ["内存信息", "设置...", "立即打扫内存", "显示 Kestrune", "关于...", "退出 Kestrune"]
WAIT = 20  # seconds: bounded waits, generous for the sanitizer build on a busy machine
CLEANING = 180  # a pass visits every process of the machine, 20 ms or more each


def meminfo():
    figures = {}
    with open("/proc/meminfo") as f:
        for line in f:
            key, _, rest = line.partition(":")
            figures[key] = int(rest.split()[0])
    return figures


def kilobytes(text, pattern):
    match = re.fullmatch(pattern, text)
    return int(match.group(1)) if match else None


class ScreenReader(DesktopCase):
    atspi = True

    def setUp(self):
        if not PROGRAM:
            self.skipTest("KESTRUNE_PROGRAM names no program")
        missing = atspi_reader.available()
        if missing:
            self.skipTest(f"no AT-SPI here: {missing}")
        # Stopped whatever happens from here on, a failed start included.
        self.desktop = Desktop(tray=True, atspi=True)
        self.addCleanup(self.desktop.stop)
        self.desktop.start()
        # The reader listens before the program starts, so Qt knows from its start what to tell.
        self.reader = Reader(self.desktop, timeout=WAIT)
        self.addCleanup(self.reader.close)
        self.errors = os.path.join(self.desktop.dir, "program.err")
        with open(self.errors, "wb") as err:
            self.program = self.desktop.spawn([PROGRAM], stdout=subprocess.DEVNULL, stderr=err)
        self.addCleanup(self.end_program)
        self.reader.attach(self.program.pid)
        self.desktop.wait_for(lambda: self.program.poll() is not None or self.our_tray_icons(), WAIT,
                              "the tray icon to dock")
        self.assertIsNone(self.program.poll(), "the program ended during start-up")

    def end_program(self):
        """Ends the program as the session does, and finds nothing wrong in what it left."""
        self.reader.close()
        if self.program.poll() is None:
            self.program.send_signal(signal.SIGTERM)
        try:
            status = self.program.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.program.kill()
            self.program.wait()
            self.fail("the program did not end on SIGTERM")
        with open(self.errors, "rb") as f:
            errors = f.read().decode(errors="replace")
        for mark in ("runtime error", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer"):
            self.assertNotIn(mark, errors, errors[-4000:])
        if status < 0:
            self.fail(f"the program was killed by {signal.Signals(-status).name}\n{errors[-4000:]}")
        self.assertEqual(status, 0, errors[-4000:])

    # --- what a person does
    def icon_centre(self):
        icon = self.desktop.wait_for(self.our_tray_icons, WAIT, "the tray icon")[0]
        geometry = icon.get_geometry()
        origin = icon.translate_coords(self.desktop.x.screen().root, 0, 0)
        return str(-origin.x + geometry.width // 2), str(-origin.y + geometry.height // 2)

    def show_main_window(self):
        x, y = self.icon_centre()
        self.desktop.xdotool("mousemove", x, y, "click", "--repeat", "2", "--delay", "80", "1")
        return self.reader.wait_window(TITLE)

    def focus_x_window(self, title):
        window = self.desktop.wait_for(
            lambda: [w for w in self.our_windows() if self.desktop.window_name(w) == title], WAIT,
            f"the X window {title!r}")[0]
        self.desktop.xdotool("windowfocus", "--sync", str(window.id))

    def gone(self, title):
        return not any(w["name"] == title and showing(w) for w in self.reader.app()["children"])

    @staticmethod
    def focused(nodes):
        """The name of the entry or control that has the focus among these, if any."""
        return next((n["name"] for n in nodes if "focused" in n["states"]
                     and n["role"] in ("menu item", "menu", "push button", "check box", "label", "text")), None)

    def press_until(self, key, focused, target, limit):
        """Presses a key until the entry named target has the focus, hearing each step."""
        heard = [focused()]
        for _ in range(limit):
            if heard[-1] == target:
                return
            self.desktop.xdotool("key", key)
            before = heard[-1]
            heard.append(self.reader.wait(lambda: (lambda now: now != before and now)(focused()),
                                          f"the focus to move from {before!r}"))
        self.assertEqual(heard[-1], target, heard)

    def one(self, nodes, what):
        self.assertEqual(len(nodes), 1, f"{what}: {[n['name'] for n in nodes]}")
        return nodes[0]

    # --- the tests
    def test_main_window_figures_buttons_and_a_cleaning_pass_followed(self):
        hidden = [w["name"] for w in self.reader.app()["children"] if showing(w)]
        self.assertEqual(hidden, [], "a reader finds no window on screen before one is shown")

        self.show_main_window()

        # The figures, each found by the name its label gives it; the percentage comes with the
        # first tick of the memory timer.
        def figures():
            window = self.reader.wait_window(TITLE)
            boxes = {name: self.one(find_all(window, role="text", name=name), f"text boxes named {name}")
                     for name in FIGURES}
            return (window, boxes) if boxes["可用内存百分比:"]["text"] else None
        main, boxes = self.reader.wait(figures, "the figures")
        system = meminfo()
        with self.subTest("role"):
            self.assertEqual(main["role"], "frame", "the main window reads as a frame")
        for name in FIGURES:
            self.one(find_all(main, role="label", name=name), f"labels {name}")
        total = kilobytes(boxes["物理内存大小:"]["text"], r" (\d+) KB")
        available = kilobytes(boxes["可用内存:"]["text"], r" (\d+) KB")
        percent = re.fullmatch(r"(\d*[.,]?\d+)%", boxes["可用内存百分比:"]["text"])
        self.assertIsNotNone(total, boxes["物理内存大小:"]["text"])
        self.assertIsNotNone(available, boxes["可用内存:"]["text"])
        self.assertIsNotNone(percent, boxes["可用内存百分比:"]["text"])
        self.assertEqual(total, system["MemTotal"])
        # Other programs run meanwhile (tests in parallel, builds): a tenth of the memory.
        self.assertLess(abs(available - system["MemAvailable"]), system["MemTotal"] / 10)
        self.assertLess(abs(float(percent.group(1).replace(",", ".")) - 100 * available / total), 2)

        buttons = {b["name"]: b for b in find_all(main, role="push button")}
        self.assertEqual(set(buttons), BUTTONS)
        for button in buttons.values():
            self.assertIn("Press", button["actions"])
            self.assertIn("enabled", button["states"])
        self.assertEqual({l["name"] for l in find_all(main, role="label")} & LINKS, LINKS)
        # The status label has no text yet: the one label without a name.
        status = self.one(find_all(main, role="label", name=""), "unnamed labels")

        # A pass, heard as a reader hears it: each name-changed event read as it comes.
        self.reader.events()
        self.reader.action(buttons["打扫内存"], "Press")
        seen = []
        self.reader.wait_event(lambda e: e["path"] == status["path"] and e["name"] == "整理完毕。",
                               "the status label to say the pass is over", timeout=CLEANING, seen=seen)
        said = [e["name"] for e in seen if e["type"].startswith("object:property-change:accessible-name")
                and e["path"] == status["path"]]
        steps = [text for text in said if text.startswith("正在整理进程 ") and text[len("正在整理进程 "):].strip()]
        self.assertTrue(steps, f"the label named the processes it cleans: {said[:5]}")
        self.assertEqual(set(said) - set(steps), {"整理完毕。"}, said[:5])
        self.assertTrue(any(e["path"] == buttons["打扫内存"]["path"] and e["detail1"] == 0
                            and e["type"].startswith("object:state-changed:enabled") for e in seen),
                        "the button is off during the pass")

        def button_back():
            window = self.reader.wait_window(TITLE)
            return window if "enabled" in find_all(window, role="push button", name="打扫内存")[0]["states"] else None
        after = self.reader.wait(button_back, "the button to come back after the pass")
        self.assertEqual(find_all(after, path=status["path"])[0]["name"], "整理完毕。")

    def test_settings_dialog_switches_read_and_followed(self):
        main = self.show_main_window()
        self.reader.action(self.one(find_all(main, role="push button", name="设置"), "设置 buttons"), "Press")
        dialog = self.reader.wait_window("设置")
        with self.subTest("role"):
            self.assertEqual(dialog["role"], "dialog", "the settings window reads as a dialog")
        boxes = {b["name"]: b for b in find_all(dialog, role="check box")}
        self.assertEqual(set(boxes), set(SWITCHES))
        # A new user's settings: every switch off, and what goes with it greyed.
        for name, companion in SWITCHES.items():
            self.assertNotIn("checked", boxes[name]["states"], name)
            self.assertIn("enabled", boxes[name]["states"], name)
            self.assertIn("Toggle", boxes[name]["actions"], name)
            if companion:
                text = self.one(find_all(dialog, role="text", name=companion), f"text boxes named {companion}")
                self.assertNotIn("enabled", text["states"], companion)
        self.assertEqual(find_all(dialog, role="text", name="每隔 秒自动整理内存")[0]["text"], "0")
        self.assertEqual(find_all(dialog, role="text", name="当可用内存低于 % 时, 自动整理内存")[0]["text"], "10")
        save = self.one(find_all(dialog, role="push button", name="保存设置"), "保存设置 buttons")
        self.assertIn("enabled", save["states"])

        # Switched on through the reader, the interval's box comes on with it.
        self.reader.events()
        self.reader.action(boxes["每隔 秒自动整理内存"], "Toggle")
        self.reader.wait_event(lambda e: e["type"].startswith("object:state-changed:checked") and e["detail1"] == 1
                               and e["path"] == boxes["每隔 秒自动整理内存"]["path"], "the switch to be checked")
        self.reader.wait(
            lambda: "enabled" in find_all(self.reader.wait_window("设置"), role="text",
                                          name="每隔 秒自动整理内存")[0]["states"],
            "the interval's text box to come on with its switch")

    def test_tray_menu_and_message_boxes_read(self):
        x, y = self.icon_centre()
        self.desktop.xdotool("mousemove", x, y, "click", "3")
        menu = self.reader.wait_event(lambda e: e.get("tree") is not None, "the tray menu to show")
        entries = [item["name"] for item in menu["tree"]["children"] if item["role"] != "separator"]
        self.assertEqual(entries, TRAY_ENTRIES)
        for item in menu["tree"]["children"]:
            self.assertIn(item["role"], ("menu item", "menu", "separator"))

        # The submenu, opened from the keyboard, with its figures read while it is open.
        self.desktop.xdotool("key", "Down")
        self.desktop.xdotool("key", "Right")
        submenu = self.reader.wait_event(lambda e: e.get("tree") is not None, "the submenu to show")
        patterns = [r"物理内存:  (\d+) KB", r"可用内存:  (\d+) KB", r"内存剩余: (\d*[.,]?\d+)%"]

        def figures():
            names = [item["name"] for item in self.reader.read(submenu)["children"]]
            found = [re.fullmatch(p, n) for p, n in zip(patterns, names)] if len(names) == 3 else []
            return found if found and all(found) else None
        total, available, _ = (m.group(1) for m in self.reader.wait(figures, "the submenu's figures"))
        system = meminfo()
        self.assertEqual(int(total), system["MemTotal"])
        self.assertLess(abs(int(available) - system["MemAvailable"]), system["MemTotal"] / 10)

        # Back in the menu, down to "显示 Kestrune" as a reader's user goes: by what is focused.
        self.desktop.xdotool("key", "Escape")
        self.press_until("Down", lambda: self.focused(self.reader.read(menu)["children"]), "显示 Kestrune",
                         len(TRAY_ENTRIES))
        self.desktop.xdotool("key", "Return")
        main = self.reader.wait_window(TITLE)

        # About: five lines, read as the box's text.
        self.reader.action(find_all(main, role="push button", name="关于...")[0], "Press")
        about = self.reader.wait_window("关于")
        text = self.one([l for l in find_all(about, role="label") if l["name"]], "labels with text in 关于")["name"]
        lines = text.split("\n")
        self.assertNotIn("\r", text)
        self.assertEqual(len(lines), 5, lines)
        self.assertEqual(lines[0], TITLE.split(" By ")[0])
        self.assertEqual(lines[2], "")
        self.assertIn("Pallwick", lines[3])
        self.assertIn("鹰巢论坛", lines[4])
        ok = self.one(find_all(about, role="push button"), "buttons in 关于")
        self.assertIn("focused", ok["states"])
        self.reader.action(ok, "Press")
        self.reader.wait(lambda: self.gone("关于"), "the About box to go")

        # The exit question, answered Cancel from the keyboard: Tab to the other button, Space.
        self.reader.action(find_all(self.reader.wait_window(TITLE), role="push button", name="退出")[0], "Press")
        question = self.reader.wait_window("确认退出")
        self.assertEqual([l["name"] for l in find_all(question, role="label") if l["name"]],
                         ["您确定要退出 Kestrune 吗？"])
        buttons = find_all(question, role="push button")
        self.assertEqual(len(buttons), 2, [b["name"] for b in buttons])
        default = self.one([b for b in buttons if "is-default" in b["states"]], "default buttons")
        cancel = next(b for b in buttons if b is not default)
        self.assertIn("focused", default["states"])
        self.focus_x_window("确认退出")
        self.press_until("Tab", lambda: self.focused(walk(self.reader.wait_window("确认退出"))), cancel["name"], 4)
        self.desktop.xdotool("key", "space")
        self.reader.wait(lambda: self.gone("确认退出"), "the exit question to go")
        self.assertIsNone(self.program.poll(), "Cancel keeps the program running")
        self.assertTrue(showing(self.reader.wait_window(TITLE)))


if __name__ == "__main__":
    unittest.main()
