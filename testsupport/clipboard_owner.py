#!/usr/bin/python3
"""An X client that owns CLIPBOARD, for the tests of the app's paste. It answers
SelectionRequest events as a desktop program does, or misbehaves as one can:

  clipboard_owner.py --display :N --mode MODE [--text-file PATH] [--incr-above N]

  good:   hands over the text (UTF8_STRING and STRING, or TARGETS), in INCR chunks of N
          bytes when it is longer than --incr-above
  silent: takes every request and never answers it
  stall:  starts an INCR transfer, sends its first chunk and nothing after it

It prints "ready" on its standard output once it owns the selection, then serves until it
is killed or loses the selection. Debian's python3 with python3-xlib.
"""

import argparse
import sys

from Xlib import X, Xatom, display
from Xlib.protocol import event


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--display", required=True)
    p.add_argument("--mode", choices=["good", "silent", "stall"], required=True)
    p.add_argument("--text-file")
    p.add_argument("--incr-above", type=int, default=1 << 20)
    a = p.parse_args()
    text = b"velmo-binding-request-line"
    if a.text_file:
        with open(a.text_file, "rb") as f:
            text = f.read()

    d = display.Display(a.display)
    window = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    atom = d.intern_atom
    clipboard, utf8, targets, incr = (atom("CLIPBOARD"), atom("UTF8_STRING"), atom("TARGETS"),
                                      atom("INCR"))
    window.set_selection_owner(clipboard, X.CurrentTime)
    if d.get_selection_owner(clipboard) != window:
        sys.exit("could not own CLIPBOARD")
    print("ready", flush=True)

    # Transfers under way: (requestor id, property) -> [requestor, type, bytes left]
    incremental = {}

    def notify(req, prop):
        req.requestor.send_event(event.SelectionNotify(
            time=req.time, requestor=req.requestor, selection=req.selection, target=req.target,
            property=prop), event_mask=0)
        d.flush()

    while True:
        e = d.next_event()
        if e.type == X.SelectionClear:
            return
        if e.type == X.SelectionRequest:
            if a.mode == "silent":
                continue
            prop = e.property or e.target
            if e.target == targets:
                e.requestor.change_property(prop, Xatom.ATOM, 32, [targets, utf8, Xatom.STRING])
                notify(e, prop)
            elif e.target in (utf8, Xatom.STRING):
                if a.mode == "stall" or len(text) > a.incr_above:
                    e.requestor.change_attributes(event_mask=X.PropertyChangeMask)
                    e.requestor.change_property(prop, incr, 32, [len(text)])
                    incremental[(e.requestor.id, prop)] = [e.requestor, e.target, text, False]
                else:
                    e.requestor.change_property(prop, e.target, 8, text)
                notify(e, prop)
            else:
                notify(e, X.NONE)
        elif e.type == X.PropertyNotify and e.state == X.PropertyDelete:
            key = (e.window.id, e.atom)
            transfer = incremental.get(key)
            if transfer is None:
                continue
            requestor, kind, left, sent_once = transfer
            if a.mode == "stall" and sent_once:
                continue
            chunk = left[:max(1, min(a.incr_above, 4096))]
            requestor.change_property(e.atom, kind, 8, chunk)
            d.flush()
            if not chunk:
                del incremental[key]
            else:
                transfer[2] = left[len(chunk):]
                transfer[3] = True


if __name__ == "__main__":
    main()
