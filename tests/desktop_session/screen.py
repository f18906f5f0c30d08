"""What a person using a screen reader perceives of the app and does to it: the app's
accessibility tree as a screen reader reads it (AT-SPI), its window on the X server (closed as
a window manager's close button closes it, focused as a click focuses it), keys typed on the
keyboard (XTEST) and a picture of the whole screen.

Needs Debian's python3 with gi's Atspi and python-xlib. The caller has put the session's
DISPLAY and DBUS_SESSION_BUS_ADDRESS into this process's environment before Accessibility()
is made: libatspi reads them once, when it starts.
"""

import subprocess
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
from Xlib import X, XK, Xutil, protocol  # noqa: E402
from Xlib import display as xdisplay  # noqa: E402
from Xlib.ext import xtest  # noqa: E402

# The interface getters of this libatspi are marked deprecated; they are what it offers.
warnings.filterwarnings("ignore", category=DeprecationWarning)


# The roles whose actions a reading of the tree takes in: what a person presses.
PRESSABLE = {"push button", "toggle button", "page tab", "check box", "radio button",
             "combo box"}


class Node:
    """One accessible object as read at one moment, with its children."""

    def __init__(self, acc, parent=None):
        self.acc = acc
        self.parent = parent
        self.children = []
        self.role = self.name = self.description = ""
        self.states = set()
        self.actions = []
        self.extents = None  # (x, y, width, height) on the screen
        self.gone = False

    @property
    def showing(self):
        return "showing" in self.states

    def walk(self):
        yield self
        for child in self.children:
            yield from child.walk()

    def find(self, role=None, name=None, prefix=None, showing=None):
        return [n for n in self.walk()
                if (role is None or n.role == role)
                and (name is None or n.name == name)
                and (prefix is None or n.name.startswith(prefix))
                and (showing is None or n.showing == showing)]

    def first(self, **criteria):
        found = self.find(**criteria)
        return found[0] if found else None

    def ancestors(self):
        node = self.parent
        while node is not None:
            yield node
            node = node.parent

    def describe(self):
        text = f"[{self.role}] {self.name!r}"
        if self.description:
            text += f" ({self.description!r})"
        shown = sorted(self.states & {"showing", "focused", "active", "expanded", "checked",
                                      "selected"})
        if shown:
            text += " " + ",".join(shown)
        if self.actions:
            text += " actions=" + "/".join(self.actions)
        if self.extents and self.showing:
            text += " at=%d,%d %dx%d" % self.extents
        if self.gone:
            text += " (gone while read)"
        return text

    def dump(self, depth=0):
        lines = ["  " * depth + self.describe()]
        for child in self.children:
            lines.append(child.dump(depth + 1))
        return "\n".join(lines)


class Accessibility:
    """The session's accessibility bus as a screen reader uses it."""

    def __init__(self):
        Atspi.init()
        # Asking for the desktop starts the registry. An app registers with it when the app
        # starts; one started before the registry was seen never to show up.
        self.desktop = Atspi.get_desktop(0)
        self.desktop.get_child_count()
        self.pump()

    @staticmethod
    def pump():
        """Lets libatspi take in what the bus sent (new applications, changes)."""
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)

    def application(self, pid):
        """The application object of the process, once it is on the bus. What may change
        (names, states, descriptions, children) is never taken from libatspi's cache, which
        only the events it is sent keep up to date, so that polling sees every change."""
        self.pump()
        try:
            count = self.desktop.get_child_count()
        except GLib.Error:
            return None
        for i in range(count):
            try:
                app = self.desktop.get_child_at_index(i)
                if app is not None and app.get_process_id() == pid:
                    # A widget's role and interfaces never change; its name, states,
                    # description and children may, so those are always asked afresh.
                    app.set_cache_mask(Atspi.Cache.ROLE | Atspi.Cache.INTERFACES)
                    return app
            except GLib.Error:
                continue
        return None

    def read(self, acc, extents=False, levels=64, parent=None):
        """The object and what lies up to `levels` below it, as it is now; with `extents`,
        also where each showing object is on the screen. Every call asks the app across the
        bus, so the actions are read only of what a person presses."""
        node = Node(acc, parent)
        try:
            node.role = acc.get_role_name() or ""
            node.name = acc.get_name() or ""
            node.description = acc.get_description() or ""
            node.states = {s.value_nick for s in acc.get_state_set().get_states()}
            if node.role in PRESSABLE or node.role.endswith("menu item"):
                if "Action" in (acc.get_interfaces() or []):
                    node.actions = [Atspi.Action.get_action_name(acc, i)
                                    for i in range(Atspi.Action.get_n_actions(acc))]
            if extents and "showing" in node.states:
                r = Atspi.Component.get_extents(acc, Atspi.CoordType.SCREEN)
                node.extents = (r.x, r.y, r.width, r.height)
            count = acc.get_child_count() if levels > 0 else 0
        except GLib.Error:
            node.gone = True
            return node
        for i in range(count):
            try:
                child = acc.get_child_at_index(i)
            except GLib.Error:
                continue
            if child is not None:
                node.children.append(self.read(child, extents, levels - 1, node))
        return node

    @staticmethod
    def name_of(acc):
        try:
            return acc.get_name() or ""
        except GLib.Error:
            return None

    @staticmethod
    def states_of(acc):
        try:
            return {s.value_nick for s in acc.get_state_set().get_states()}
        except GLib.Error:
            return set()

    @staticmethod
    def key_binding(acc, action):
        """The keys that do the action, as a screen reader announces them."""
        count = Atspi.Action.get_n_actions(acc)
        for i in range(count):
            if Atspi.Action.get_action_name(acc, i) == action:
                return Atspi.Action.get_key_binding(acc, i)
        return None

    @staticmethod
    def act(acc, action):
        """Does the named action ("Press", "ShowMenu", …) as a screen reader's command does."""
        count = Atspi.Action.get_n_actions(acc)
        names = [Atspi.Action.get_action_name(acc, i) for i in range(count)]
        if action not in names:
            raise LookupError(f"no action {action!r}, only {names}")
        return Atspi.Action.do_action(acc, names.index(action))


class Screen:
    """The X server as a window manager and a keyboard see it."""

    def __init__(self, display_name):
        self.display_name = display_name
        self.x = xdisplay.Display(display_name)
        self.root = self.x.screen().root
        self._atoms = {}

    def atom(self, name):
        if name not in self._atoms:
            self._atoms[name] = self.x.intern_atom(name)
        return self._atoms[name]

    def windows_of(self, pid):
        """The process's mapped top-level windows (no window manager reparents them)."""
        found = []
        for window in self.root.query_tree().children:
            try:
                owner = window.get_full_property(self.atom("_NET_WM_PID"), X.AnyPropertyType)
                if not owner or owner.value[0] != pid:
                    continue
                if window.get_attributes().map_state != X.IsViewable:
                    continue
                found.append(window)
            except Exception:  # a window that went away meanwhile
                continue
        return found

    def window_titled(self, pid, title):
        for window in self.windows_of(pid):
            try:
                name = window.get_full_property(self.atom("_NET_WM_NAME"), X.AnyPropertyType)
                text = name.value.decode() if name and isinstance(name.value, bytes) else None
                if (text or window.get_wm_name()) == title:
                    return window
            except Exception:
                continue
        return None

    def describe(self, window):
        try:
            g = window.get_geometry()
            hints = window.get_wm_hints()
            state = "iconic" if self.asked_iconic(window) else "normal"
            mapped = window.get_attributes().map_state == X.IsViewable
            return (f"window 0x{window.id:x} {g.width}x{g.height}+{g.x}+{g.y} "
                    f"{'mapped' if mapped else 'unmapped'}, hints say {state}"
                    f"{'' if hints else ' (no hints)'}")
        except Exception as e:
            return f"window 0x{window.id:x} ({e})"

    def close(self, window):
        """What a window manager's close button sends: WM_DELETE_WINDOW."""
        event = protocol.event.ClientMessage(
            window=window, client_type=self.atom("WM_PROTOCOLS"),
            data=(32, [self.atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=0)
        self.x.sync()

    def mapped(self, window):
        try:
            return window.get_attributes().map_state == X.IsViewable
        except Exception:
            return False

    def asked_iconic(self, window):
        """Whether the window asks to be minimised (ICCCM: WM_HINTS' initial state Iconic);
        without a window manager nothing honours it, but the request is there to see."""
        try:
            hints = window.get_wm_hints()
        except Exception:
            return False
        return bool(hints and hints.flags & Xutil.StateHint and
                    hints.initial_state == Xutil.IconicState)

    def focus(self, window):
        """Gives the window the keyboard, as a click-to-focus window manager does."""
        window.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.x.sync()

    def focused(self):
        focus = self.x.get_input_focus().focus
        return focus.id if hasattr(focus, "id") else focus

    def type_chord(self, *keys):
        """Presses the keys in order and lets go of them in reverse, through XTEST."""
        if not self.x.has_extension("XTEST"):
            raise RuntimeError("the X server has no XTEST extension")
        codes = []
        for key in keys:
            code = self.x.keysym_to_keycode(XK.string_to_keysym(key))
            if not code:
                raise LookupError(f"no key for {key!r} on this keyboard")
            codes.append(code)
        for code in codes:
            xtest.fake_input(self.x, X.KeyPress, code)
            self.x.sync()
            time.sleep(0.02)
        for code in reversed(codes):
            xtest.fake_input(self.x, X.KeyRelease, code)
            self.x.sync()
            time.sleep(0.02)

    def screenshot(self, path, env):
        """The whole screen as a PNG (imagemagick's import); an error text, or None."""
        try:
            done = subprocess.run(["import", "-window", "root", path], env=env,
                                  capture_output=True, text=True, timeout=60)
        except (OSError, subprocess.TimeoutExpired) as e:
            return str(e)
        return None if done.returncode == 0 else (done.stderr.strip() or f"exit {done.returncode}")
