"""How long the app's UI thread keeps a person waiting, as the desktop sees it: _NET_WM_PING
client messages to the window, one after another every 15 ms, each timed until the window
sends it back to the root (Qt answers them on its UI thread). The pings run in a process of
their own, so that the driver's own calls (which hold Python's lock while they wait for the
app) never hold them up. Debian's python3 with python3-xlib.

As a program: ping.py DISPLAY WINDOW-ID pings until its standard input ends, then prints
"<pings answered> <longest wait in seconds>".
"""

import os
import select
import subprocess
import sys
import time

INTERVAL = 0.015


class Pinger:
    """Pings the window from a child process while the `with` block runs."""

    def __init__(self, display_name, window_id):
        self._argv = ["/usr/bin/python3", os.path.abspath(__file__), display_name,
                      str(window_id)]
        self.answered = 0
        self.longest = None

    def __enter__(self):
        self._child = subprocess.Popen(self._argv, stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE)
        # Once it has a first answer the pings are under way.
        ready, _, _ = select.select([self._child.stdout], [], [], 30)
        if not ready:
            self._child.kill()
            self._child.wait()
            raise RuntimeError("the window answered no ping within 30 s")
        line = self._child.stdout.readline()
        if line.strip() != b"pinging":
            raise RuntimeError(f"the pinger did not start: {line!r}")
        return self

    def __exit__(self, *exc):
        out, _ = self._child.communicate(b"", timeout=60)
        answered, longest = out.split()
        self.answered, self.longest = int(answered), float(longest)


def main(display_name, window_id):
    from Xlib import X
    from Xlib import display as xdisplay
    from Xlib.protocol import event

    d = xdisplay.Display(display_name)
    root = d.screen().root
    # Qt sends the answer to the root with the structure masks.
    root.change_attributes(event_mask=X.SubstructureNotifyMask | X.StructureNotifyMask)
    window = d.create_resource_object("window", window_id)
    protocols, ping = d.intern_atom("WM_PROTOCOLS"), d.intern_atom("_NET_WM_PING")

    def answered(stamp):
        while d.pending_events():
            ev = d.next_event()
            if (ev.type == X.ClientMessage and ev.window.id == root.id
                    and ev.client_type == protocols):
                fmt, data = ev.data
                if fmt == 32 and data[0] == ping and data[1] == stamp:
                    return True
        return False

    count, longest, stamp, told = 0, 0.0, 1, False
    while True:
        stamp += 1
        sent = time.monotonic()
        window.send_event(event.ClientMessage(
            window=window, client_type=protocols,
            data=(32, [ping, stamp, window_id, 0, 0])), event_mask=0)
        d.flush()
        done = False
        while not answered(stamp):
            readable, _, _ = select.select([d.fileno(), sys.stdin], [], [], 0.05)
            if sys.stdin in readable:
                done = True
                break
        waited = time.monotonic() - sent
        longest = max(longest, waited)
        if done:
            break
        count += 1
        if not told:
            print("pinging", flush=True)
            told = True
        readable, _, _ = select.select([sys.stdin], [], [], INTERVAL)
        if readable:
            break
    if not told:
        print("pinging", flush=True)
    print(count, f"{longest:.3f}", flush=True)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]))
