#!/usr/bin/python3
"""take-screenshots.py [PROGRAM]: starts the real program on a private headless desktop, opens its
windows and menus with the mouse and the keyboard, and writes what they look like to
docs/screenshots/: main-window.png, tray-menu.png (with the "内存信息" submenu open),
about-box.png and settings-dialog.png.

PROGRAM defaults to build/default/backends/qt/kestrune. Everything it starts is stopped again.
"""
import os
import signal
import subprocess
import sys
import time

from Xlib import X
from Xlib.error import XError
from Xlib.protocol import event

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from headless_desktop import Desktop  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "docs", "screenshots")
MAIN_TITLE = "Kestrune V0.4 By Pallwick"
WAIT = 20


def twips(value):
    return round(value / 15)


class Shooter:
    def __init__(self, desktop):
        self.d = desktop

    def ours(self):
        out = []
        for window in self.d.mapped_top_levels():
            cls = self.d.window_class(window)
            if cls is not None and cls.lower() == "kestrune":
                out.append(window)
        return out

    def titled(self, title):
        out = []
        for window in self.ours():
            try:
                if not window.get_attributes().override_redirect and self.d.window_name(window) == title:
                    out.append(window)
            except XError:
                pass
        return out

    def wait_window(self, title):
        return self.d.wait_for(lambda: self.titled(title), WAIT, f'the window "{title}"')[0]

    def menus(self):
        return self.d.menus_among(self.ours())

    def icon(self):
        icons = self.d.wait_for(lambda: self.d.tray_icons("Kestrune") + self.d.tray_icons("kestrune"), WAIT,
                                "the tray icon")
        return icons[0]

    def rect(self, window):
        spot = window.translate_coords(self.d.x.screen().root, 0, 0)
        geometry = window.get_geometry()
        return -spot.x, -spot.y, geometry.width, geometry.height

    def icon_centre(self):
        left, top, width, height = self.rect(self.icon())
        return left + width // 2, top + height // 2

    def park_pointer(self):
        screen = self.d.x.screen()
        self.d.xdotool("mousemove", str(screen.width_in_pixels // 2), str(screen.height_in_pixels - 5))

    def key(self, *keys):
        self.d.xdotool("key", "--delay", "80", *keys)

    def press_button(self, main, left):
        """A main window button, placed at these twips in the frame at 120,1080."""
        x0, y0, _, _ = self.rect(main)
        x = x0 + twips(120 + left + 1215 / 2)
        y = y0 + twips(1080 + 240 + 375 / 2)
        self.d.xdotool("mousemove", str(x), str(y), "click", "1")
        self.park_pointer()

    def shoot_window(self, window, name):
        path = os.path.join(OUT, name)
        self.d.screenshot(path, window)
        print(f"wrote {os.path.relpath(path, ROOT)}")

    def shoot_area(self, left, top, width, height, name):
        path = os.path.join(OUT, name)
        subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{left}+{top}", "+repage", path],
                       env=self.d.env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        print(f"wrote {os.path.relpath(path, ROOT)}")

    def settle(self):
        # Let the window paint, and the figures come in (they are sampled every 500 ms).
        time.sleep(1.2)

    def gone(self, window):
        def unmapped():
            try:
                return window.get_attributes().map_state != X.IsViewable
            except XError:  # destroyed
                return True
        self.d.wait_for(unmapped, WAIT, "a window to go")

    def close(self, window):
        """What a window manager does for the close box."""
        protocols = self.d.x.intern_atom("WM_PROTOCOLS")
        delete = self.d.x.intern_atom("WM_DELETE_WINDOW")
        window.send_event(event.ClientMessage(window=window, client_type=protocols,
                                              data=(32, [delete, X.CurrentTime, 0, 0, 0])),
                          event_mask=X.NoEventMask)
        self.d.x.flush()

    def focus(self, window):
        self.d.xdotool("windowfocus", "--sync", str(window.id), timeout=WAIT)

    def tool_children(self, pid):
        count = 0
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            return 0
        for task in tasks:
            try:
                with open(f"/proc/{pid}/task/{task}/children") as f:
                    children = f.read().split()
            except OSError:
                continue
            for child in children:
                try:
                    with open(f"/proc/{child}/comm") as f:
                        count += f.read().strip() == "empty.exe"
                except OSError:
                    pass
        return count


def main(argv):
    program_path = argv[1] if len(argv) > 1 else os.path.join(ROOT, "build", "default", "backends", "qt", "kestrune")
    if not os.access(program_path, os.X_OK):
        print(f"no program at {program_path}; build it first (cmake --build --preset default)", file=sys.stderr)
        return 2
    os.makedirs(OUT, exist_ok=True)
    with Desktop() as desktop:
        shot = Shooter(desktop)
        program = desktop.spawn([program_path], stdout=subprocess.DEVNULL)
        shot.icon()
        shot.settle()

        # The tray menu, with the memory figures' submenu open.
        x, y = shot.icon_centre()
        desktop.xdotool("mousemove", str(x), str(y), "click", "3")
        desktop.wait_for(shot.menus, WAIT, "the tray menu")
        shot.park_pointer()
        shot.key("Down", "Right")
        menus = desktop.wait_for(lambda: len(shot.menus()) >= 2 and shot.menus(), WAIT, "the submenu")
        time.sleep(0.5)
        rects = [shot.rect(m) for m in menus]
        left = min(r[0] for r in rects)
        top = min(r[1] for r in rects)
        right = max(r[0] + r[2] for r in rects)
        bottom = max(r[1] + r[3] for r in rects)
        shot.shoot_area(left, top, right - left, bottom - top, "tray-menu.png")
        shot.key("Escape", "Escape")
        desktop.wait_for(lambda: not shot.menus(), WAIT, "the menu to close")

        # The main window, after a cleaning pass (its status line then says so).
        x, y = shot.icon_centre()
        desktop.xdotool("mousemove", str(x), str(y), "click", "--repeat", "2", "--delay", "80", "1")
        main_window = shot.wait_window(MAIN_TITLE)
        shot.park_pointer()
        shot.press_button(main_window, 120)
        deadline = time.monotonic() + 120
        quiet_since = None
        while time.monotonic() < deadline:
            if shot.tool_children(program.pid):
                quiet_since = None
            elif quiet_since is None:
                quiet_since = time.monotonic()
            elif time.monotonic() - quiet_since > 3:
                break
            time.sleep(0.01)
        shot.settle()
        shot.shoot_window(main_window, "main-window.png")

        # The About box.
        shot.press_button(main_window, 2760)
        about = shot.wait_window("关于")
        shot.settle()
        shot.shoot_window(about, "about-box.png")
        shot.focus(about)
        shot.key("Return")
        shot.gone(about)

        # The settings dialog.
        shot.press_button(main_window, 1440)
        settings = shot.wait_window("设置")
        shot.settle()
        shot.shoot_window(settings, "settings-dialog.png")
        for window in (settings, main_window):
            shot.close(window)
            shot.gone(window)

        program.send_signal(signal.SIGTERM)
        try:
            status = program.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            status = None
        if status != 0:
            print(f"warning: the program ended with status {status}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
