"""Reading a program as a screen reader does, through AT-SPI.

The reading runs in a child process of its own (this file run as a script), started on the
private desktop's buses: the AT-SPI library binds a process to one accessibility bus for good,
and each test has a desktop of its own. The test talks to it in lines of JSON:

    reader = Reader(desktop)   starts it, listening for events before the program starts
    reader.attach(pid)         waits for the program of that PID to join the accessibility bus
    reader.app()               the program's accessible tree, as nested dicts
    reader.action(node, name), reader.events(), reader.wait_event(...), reader.read(menu event)

A node is {"role", "name", "states", "text", "actions", "path", "children"}; "path" is the list
of child indices from the program's application object, by which the child finds it again.
"""
import json
import os
import select
import subprocess
import sys
import time

# What a reader follows: windows and menus coming and going, names (a label's text) changing,
# and the switches of controls.
EVENTS = (
    "object:state-changed:showing",
    "object:state-changed:checked",
    "object:state-changed:enabled",
    "object:state-changed:focused",
    "object:property-change:accessible-name",
)


def available():
    """None when AT-SPI can be used here, else why not."""
    for tool in ("/usr/libexec/at-spi-bus-launcher", "/usr/libexec/at-spi2-registryd"):
        if not os.access(tool, os.X_OK):
            return f"{os.path.basename(tool)} is not installed"
    for tool in ("dbus-daemon", "dbus-send"):
        if not any(os.access(os.path.join(d, tool), os.X_OK) for d in os.environ.get("PATH", "").split(os.pathsep)):
            return f"{tool} is not installed"
    probe = subprocess.run([sys.executable, "-c", "import gi; gi.require_version('Atspi', '2.0'); import pyatspi"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if probe.returncode != 0:
        return "pyatspi (python3-pyatspi) cannot be imported"
    return None


# --- the test's side

def walk(node):
    yield node
    for child in node.get("children", ()):
        yield from walk(child)


def find_all(node, role=None, name=None, **where):
    out = []
    for each in walk(node):
        if role is not None and each["role"] != role:
            continue
        if name is not None and each["name"] != name:
            continue
        if all(each.get(key) == value for key, value in where.items()):
            out.append(each)
    return out


def showing(node):
    return "showing" in node["states"]


class ReaderError(RuntimeError):
    pass


class Reader:
    def __init__(self, desktop, timeout=15):
        address = getattr(desktop, "atspi_bus", None)
        if not address:
            raise ReaderError("the desktop has no accessibility bus")
        self.timeout = timeout
        self.pid = None
        self._buffer = b""
        self._cursor = 0
        self.proc = desktop.spawn([sys.executable, os.path.abspath(__file__)],
                                  env={"AT_SPI_BUS_ADDRESS": address, "PYTHONDONTWRITEBYTECODE": "1"},
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self._reply(self.timeout)  # listening

    def close(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.close()
                self.proc.wait(timeout=5)
            except (OSError, subprocess.TimeoutExpired):
                pass

    def _reply(self, timeout):
        deadline = time.monotonic() + timeout
        while b"\n" not in self._buffer:
            left = deadline - time.monotonic()
            ready = select.select([self.proc.stdout], [], [], max(left, 0))[0] if left > 0 else []
            if not ready:
                raise ReaderError("the reader did not answer in time")
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                self.proc.wait(timeout=5)
                raise ReaderError("the reader ended: " + self.proc.stderr.read().decode(errors="replace")[-2000:])
            self._buffer += chunk
        line, self._buffer = self._buffer.split(b"\n", 1)
        answer = json.loads(line)
        if "error" in answer:
            raise ReaderError(answer["error"])
        return answer.get("result")

    def request(self, op, **args):
        self.proc.stdin.write((json.dumps({"op": op, **args}) + "\n").encode())
        self.proc.stdin.flush()
        return self._reply(self.timeout + 5)

    def attach(self, pid):
        """Waits for the program of that PID to join the accessibility bus."""
        self.pid = pid
        return self.wait(lambda: self.request("has_app", pid=pid), "the program to join the accessibility bus")

    def app(self):
        return self.request("tree", pid=self.pid)

    def action(self, node, name):
        """Does one of a node's actions ("Press", "Toggle"...), as a reader's user would."""
        return self.request("action", pid=self.pid, path=node["path"], name=node["name"], action=name)

    def read(self, event):
        """Reads again a popup menu that an event showed (it is found from its event only)."""
        return self.request("read", ref=event["ref"])

    def events(self):
        """Events seen since the last call, oldest first."""
        seen = self.request("events", since=self._cursor)
        self._cursor += len(seen)
        return seen

    def wait(self, predicate, what, timeout=None):
        deadline = time.monotonic() + (timeout or self.timeout)
        while True:
            value = predicate()
            if value:
                return value
            if time.monotonic() > deadline:
                raise ReaderError(f"timed out waiting for {what}")
            time.sleep(0.1)

    def wait_event(self, match, what, timeout=None, seen=None):
        """The first new event that match() accepts; the events read meanwhile go into seen."""
        def look():
            for event in self.events():
                if seen is not None:
                    seen.append(event)
                if match(event):
                    return event
            return None
        return self.wait(look, what, timeout)

    def wait_window(self, name, timeout=None):
        """The program's top-level window of that name, once it is showing."""
        def look():
            return next((w for w in self.app()["children"] if w["name"] == name and showing(w)), None)
        return self.wait(look, f"the window {name!r} to show", timeout)


# --- the reading child

def _serve():
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib
    import pyatspi

    recorded = []
    held = []  # popup menus, which are not among the program's windows, kept to be read again

    def app_of(pid):
        desktop = pyatspi.Registry.getDesktop(0)
        desktop.clear_cache()
        for index in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(index)
            if app is not None and app.get_process_id() == pid:
                return app
        return None

    def path_of(acc):
        path = []
        while acc is not None and acc.get_role() != Atspi.Role.APPLICATION:
            index = acc.get_index_in_parent()
            if index < 0:
                return None
            path.insert(0, index)
            acc = acc.get_parent()
        return path

    def states(acc):
        return sorted(state.value_nick for state in acc.get_state_set().get_states())

    def node(acc, path, depth=0):
        out = {"role": acc.get_role_name(), "name": acc.get_name() or "", "states": states(acc), "path": path,
               "text": None, "actions": []}
        text = acc.get_text_iface()
        if text is not None:
            out["text"] = text.get_text(0, text.get_character_count())
        action = acc.get_action_iface()
        if action is not None:
            out["actions"] = [action.get_action_name(i) for i in range(action.get_n_actions())]
        children = []
        if depth < 30:
            for index in range(acc.get_child_count()):
                try:
                    child = acc.get_child_at_index(index)
                    if child is not None:
                        children.append(node(child, path + [index], depth + 1))
                except GLib.Error:
                    pass  # gone while it was being read (a box that closes)
        out["children"] = children
        return out

    def resolve(pid, path):
        acc = app_of(pid)
        if acc is None:
            raise LookupError("the program is not on the accessibility bus")
        for index in path:
            acc = acc.get_child_at_index(index)
            if acc is None:
                raise LookupError(f"no object at {path}")
        return acc

    sources = []  # the source of each recorded event, for what is read of it later

    def on_event(event):
        # Only what cannot wait is read here: events come faster than a reader's questions are
        # answered, and each question is answered with the present, not with the event's time.
        record = {"type": event.type, "detail1": event.detail1}
        source = event.source
        try:
            if event.type.startswith("object:property-change:accessible-name"):
                # Qt's event carries no name: a reader asks for it when the event comes.
                record["name"] = event.any_data if isinstance(event.any_data, str) else source.get_name() or ""
            # A popup menu is not among the program's windows: it is read when it shows.
            elif event.type.startswith("object:state-changed:showing") and event.detail1 and \
                    source.get_role() in (Atspi.Role.MENU, Atspi.Role.POPUP_MENU):
                record["tree"] = node(source, [])
                record["ref"] = len(held)
                held.append(source)
        except GLib.Error as error:
            record["error"] = str(error)
        recorded.append(record)
        sources.append(source)

    def described(index):
        """A recorded event, with its source's role, name and path as they are now."""
        record = dict(recorded[index])
        source = sources[index]
        try:
            record.setdefault("name", source.get_name() or "")
            record["role"] = source.get_role_name()
            record["pid"] = source.get_process_id()
            record["path"] = path_of(source)
        except GLib.Error:
            record.setdefault("name", None)
            record.setdefault("role", None)
            record["path"] = None  # gone
        return record

    for event_type in EVENTS:
        pyatspi.Registry.registerEventListener(on_event, event_type)

    def answer(result=None, error=None):
        sys.stdout.write(json.dumps({"error": error} if error is not None else {"result": result}) + "\n")
        sys.stdout.flush()

    def handle(request):
        op = request["op"]
        if op == "has_app":
            return app_of(request["pid"]) is not None
        if op == "tree":
            app = app_of(request["pid"])
            if app is None:
                raise LookupError("the program is not on the accessibility bus")
            app.clear_cache()
            return node(app, [])
        if op == "action":
            acc = resolve(request["pid"], request["path"])
            if (acc.get_name() or "") != request["name"]:
                raise LookupError(f"the object at {request['path']} is no longer {request['name']!r}")
            action = acc.get_action_iface()
            names = [action.get_action_name(i) for i in range(action.get_n_actions())] if action else []
            if request["action"] not in names:
                raise LookupError(f"{request['name']!r} has no action {request['action']!r}, only {names}")
            return action.do_action(names.index(request["action"]))
        if op == "read":
            acc = held[request["ref"]]
            acc.clear_cache()
            return node(acc, [])
        if op == "events":
            return [described(i) for i in range(request["since"], len(recorded))]
        raise LookupError(f"no such request {op!r}")

    loop = GLib.MainLoop()
    pending = b""

    def on_input(fd, condition):
        nonlocal pending
        chunk = os.read(fd, 65536)
        if not chunk:
            loop.quit()
            return False
        pending += chunk
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            try:
                answer(handle(json.loads(line)))
            except (LookupError, GLib.Error) as error:
                answer(error=f"{type(error).__name__}: {error}")
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, on_input)
    answer("listening")
    loop.run()
    # The registry forgets the listeners of a reader that has left the bus.


if __name__ == "__main__":
    _serve()
