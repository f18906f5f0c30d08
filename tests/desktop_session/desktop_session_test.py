#!/usr/bin/python3
"""The app as a whole program in a real desktop session, used the way a person with a screen
reader uses it: the built app from an assembled install tree, on an X server of its own
(Xvfb), with the accessibility bus, its real daemon and the devnet. It finds the window and
its parts by their accessible names, presses tabs, buttons and menu items through their
accessible actions, closes the window as a window manager's close button does, types Ctrl+Q,
takes pictures of the screen, and checks what the window tells against the daemon's own
files.

  desktop_session_test.py --stage DIR --devnet PROGRAM --screenshots DIR --quit menu|keys
                          [--hung-opener] [--keep]

--quit menu: the window and its tabs, the Node tab and its diagnostics, every tab as shown
  (pictures, names, layout), closing the window, then Quit from the app menu.
--quit keys: the window comes up, its node runs, "Paste binding request" while the clipboard's
  owner never answers and while it stalls partway (the window answering pings all along),
  then from an owner that answers, then Ctrl+Q typed into the focused window.
--hung-opener: with an xdg-open that never ends, each button that opens something (the binding
  page, the node log, the node folder) pressed again and again: one opener per button at a
  time, the app's descriptors back to their count once the openers are judged, nothing of the
  app's held by those left running, before and after Quit from the app menu (--quit menu),
  and a new copy of the app starts.

Exit status 0 when every check held, 1 when one did not (with the accessibility tree and the
programs' logs), 77 when this machine cannot run it (no Xvfb, or no gi for this python3).
"""

import argparse
import itertools
import os
import shutil
import signal
import subprocess
import sys
import time
import traceback

# The source tree stays as it is: no bytecode caches beside the modules.
sys.dont_write_bytecode = True
from session import (PATIENCE, Session, SessionError, argv_of, process_alive,  # noqa: E402
                     read_text, wait_for)

SKIPPED = 77
TABS = ["Overview", "Node", "Network", "Capabilities", "Contribution", "Activity", "Settings"]
QUIT_ITEM = "Quit Velmo Korvex (stops your node)"
# What a person presses or ticks: each needs a name a screen reader can say.
CONTROLS = {"push button", "toggle button", "page tab", "check box", "radio button", "menu item",
            "check menu item", "radio menu item", "combo box", "spin button", "slider"}
# The Node tab's rows, the identity card's and then the diagnostics'.
NODE_ROWS = ["Node ID", "Identity", "Platform", "Node software", "State", "Started",
             "Full Node ID", "Process", "Software", "Architecture", "Data directory",
             "Identity created", "Status updated", "Legacy data"]
SCREEN_SIZE = (1440, 900)
PASTE = "Paste binding request"
CLIPBOARD_SILENT = "The clipboard did not answer. "
CHECKING = "Checking the binding request…"
CLIPBOARD_OWNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                               "testsupport", "clipboard_owner.py")
# A paste answers within this, and the window never stands still this long meanwhile (a read
# on the UI thread stood still 5 to 15 s): generous bounds that show the wait has gone from
# it. The longest stall is printed with the check.
PASTE_ANSWER = 3.0
STALL_LIMIT = 1.0
# What the daemon logs of each binding request it is handed.
INSPECT_LOGGED = "inspect=statement"
# The whole run, inside ctest's limit (180 s), so that a run that hangs still stops everything
# it started.
RUN_LIMIT = 150
# Gathering what was seen after a failure (a hung app answers each question only when its
# time is up).
REPORT_LIMIT = 20
# How long the app waits for an opener before it takes the open as done and lets the opener go
# (DesktopWorkspace::kPatience).
OPENER_PATIENCE = 5.0
# Each open button is pressed this often in a row, a press every PRESS_EVERY seconds: Qt
# takes presses that come closer together than its click animation (0.1 s) as one.
PRESSES = 20
PRESS_EVERY = 0.15
# The buttons that open something, by tab, and how to tell their target among xdg-open's
# arguments.
OPENS = [("Overview", "Bind this computer to my Velmo ID", lambda a: a.startswith("https://")),
         ("Node", "Open node log", lambda a: a.endswith("/node.log")),
         ("Node", "Show node folder", lambda a: a.endswith("/v2"))]
# A rectangle of the screen with at least this many colours has something drawn in it (text
# brings antialiased edges); an empty label leaves its background plain.
DRAWN_COLOURS = 4


def missing_prerequisite():
    if not shutil.which("Xvfb", path="/usr/bin:/bin"):
        return "Xvfb is not installed (Debian package xvfb)"
    try:
        import gi  # noqa: F401
    except ImportError:
        return f"{sys.executable} cannot import gi (Debian package python3-gi)"
    return None


class Stop(Exception):
    """A check the rest depends on did not hold."""


class Checks:
    def __init__(self):
        self.failed = []
        self._started = time.monotonic()

    def group(self, title):
        print(f"\n[{time.monotonic() - self._started:5.1f} s] {title}", flush=True)

    def expect(self, ok, what, seen=None):
        if ok:
            print(f"  ok    {what}", flush=True)
        else:
            print(f"  FAIL  {what}" + ("" if seen is None else f"\n        seen: {seen}"),
                  flush=True)
            self.failed.append(what)
        return bool(ok)

    def require(self, ok, what, seen=None):
        if not self.expect(ok, what, seen):
            raise Stop(what)


def short_id(value):
    """How the window shows a long id: its first 6 and last 4 characters around "…"."""
    return value if len(value) < 15 else value[:6] + "\u2026" + value[-4:]


def intersect(a, b):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    return ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah


def clip(rect, to):
    """The part of rect inside `to`, or None."""
    x0, y0 = max(rect[0], to[0]), max(rect[1], to[1])
    x1 = min(rect[0] + rect[2], to[0] + to[2])
    y1 = min(rect[1] + rect[3], to[1] + to[3])
    return (x0, y0, x1 - x0, y1 - y0) if x1 > x0 and y1 > y0 else None


def colours_in(picture, rect):
    x, y, w, h = rect
    done = subprocess.run(["convert", picture, "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                           "-format", "%k", "info:"], capture_output=True, text=True, timeout=60)
    return int(done.stdout) if done.returncode == 0 and done.stdout.isdigit() else None


def descriptors_of(pid):
    """Each open descriptor of the process and what it leads to."""
    folder = f"/proc/{pid}/fd"
    fds = {}
    try:
        names = os.listdir(folder)
    except OSError:
        return fds
    for name in names:
        try:
            fds[int(name)] = os.readlink(os.path.join(folder, name))
        except OSError:
            pass
    return fds


def parent_of(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return int(f.read().rsplit(")", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return None


def children_of(pid):
    return [int(n) for n in os.listdir("/proc") if n.isdigit() and parent_of(int(n)) == pid]


def png_size(path):
    try:
        with open(path, "rb") as f:
            head = f.read(24)
    except OSError:
        return None
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


class Run:
    """One run of the app in a fresh session."""

    def __init__(self, session, checks, shots, prefix):
        self.session = session
        self.checks = checks
        self.shots = shots
        self.prefix = prefix
        self.a11y = None
        self.screen = None
        self.app = None
        self.app_acc = None
        self.last_tree = None
        self._shot = 0
        # A folder searched for programs before the system's.
        self.path_first = None

    # -- what every run does --------------------------------------------------------------

    def wait(self, probe, timeout=None, interval=0.05):
        """Polls probe until it answers; stops the run as soon as the app has ended."""
        def guarded():
            value = probe()
            if not value and not self.app.running():
                self.checks.require(False, "the app keeps running while it is used",
                                    seen=f"it ended with status {self.app.popen.returncode}")
            return value
        return wait_for(guarded, PATIENCE if timeout is None else timeout, interval)

    def start(self):
        c = self.checks
        try:
            # Only now that main has seen gi there.
            import screen
        except (ImportError, ValueError) as e:
            raise SessionError(f"{e}: the driver needs python3-xlib and gir1.2-atspi-2.0 "
                               "(scripts/setup installs them)") from e
        c.group("a session of its own: X server, session bus, accessibility bus, devnet, app")
        s = self.session
        s.start_display()
        s.start_bus()
        # libatspi reads these once, when it starts; the machine's own desktop stays out.
        os.environ["DISPLAY"] = s.display
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = s.bus_address
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        self.a11y = screen.Accessibility()
        self.screen = screen.Screen(s.display)
        s.start_devnet()
        s.assemble_bundle()
        self.start_app()

    def start_app(self):
        """The app, once a screen reader finds its window."""
        s = self.session
        self.app = s.start_app(self.path_first)
        print(f"  display {s.display}, app pid {self.app.pid}, folder {s.root}", flush=True)

        def window():
            app = self.a11y.application(self.app.pid)
            if app is None:
                return None
            frame = self.a11y.read(app, levels=1).first(role="frame", name="Velmo Korvex",
                                                        showing=True)
            return app if frame else None
        self.app_acc = self.wait(window, PATIENCE, 0.2)
        self.checks.require(self.app_acc,
                            "the window \"Velmo Korvex\" shows and a screen reader finds it",
                            seen="no such window of the app on the accessibility bus")

    def tree(self):
        self.last_tree = self.a11y.read(self.app_acc)
        return self.last_tree

    def picture(self, what):
        self._shot += 1
        path = os.path.join(self.shots, f"{self.prefix}-{self._shot}-{what}.png")
        error = self.screen.screenshot(path, self.session.env())
        size = png_size(path) if error is None else None
        colours = colours_in(path, (0, 0) + size) if size else None
        self.checks.expect(size == SCREEN_SIZE and colours and colours > 16,
                           f"a picture of the whole screen is saved: {path}",
                           seen=error or f"size {size}, {colours} colours")
        return path

    def wait_running(self):
        """The node's id and the daemon's pid once the status document says it runs."""
        c = self.checks

        def running():
            doc = self.app.status()
            if doc and doc.get("state") == "running":
                node_id = (doc.get("node") or {}).get("node_id")
                if isinstance(node_id, str) and node_id:
                    return node_id
            return None
        node_id = self.wait(running)
        c.require(node_id, "the daemon runs and its status document names the node",
                  seen=self.app.status())
        daemon = self.wait(self.app.daemon_pid)
        c.require(daemon, "the pid file names the running daemon",
                  seen=f"pid file says {self.app.recorded_pid()}")
        return node_id, daemon

    def quit_checks(self, daemon, how):
        c = self.checks
        status = self.app.wait(PATIENCE)
        c.require(status is not None, f"{how} ends the app within {PATIENCE:.0f} s",
                  seen="the app still runs")
        # Looked at at once: had the app not stopped its daemon, it would still run now.
        daemon_alive = process_alive(daemon)
        c.expect(status == 0, f"the app exits with status 0 after {how}", seen=f"status {status}")
        c.expect(not daemon_alive,
                 f"its daemon (pid {daemon}) is gone by the time the app has exited")
        doc = self.app.status()
        c.expect(doc and doc.get("state") == "stopped",
                 "the daemon's last status document says \"stopped\"",
                 seen=doc and doc.get("state"))
        c.expect(not os.path.exists(self.app.pid_file), "the pid file is removed",
                 seen=f"{self.app.pid_file} still there")

    # -- tabs ---------------------------------------------------------------------------

    @staticmethod
    def pages(tree):
        """The tabs' pages, which sit side by side under the tab widget's stack."""
        return [n for n in tree.walk()
                if n.name in TABS and n.parent and n.parent.role == "layered pane"]

    def shown_pages(self, pages):
        return [n.name for n in pages if "showing" in self.a11y.states_of(n.acc)]

    def show_tab(self, tree, tab):
        """Presses the tab as a screen reader's user does; its page, read afresh."""
        c = self.checks
        button = tree.first(role="page tab", name=tab)
        c.require(button and "Press" in button.actions, f"the {tab} tab can be pressed",
                  seen=button and button.describe())
        pages = self.pages(tree)
        self.a11y.act(button.acc, "Press")
        c.expect(self.wait(lambda: self.shown_pages(pages) == [tab], 20),
                 f"pressing it shows the {tab} tab, and only it", seen=self.shown_pages(pages))
        tab_list = tree.first(role="page tab list")
        c.expect(tab_list and self.a11y.name_of(tab_list.acc) == tab,
                 f"the tab row says the {tab} tab is current",
                 seen=tab_list and self.a11y.name_of(tab_list.acc))
        page = next(n for n in pages if n.name == tab)
        return self.a11y.read(page.acc, extents=True)

    def check_shown_page(self, page, picture):
        """What a person sees on the shown page: nothing unnamed that shows text, nothing
        overlapping, nothing outside the window's sides."""
        c = self.checks
        tab = page.name
        blank = [n for n in page.walk()
                 if n.role == "label" and n.showing and n.extents and not n.name.strip()]
        drawn = []
        for n in blank:
            # Only what the page's viewport shows of it is on the screen.
            rect = clip(n.extents, page.extents) if page.extents else None
            count = colours_in(picture, rect) if rect else None
            if count and count >= DRAWN_COLOURS:
                drawn.append(f"{n.describe()} ({count} colours) in {n.parent.describe()}")
        c.expect(not drawn, f"every label that shows text on the {tab} tab has a name",
                 seen=drawn)
        shown = [n for n in page.walk()
                 if n.showing and n.extents and n.extents[2] > 0 and n.extents[3] > 0
                 and n.role in {"label", "push button", "toggle button", "check box",
                                "page tab", "image", "text"}]
        overlapping = []
        for a, b in itertools.combinations(shown, 2):
            if a in b.ancestors() or b in a.ancestors():
                continue
            if intersect(a.extents, b.extents):
                overlapping.append(f"{a.describe()}  /  {b.describe()}")
        c.expect(not overlapping, f"no two texts or buttons on the {tab} tab overlap",
                 seen=overlapping)
        if page.extents:
            left, width = page.extents[0], page.extents[2]
            outside = [n.describe() for n in shown
                       if n.extents[0] < left or n.extents[0] + n.extents[2] > left + width]
            c.expect(not outside, f"nothing on the {tab} tab sticks out of its sides",
                     seen=outside)

    # -- groups of checks ---------------------------------------------------------------

    def check_window(self, tree):
        c = self.checks
        c.group("the window: its header and its seven tabs, by name")
        tier = self.session.info().get("VelmoReleaseTier")
        title = "Velmo Korvex" if tier == "product" else "Velmo Korvex V2"
        header = {
            title: "the product's name",
            "This computer's node in the Velmo Korvex network.": "the subtitle",
            "Network: " + self.session.network_preset()["name"].upper(): "the network's badge",
        }
        if tier != "product":
            header["DEVELOPER PREVIEW"] = "the developer-preview badge"
        for name, what in header.items():
            c.expect(tree.first(role="label", name=name, showing=True),
                     f"the header shows {what}: {name!r}",
                     seen=[n.name for n in tree.find(role="label", showing=True)][:6])
        tab_list = tree.first(role="page tab list")
        c.require(tab_list, "the window has a row of tabs")
        tabs = [n.name for n in tab_list.children if n.role == "page tab"]
        c.expect(tabs == TABS, "the seven tabs, in order: " + ", ".join(TABS), seen=tabs)
        scrollers = [n.name for n in tab_list.children if n.role == "push button" and n.showing]
        c.expect(not scrollers, "all seven tabs fit the window (no scroll arrows)", seen=scrollers)
        shown = self.shown_pages(self.pages(tree))
        c.expect(shown == ["Overview"], "the Overview tab shows at first", seen=shown)

    def check_controls(self, tree):
        c = self.checks
        c.group("names a screen reader says for what can be pressed")
        unnamed = [f"{n.describe()} in {n.parent.describe() if n.parent else '-'}"
                   for n in tree.walk() if n.role in CONTROLS and not n.name.strip()]
        c.expect(not unnamed, "every button, tab, check box and menu item has a name, "
                 "shown or not", seen=unnamed)

    def check_node_tab(self, tree):
        c = self.checks
        c.group("the Node tab: the node's id and state as the daemon reports them")
        # Read once shown: a tab is made when it first comes to the front.
        page = self.show_tab(tree, "Node")
        node_id, daemon = self.wait_running()
        print(f"  the status document names node {node_id}, daemon pid {daemon}", flush=True)
        # Other tabs may show the same rows; these are the Node tab's own.
        labels = {prefix: page.first(role="label", prefix=prefix)
                  for prefix in ("Node ID: ", "State: ", "Full Node ID: ", "Process: ",
                                 "Data directory: ")}
        missing = [p for p, n in labels.items() if n is None]
        c.require(not missing, "the Node tab has its Node ID, State and diagnostics values",
                  seen=f"missing {missing}")

        def named(prefix, expected, timeout=None):
            acc = labels[prefix].acc
            got = self.wait(lambda: self.a11y.name_of(acc) == expected, timeout)
            return got, self.a11y.name_of(acc), "showing" in self.a11y.states_of(acc)
        ok, name, showing = named("Node ID: ", "Node ID: " + short_id(node_id))
        c.expect(ok and showing, f"it shows the short Node ID {short_id(node_id)}",
                 seen=f"{name!r}{'' if showing else ', not showing'}")
        ok, name, showing = named("State: ", "State: Running")
        c.expect(ok and showing, "it says \"State: Running\"",
                 seen=f"{name!r}{'' if showing else ', not showing'}")

        c.group("the Node tab's Advanced / Diagnostics section")
        toggle = page.first(role="push button", name="Advanced / Diagnostics")
        c.require(toggle and "Press" in toggle.actions, "the section has a button to open it",
                  seen=toggle and toggle.describe())
        full = labels["Full Node ID: "]
        c.expect(not full.showing and toggle.description == "Collapsed",
                 "it is folded away at first", seen=f"{full.describe()}; {toggle.describe()}")
        self.a11y.act(toggle.acc, "Press")
        opened = self.wait(lambda: "showing" in self.a11y.states_of(full.acc), 20)
        c.expect(opened, "pressing its button opens it")
        c.expect(self.a11y.name_of(full.acc) == "Full Node ID: " + node_id,
                 "it shows the whole Node ID", seen=self.a11y.name_of(full.acc))
        c.expect(toggle.acc.get_description() == "Expanded", "its button says it is open",
                 seen=toggle.acc.get_description())
        ok, name, _ = named("Process: ", f"Process: running (pid {daemon})", 20)
        c.expect(ok, f"the process line names the daemon's pid {daemon}", seen=name)
        ok, name, _ = named("Data directory: ", "Data directory: ~/.local/share/Velmo Korvex", 5)
        c.expect(ok, "the data folder is shown from the home folder on", seen=name)

        c.group("the Node tab as shown, its diagnostics open")
        page = self.a11y.read(page.acc, extents=True)
        # A row is its label beside its value; the value's name says both.
        rows = {}
        for n in page.walk():
            if n.role == "filler" and len(n.children) == 2 and n.children[0].role == "label":
                holder = n.children[1]
                rows[n.children[0].name] = holder if holder.role == "label" else \
                    holder.first(role="label")
        bad = []
        for label in NODE_ROWS:
            value = rows.get(label)
            head = label + ": "
            if value is None or not value.name.startswith(head) or \
                    not value.name[len(head):].strip() or not value.showing:
                bad.append(f"{label!r}: {value.describe() if value else 'no value'}")
        c.expect(not bad, "every row shows its value, named \"<row>: <value>\"", seen=bad)
        self.check_shown_page(page, self.picture("node-diagnostics"))
        return daemon

    def check_other_tabs(self, tree):
        for tab in TABS:
            if tab == "Node":
                continue
            self.checks.group(f"the {tab} tab as shown")
            page = self.show_tab(tree, tab)
            self.check_shown_page(page, self.picture(tab.lower()))

    def close_window(self, daemon):
        c = self.checks
        c.group("closing the window as a window manager's close button does")
        window = self.screen.window_titled(self.app.pid, "Velmo Korvex")
        c.require(window, "the app's window is on the X server",
                  seen=[self.screen.describe(w) for w in self.screen.windows_of(self.app.pid)])
        self.screen.close(window)
        # There is no tray on this display, so the window is minimised rather than hidden.
        reacted = self.wait(lambda: (self.screen.asked_iconic(window)
                                     or not self.screen.mapped(window)), 20, 0.1)
        c.expect(reacted and self.screen.mapped(window),
                 "the app asks for its window to be minimised (no tray here), not closed or hidden",
                 seen=self.screen.describe(window))
        ended = wait_for(lambda: not self.app.running() or not process_alive(daemon), 2.0)
        c.require(not ended and self.app.running(), "the app keeps running",
                  seen=f"app exit status {self.app.popen.returncode}")
        c.expect(process_alive(daemon) and self.app.daemon_pid() == daemon,
                 f"its daemon keeps running (pid {daemon})",
                 seen=f"pid file says {self.app.recorded_pid()}")
        doc = self.app.status()
        c.expect(doc and doc.get("state") == "running", "the status document still says running",
                 seen=doc and doc.get("state"))
        # A screen reader lists and announces windows by this name, minimised ones too.
        frames = [n for n in self.a11y.read(self.app_acc, levels=1).children
                  if n.role == "frame"]
        c.expect([f.name for f in frames] == ["Velmo Korvex"],
                 "a screen reader still finds the window by its name \"Velmo Korvex\"",
                 seen=[f.describe() for f in frames])
        self.picture("after-close")

    def quit_from_menu(self, tree, daemon):
        c = self.checks
        c.group(f"quitting with \"{QUIT_ITEM}\" in the app menu")
        bar = tree.first(role="menu bar")
        c.require(bar, "the window has a menu bar")
        bar = self.a11y.read(bar.acc)
        menu = bar.first(role="menu item", name="Velmo Korvex")
        c.require(menu and "ShowMenu" in menu.actions,
                  "the menu bar has the app menu \"Velmo Korvex\"", seen=bar.dump())
        item = menu.first(role="menu item", name=QUIT_ITEM)
        c.require(item and "Press" in item.actions, f"the app menu holds \"{QUIT_ITEM}\"",
                  seen=menu.dump())
        keys = self.a11y.key_binding(item.acc, "Press")
        c.expect(keys in ("Ctrl+Q", "<Control>q"),
                 "the item tells a screen reader its shortcut Ctrl+Q", seen=keys)
        self.a11y.act(menu.acc, "ShowMenu")
        opened = self.wait(lambda: "showing" in self.a11y.states_of(item.acc), 20)
        c.expect(opened, "opening the menu shows the item", seen=self.a11y.states_of(item.acc))
        self.a11y.act(item.acc, "Press")
        self.quit_checks(daemon, "the menu's Quit")

    def quit_with_keys(self, daemon):
        c = self.checks
        c.group("quitting with Ctrl+Q typed into the focused window")
        window = self.screen.window_titled(self.app.pid, "Velmo Korvex")
        c.require(window, "the app's window is on the X server")
        self.screen.focus(window)
        frame = self.a11y.read(self.app_acc, levels=1).first(role="frame", name="Velmo Korvex")
        c.require(frame, "a screen reader finds the window")
        active = self.wait(lambda: "active" in self.a11y.states_of(frame.acc), 20)
        c.expect(active, "the window has the keyboard once focused",
                 seen=f"X focus {self.screen.focused()}, {frame.describe()}")
        self.screen.type_chord("Control_L", "q")
        self.quit_checks(daemon, "Ctrl+Q")

    # -- the clipboard ----------------------------------------------------------------

    def own_clipboard(self, mode, text):
        path = os.path.join(self.session.root, "clipboard.txt")
        with open(path, "w") as f:
            f.write(text)
        owner = subprocess.Popen(
            ["/usr/bin/python3", CLIPBOARD_OWNER, "--display", self.session.display, "--mode",
             mode, "--text-file", path], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
            env=self.session.env())
        line = owner.stdout.readline()
        self.checks.require(line.strip() == b"ready", f"a {mode} owner takes the clipboard",
                            seen=line)
        return owner

    def paste_from_owners(self, tree):
        """The paste from an owner that never answers and from one whose INCR stalls: the
        window answers pings all along, says the clipboard did not answer, and hands the
        daemon nothing; then from an owner that answers, whose request the daemon is handed."""
        import ping
        c = self.checks
        tree = self.tree()
        self.show_tab(tree, "Contribution")
        paste = self.wait(lambda: self.tree().first(role="push button", name=PASTE,
                                                    showing=True))
        c.require(paste, f"the Contribution tab offers \"{PASTE}\"",
                  seen=self.last_tree.dump())
        window = self.screen.window_titled(self.app.pid, "Velmo Korvex")
        c.require(window, "the app's window is on the X server")
        logged = lambda: read_text(self.app.node_log).count(INSPECT_LOGGED)  # noqa: E731
        before = logged()
        request = "velmo-binding-request-" + "r" * 40
        # The checking rows of both sections stay in the tree; one shows while the clipboard
        # is read.
        checking = [n.acc for n in self.last_tree.walk()
                    if n.role == "label" and n.name == CHECKING]

        def shows():
            return any("showing" in self.a11y.states_of(a) for a in checking)
        for mode, what in (("silent", "an owner that never answers"),
                           ("stall", "an owner whose INCR transfer stalls")):
            c.group(f"\"{PASTE}\" while the clipboard's owner is {what}")
            owner = self.own_clipboard(mode, request)
            try:
                enabled = self.wait(lambda: "enabled" in self.a11y.states_of(paste.acc), 10)
                c.require(enabled, f"\"{PASTE}\" can be pressed",
                          seen=self.a11y.states_of(paste.acc))
                with ping.Pinger(self.session.display, window.id) as pinger:
                    time.sleep(0.3)
                    pressed = time.monotonic()
                    self.a11y.act(paste.acc, "Press")
                    began = self.wait(shows, 5, 0.02)
                    ended = began and self.wait(lambda: not shows(), 10, 0.02)
                    answered = time.monotonic() - pressed
                    time.sleep(0.3)
                c.expect(began, f"meanwhile the window says \"{CHECKING}\" (a screen reader "
                         "finds it)")
                said = self.tree().first(role="label", prefix=CLIPBOARD_SILENT, showing=True)
                c.expect(said, "then it says the clipboard did not answer",
                         seen=self.last_tree.dump())
                c.expect(ended and answered <= PASTE_ANSWER,
                         f"it says so within {PASTE_ANSWER:.0f} s of the press ({answered:.1f} s)")
                c.expect(pinger.answered and pinger.longest < STALL_LIMIT,
                         f"the window answers every ping within {STALL_LIMIT:.0f} s meanwhile "
                         f"({pinger.answered} pings, the longest {pinger.longest * 1000:.0f} ms)")
            finally:
                owner.kill()
                owner.wait()
            self.picture(f"paste-{mode}")
        c.expect(logged() == before, "the daemon is handed no binding request",
                 seen=f"{logged() - before} logged")

        c.group(f"\"{PASTE}\" from an owner that answers")
        owner = self.own_clipboard("good", request)
        try:
            self.wait(lambda: "enabled" in self.a11y.states_of(paste.acc), 10)
            self.a11y.act(paste.acc, "Press")
            c.expect(self.wait(lambda: logged() > before, 10),
                     "the daemon is handed the request", seen=f"{logged() - before} logged")
        finally:
            owner.kill()
            owner.wait()

    # -- the two runs -------------------------------------------------------------------

    def by_menu(self):
        self.start()
        # The views are built once: the objects found here stay; what they say is read
        # afresh where it matters.
        tree = self.tree()
        self.check_window(tree)
        self.check_controls(tree)
        daemon = self.check_node_tab(tree)
        self.check_other_tabs(tree)
        self.close_window(daemon)
        self.quit_from_menu(tree, daemon)

    def by_keys(self):
        self.start()
        c = self.checks
        c.group("the window comes up and its node runs")
        _, daemon = self.wait_running()
        # A tab out of sight follows the node once it is shown, as a person would look.
        tree = self.tree()
        node_page = self.show_tab(tree, "Node")
        state = node_page and node_page.first(role="label", prefix="State: ")
        ok = state and self.wait(lambda: self.a11y.name_of(state.acc) == "State: Running")
        c.expect(ok, "the window says \"State: Running\"",
                 seen=state and self.a11y.name_of(state.acc))
        self.picture("window")
        self.paste_from_owners(tree)
        self.quit_with_keys(daemon)

    def hung_openers(self):
        fake = os.path.join(self.session.root, "hung-opener")
        started_log = os.path.join(self.session.root, "openers.log")
        os.makedirs(fake)
        with open(os.path.join(fake, "xdg-open"), "w") as f:
            f.write(f"#!/bin/sh\necho \"$$ $(date +%s.%N) $1\" >> '{started_log}'\n"
                    "exec sleep 300\n")
        os.chmod(os.path.join(fake, "xdg-open"), 0o755)
        self.path_first = fake

        def starts():
            """(pid, when, argument) of each opener started so far."""
            try:
                with open(started_log) as f:
                    lines = [line.rstrip("\n").split(" ", 2) for line in f if line.endswith("\n")]
            except OSError:
                return []
            return [(int(p), float(t), a) for p, t, a in lines]
        try:
            self._hung_openers(starts)
        finally:
            # They sleep on after the app: only these pids, and only while they run the fake.
            for pid, _, _ in starts():
                if argv_of(pid) == ["sleep", "300"]:
                    os.kill(pid, signal.SIGKILL)

    def _hung_openers(self, starts):
        c = self.checks
        self.start()
        c.group("the window comes up and its node runs")
        _, daemon = self.wait_running()
        tree = self.tree()
        app = self.app.pid

        def buttons(tab, name):
            page = self.show_tab(tree, tab)
            toggle = page.first(role="push button", name="Advanced / Diagnostics")
            if toggle and toggle.description == "Collapsed":
                # The Node tab's open buttons are in its diagnostics.
                self.a11y.act(toggle.acc, "Press")
                self.wait(lambda: self.a11y.read(toggle.acc, levels=0).description == "Expanded",
                          20)
                page = self.a11y.read(page.acc)
            button = page.first(role="push button", name=name, showing=True)
            c.require(button, f"the {tab} tab shows \"{name}\"")
            enabled = self.wait(lambda: "enabled" in self.a11y.states_of(button.acc), 20)
            c.require(enabled, f"\"{name}\" can be pressed",
                      seen=self.a11y.states_of(button.acc))
            return button
        found = [buttons(tab, name) for tab, name, _ in OPENS]
        # What the app holds while no open is under way.
        baseline = len(descriptors_of(app))

        c.group(f"each open pressed {PRESSES} times with an xdg-open that never ends")
        took = []
        for (tab, name, _), button in zip(OPENS, found):
            self.show_tab(tree, tab)
            began = time.monotonic()
            for press in range(PRESSES):
                time.sleep(max(0.0, began + press * PRESS_EVERY - time.monotonic()))
                self.a11y.act(button.acc, "Press")
            took.append(time.monotonic() - began)
            print(f"  {PRESSES} presses of \"{name}\" in {took[-1]:.2f} s", flush=True)
        self.wait(lambda: len(starts()) >= len(OPENS), 20)
        pending = [p for p in children_of(app) if p != daemon]
        print(f"  the app holds {len(descriptors_of(app))} descriptors ({baseline} before), "
              f"{len(pending)} opener(s) under way", flush=True)
        c.expect(len(pending) <= len(OPENS), "at most one opener under way per button",
                 seen=[argv_of(p) for p in pending])
        c.expect(len(descriptors_of(app)) <= baseline + len(OPENS) + 2,
                 "the app holds a handful of descriptors more meanwhile, not one per press",
                 seen=f"{len(descriptors_of(app))}, {baseline} before")

        c.group("once the openers are judged")
        settled = self.wait(lambda: (not [p for p in children_of(app) if p != daemon]
                                     and len(descriptors_of(app)) <= baseline),
                            OPENER_PATIENCE + 20, 0.2)
        c.expect(settled, f"the app's descriptors are back to {baseline} and no opener is its "
                 "child any more", seen=f"{len(descriptors_of(app))} descriptors, children "
                 f"{[argv_of(p) for p in children_of(app) if p != daemon]}")
        seen = starts()
        for (tab, name, is_target), spent in zip(OPENS, took):
            times = sorted(t for _, t, a in seen if is_target(a))
            gaps = [b - a for a, b in zip(times, times[1:])]
            # A second opener only once the first was judged: presses that took longer than
            # the patience (a loaded machine) may rightly start one more.
            c.expect(times and all(g >= OPENER_PATIENCE - 0.5 for g in gaps)
                     and (spent >= OPENER_PATIENCE - 1 or len(times) == 1),
                     f"\"{name}\" started {len(times)} opener(s) for {PRESSES} presses in "
                     f"{spent:.1f} s, one at a time", seen=f"gaps {gaps}")
        c.expect(len(seen) == sum(1 for _, _, a in seen if any(t(a) for _, _, t in OPENS)),
                 "every opener was asked for one of the three targets", seen=seen)
        left = [p for p, _, _ in seen if process_alive(p)]
        c.expect(left, "the openers that never end run on, let go",
                 seen=[argv_of(p) for p, _, _ in seen])

        def held_by_openers():
            """What the openers hold besides /dev/null on 0, 1 and 2."""
            held = {p: descriptors_of(p) for p in left}
            return {p: d for p, d in held.items()
                    if d != {0: "/dev/null", 1: "/dev/null", 2: "/dev/null"}}
        c.expect(not held_by_openers() and all(parent_of(p) != app for p in left),
                 "they hold nothing but /dev/null on 0, 1 and 2, and are not the app's children",
                 seen=held_by_openers())

        self.quit_from_menu(tree, daemon)
        still = [p for p in left if process_alive(p)]
        c.expect(still == left, "the openers still run after the app has quit",
                 seen=f"{still} of {left}")
        c.expect(not held_by_openers(), "and hold nothing of the app's", seen=held_by_openers())

        c.group("a new copy of the app starts while they run")
        self.start_app()
        _, second = self.wait_running()
        c.expect(second != daemon, f"it starts its own daemon (pid {second})")
        self.app.popen.send_signal(signal.SIGTERM)
        c.expect(self.app.wait(PATIENCE) == 0, "it quits with status 0 on SIGTERM",
                 seen=self.app.popen.returncode)

    def failure_report(self):
        print("\n===== what was seen =====", flush=True)
        tree = None
        if self.app_acc is not None and self.app and self.app.running():
            try:
                tree = self.tree()
            except Exception as e:
                print(f"(the accessibility tree could not be read: {e})")
        tree = tree or self.last_tree
        if tree is not None:
            print("----- the app's accessibility tree -----")
            print(tree.dump())
        if self.screen is not None and self.app is not None:
            try:
                for window in self.screen.windows_of(self.app.pid):
                    print("----- X: " + self.screen.describe(window))
                path = os.path.join(self.shots, f"{self.prefix}-failure.png")
                if self.screen.screenshot(path, self.session.env()) is None:
                    print(f"----- the screen at the failure: {path}")
            except Exception as e:
                print(f"(the X server could not be asked: {e})")
        print(self.session.report(), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--stage", required=True, help="the build's install tree (build/stage)")
    parser.add_argument("--devnet", required=True, help="the velmo-devnet program")
    parser.add_argument("--screenshots", required=True, help="where the pictures go")
    parser.add_argument("--quit", choices=("menu", "keys"), required=True)
    parser.add_argument("--hung-opener", action="store_true",
                        help="the opens with an xdg-open that never ends (with --quit menu)")
    parser.add_argument("--keep", action="store_true", help="keep the session's folder")
    args = parser.parse_args()

    why = missing_prerequisite()
    if why:
        print(f"desktop_session: SKIPPED: {why}", flush=True)
        return SKIPPED

    os.makedirs(args.screenshots, exist_ok=True)
    prefix = "hung-opener" if args.hung_opener else f"quit-by-{args.quit}"
    for name in os.listdir(args.screenshots):
        if name.startswith(prefix + "-") and name.endswith(".png"):
            os.remove(os.path.join(args.screenshots, name))

    checks = Checks()
    started = time.monotonic()
    broke = None

    def give_up(signum, _frame):
        raise Stop(f"the run was ended ({signal.Signals(signum).name}) after "
                   f"{time.monotonic() - started:.0f} s")
    signal.signal(signal.SIGALRM, give_up)
    signal.signal(signal.SIGTERM, give_up)
    signal.alarm(RUN_LIMIT)
    try:
        with Session(args.stage, args.devnet, keep=args.keep) as session:
            run = Run(session, checks, args.screenshots, prefix)
            try:
                if args.hung_opener:
                    run.hung_openers()
                elif args.quit == "menu":
                    run.by_menu()
                else:
                    run.by_keys()
            except Stop as e:
                if str(e) not in checks.failed:
                    checks.expect(False, str(e))
            except SessionError as e:
                broke = e
                print(f"\n{e}", flush=True)
            except Exception as e:
                broke = e
                print("\n" + "".join(traceback.format_exception(e)), flush=True)
            signal.alarm(REPORT_LIMIT)
            try:
                if checks.failed or broke:
                    run.failure_report()
            except Stop:
                print("(what was seen is cut short: it took too long to gather)", flush=True)
            signal.alarm(0)
            # Stopping what was started is bounded in time; it is not to be cut short.
            signal.signal(signal.SIGTERM, signal.SIG_IGN)
    except SessionError as e:
        broke = broke or e
        print(f"\n{e}", flush=True)
    took = time.monotonic() - started
    if checks.failed or broke:
        print(f"\ndesktop_session: FAILED after {took:.1f} s: "
              + "; ".join(checks.failed or [str(broke)]), flush=True)
        return 1
    print(f"\ndesktop_session: every check held ({took:.1f} s)", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
