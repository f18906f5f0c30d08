#!/usr/bin/python3
"""The join from the app's Contribution tab, as a person makes it, for bench/app_idle.sh's
joined run: the app is started here with its accessibility bridge on (inside the caller's
private session bus), which tells where its controls are; xdotool clicks the Contribution
tab, turns the mouse wheel until "Join Velmo Korvex" is in view and clicks it; once the node
is joined the app is stopped. The node stays joined, so the measured run (without the bridge)
starts the app again and only brings the tab to the front.

    app_locate.py STATUS_FILE -- APP_COMMAND...

Prints "tab X Y", where the Contribution tab is on the screen; exits 1 with the reason when
something is not found or the click does not join. Needs Debian's python3 with gi's Atspi, the
caller's DISPLAY and DBUS_SESSION_BUS_ADDRESS, and xdotool.
"""

import os
import signal
import subprocess
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

warnings.filterwarnings("ignore", category=DeprecationWarning)

PATIENCE = 60.0


def wait_for(probe, timeout=PATIENCE, interval=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


def pump():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def application(desktop, pid):
    pump()
    try:
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_process_id() == pid:
                app.set_cache_mask(Atspi.Cache.ROLE | Atspi.Cache.INTERFACES)
                return app
    except GLib.Error:
        return None
    return None


def find(acc, role, name, depth=64):
    """The first object below acc with this role and name that is showing, or None."""
    try:
        if (acc.get_role_name() == role and acc.get_name() == name and
                Atspi.StateType.SHOWING in acc.get_state_set().get_states()):
            return acc
        if depth == 0:
            return None
        for i in range(acc.get_child_count()):
            child = acc.get_child_at_index(i)
            if child is not None:
                found = find(child, role, name, depth - 1)
                if found is not None:
                    return found
    except GLib.Error:
        return None
    return None


def extents(acc):
    r = Atspi.Component.get_extents(acc, Atspi.CoordType.SCREEN)
    return r.x, r.y, r.width, r.height


def center(acc):
    x, y, w, h = extents(acc)
    return x + w // 2, y + h // 2


def click(x, y, button=1):
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", str(button)], check=True)


def connected(status_file):
    try:
        with open(status_file) as f:
            text = f.read()
    except OSError:
        return False
    return '"state": "running"' in text and '"state": "connected"' in text


def joined(status_file):
    try:
        with open(status_file) as f:
            return '"intent": "joined"' in f.read()
    except OSError:
        return False


def main():
    if len(sys.argv) < 4 or sys.argv[2] != "--":
        print(__doc__, file=sys.stderr)
        return 2
    status_file, command = sys.argv[1], sys.argv[3:]
    Atspi.init()
    desktop = Atspi.get_desktop(0)
    desktop.get_child_count()  # starts the registry before the app comes
    pump()
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    app = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    try:
        if not wait_for(lambda: connected(status_file)):
            print("app_locate: the daemon did not connect", file=sys.stderr)
            return 1
        tree = wait_for(lambda: application(desktop, app.pid))
        if tree is None:
            print("app_locate: the app is not on the accessibility bus", file=sys.stderr)
            return 1
        tab = wait_for(lambda: find(tree, "page tab", "Contribution"))
        if tab is None:
            print("app_locate: no Contribution tab", file=sys.stderr)
            return 1
        tab_at = center(tab)
        click(*tab_at)
        join = wait_for(lambda: find(tree, "push button", "Join Velmo Korvex"))
        # The tab's page (its scroll area carries the tab's name) is the part in view.
        page = wait_for(lambda: find(tree, "scroll pane", "Contribution") or
                        find(tree, "filler", "Contribution") or
                        find(tree, "panel", "Contribution"))
        if join is None or page is None:
            print("app_locate: no join button or no page", file=sys.stderr)
            return 1
        px, py, pw, ph = extents(page)
        wheel_at = (px + pw // 2, py + ph // 2)
        scrolls = 0
        while True:
            _, jy, _, jh = extents(join)
            # Clear of the page's edges, so a notch more or less never matters.
            if py + 40 <= jy and jy + jh <= py + ph - 40:
                break
            if scrolls >= 60:
                print("app_locate: the join button never came into view", file=sys.stderr)
                return 1
            click(*wheel_at, button=5)
            scrolls += 1
            # Notches closer together are partly lost on the way to the app.
            time.sleep(0.5)
        click(*center(join))
        if not wait_for(lambda: joined(status_file)):
            print("app_locate: the click on Join Velmo Korvex did not join", file=sys.stderr)
            return 1
        print("tab %d %d" % tab_at)
        return 0
    finally:
        app.send_signal(signal.SIGTERM)
        try:
            app.wait(30)
        except subprocess.TimeoutExpired:
            app.kill()
            app.wait()


if __name__ == "__main__":
    sys.exit(main())
