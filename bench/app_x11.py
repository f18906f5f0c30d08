"""What bench/app_window.py needs of the X server it runs on (a private Xvfb with no window
manager): the top-levels a process maps, _NET_WM_PING round trips to a window, key presses
through XTEST, the close a window manager asks for, and a minimal system tray (the XEmbed
manager selection), so that a Qt program finds a tray as on a desktop that has one.

Every reply and notification comes in on this one connection: the root's substructure and
structure notifications carry both the windows' mappings and the ping replies (a client
answers a ping by sending it back to the root with those masks). One thread.
"""

import os
import select
import time

from Xlib import X, XK
from Xlib import display as xdisplay
from Xlib.ext import xtest
from Xlib.protocol import event

# XEmbed's messages and the tray's opcode, as their specifications number them.
XEMBED_EMBEDDED_NOTIFY = 0
SYSTEM_TRAY_REQUEST_DOCK = 0
XEMBED_VERSION = 0


def now():
    return time.monotonic()


class Screen:
    """The connection, the events read from it so far, and the tray when asked for."""

    def __init__(self, tray_host):
        self.d = xdisplay.Display()
        if not self.d.has_extension("XTEST"):
            raise RuntimeError("the X server has no XTEST extension")
        # A request about a window that has gone meanwhile fails; that is no error here.
        self.d.set_error_handler(lambda error, request=None: None)
        self.screen = self.d.screen()
        self.root = self.screen.root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask | X.StructureNotifyMask)
        atom = self.d.intern_atom
        self.WM_PROTOCOLS = atom("WM_PROTOCOLS")
        self.WM_DELETE_WINDOW = atom("WM_DELETE_WINDOW")
        self.WM_CHANGE_STATE = atom("WM_CHANGE_STATE")
        self.NET_WM_PING = atom("_NET_WM_PING")
        self.NET_WM_PID = atom("_NET_WM_PID")
        self.TRAY_OPCODE = atom("_NET_SYSTEM_TRAY_OPCODE")
        self.XEMBED = atom("_XEMBED")
        self.maps = []  # (time, window id, override_redirect)
        self.unmaps = []  # (time, window id)
        self.iconify_requests = []  # (time, window id): WM_CHANGE_STATE to IconicState
        self.replies = {}  # ping stamp -> time its reply came in
        self.docked = []  # icon window ids the tray embedded
        # Every ping's stamp is new on this connection, so a late reply never matches
        # another ping.
        self.stamp = (os.getpid() & 0xFFFF) << 16
        self.tray = self._make_tray() if tray_host else None
        self.d.flush()

    # --- events -------------------------------------------------------------------------

    def pump(self, timeout):
        """Reads what the server sent, waiting up to `timeout` seconds for the first of it."""
        deadline = now() + max(0.0, timeout)
        while True:
            while self.d.pending_events():
                self._handle(self.d.next_event())
            left = deadline - now()
            if left <= 0:
                return
            readable, _, _ = select.select([self.d.fileno()], [], [], left)
            if not readable:
                return
            # Reads the socket; the events it brings are handled on the next turn.
            self.d.pending_events()

    def _handle(self, ev):
        t = now()
        if ev.type == X.MapNotify:
            self.maps.append((t, ev.window.id, bool(ev.override)))
        elif ev.type == X.UnmapNotify:
            self.unmaps.append((t, ev.window.id))
        elif ev.type == X.ClientMessage:
            fmt, data = ev.data
            if fmt != 32:
                return
            if ev.client_type == self.WM_PROTOCOLS and data[0] == self.NET_WM_PING:
                # The reply: sent back to the root. Our own ping to a window never comes here.
                if ev.window.id == self.root.id:
                    self.replies.setdefault(data[1], t)
            elif ev.client_type == self.WM_CHANGE_STATE and data[0] == 3:  # IconicState
                self.iconify_requests.append((t, ev.window.id))
            elif self.tray is not None and ev.client_type == self.TRAY_OPCODE:
                if ev.window.id == self.tray.id and data[1] == SYSTEM_TRAY_REQUEST_DOCK:
                    self._dock(data[2])

    # --- windows --------------------------------------------------------------------------

    def window(self, wid):
        return self.d.create_resource_object("window", wid)

    def pid_of(self, wid):
        try:
            prop = self.window(wid).get_full_property(self.NET_WM_PID, X.AnyPropertyType)
        except Exception:  # the window went away meanwhile
            return None
        return prop.value[0] if prop is not None and len(prop.value) else None

    def name_of(self, wid):
        try:
            return self.window(wid).get_wm_name()
        except Exception:  # the window went away meanwhile
            return None

    def wait_for_top_level(self, pid, title, since, limit):
        """The first ordinary top-level (not override-redirect) titled `title` that `pid`
        maps after the index `since` of self.maps: (time mapped, window id, the times of the
        pid's other top-levels mapped before it), or None after `limit` s."""
        deadline = now() + limit
        seen = since
        others = []
        while True:
            for t, wid, override in self.maps[seen:]:
                if override or self.pid_of(wid) != pid:
                    continue
                if self.name_of(wid) == title:
                    return t, wid, others
                others.append(t)
            seen = len(self.maps)
            if now() >= deadline:
                return None
            self.pump(min(0.005, max(0.0, deadline - now())))

    def is_viewable(self, wid):
        try:
            return self.window(wid).get_attributes().map_state == X.IsViewable
        except Exception:
            return False

    def focus(self, wid):
        """Keyboard focus to the window, as a window manager gives it to the window clicked."""
        self.window(wid).set_input_focus(X.RevertToParent, X.CurrentTime)
        self.d.flush()

    def ask_close(self, wid):
        """The close a window manager asks for when a person closes the window."""
        win = self.window(wid)
        win.send_event(event.ClientMessage(window=win, client_type=self.WM_PROTOCOLS,
                                           data=(32, [self.WM_DELETE_WINDOW, X.CurrentTime,
                                                      0, 0, 0])))
        self.d.flush()

    def ping(self, wid, stamp):
        win = self.window(wid)
        win.send_event(event.ClientMessage(window=win, client_type=self.WM_PROTOCOLS,
                                           data=(32, [self.NET_WM_PING, stamp, wid, 0, 0])))
        self.d.flush()

    def key(self, *names):
        """Presses the keys in order and lets them go in the reverse order (a chord)."""
        codes = [self.d.keysym_to_keycode(XK.string_to_keysym(n)) for n in names]
        for code in codes:
            xtest.fake_input(self.d, X.KeyPress, code)
        for code in reversed(codes):
            xtest.fake_input(self.d, X.KeyRelease, code)
        self.d.flush()

    # --- the tray -------------------------------------------------------------------------

    def _make_tray(self):
        scr = self.screen
        tray = self.root.create_window(0, scr.height_in_pixels - 32, 256, 32, 0, scr.root_depth,
                                       X.InputOutput, X.CopyFromParent,
                                       background_pixel=scr.black_pixel,
                                       event_mask=X.StructureNotifyMask)
        selection = self.d.intern_atom("_NET_SYSTEM_TRAY_S%d" % self.d.get_default_screen())
        tray.set_selection_owner(selection, X.CurrentTime)
        if self.d.get_selection_owner(selection) != tray:
            raise RuntimeError("another system tray owns the selection")
        tray.change_property(self.d.intern_atom("_NET_SYSTEM_TRAY_ORIENTATION"),
                             self.d.intern_atom("CARDINAL"), 32, [0])
        tray.map()
        # Clients that started before the tray learn of it from this announcement.
        manager = self.d.intern_atom("MANAGER")
        self.root.send_event(event.ClientMessage(window=self.root, client_type=manager,
                                                 data=(32, [X.CurrentTime, selection, tray.id,
                                                            0, 0])),
                             event_mask=X.StructureNotifyMask)
        return tray

    def _dock(self, icon_id):
        icon = self.window(icon_id)
        try:
            icon.reparent(self.tray, 24 * len(self.docked), 4)
            icon.map()
            icon.send_event(event.ClientMessage(window=icon, client_type=self.XEMBED,
                                                data=(32, [X.CurrentTime, XEMBED_EMBEDDED_NOTIFY,
                                                           0, self.tray.id, XEMBED_VERSION])))
            self.d.flush()
            self.docked.append(icon_id)
        except Exception:  # the icon went away before it was embedded
            pass


class Pinger:
    """_NET_WM_PING round trips to one window, one every `interval` seconds, each one's
    stamp matched with its reply."""

    def __init__(self, screen, wid, interval):
        self.screen = screen
        self.wid = wid
        self.interval = interval
        self.sent = []  # (stamp, time sent)
        self._next = now()
        self._first_open = 0  # every ping before this index has its reply

    def tick(self):
        """Sends the pings now due; then reads what came in, until the next one is due."""
        t = now()
        if t >= self._next:
            self.screen.stamp = (self.screen.stamp + 1) & 0xFFFFFFFF
            self.screen.ping(self.wid, self.screen.stamp)
            self.sent.append((self.screen.stamp, now()))
            # A late turn does not send a burst to catch up: the next one is an interval on.
            self._next = max(self._next + self.interval, now())
        self.screen.pump(max(0.0, self._next - now()))

    def outstanding_since(self, limit):
        """The time sent of the oldest ping sent before `limit` with no reply, or None."""
        replies = self.screen.replies
        while self._first_open < len(self.sent) and self.sent[self._first_open][0] in replies:
            self._first_open += 1
        if self._first_open < len(self.sent):
            sent = self.sent[self._first_open][1]
            if sent < limit:
                return sent
        return None

    def latencies(self, start, end):
        """The round trips of the pings sent in [start, end): a ping still unanswered counts
        from its sending until now (a lower bound)."""
        out = []
        t = now()
        for stamp, sent in self.sent:
            if start <= sent < end:
                out.append(self.screen.replies.get(stamp, t) - sent)
        return out
