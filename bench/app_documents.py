"""The status documents bench/app_window.py feeds the app through its status file: hostile
ones at the size the app's reader still accepts (the read is capped at 2 MiB), each built from
a small document the real daemon wrote, so every one stays a valid status document. Written
as the daemon writes its file: to a temporary file beside it, then renamed over it.
"""

import copy
import json
import os

READ_CAP = 2 * 1024 * 1024

PEERS = 3000
EVENTS = 19500
EVENTS_BYTES = 2_000_000  # the whole document, with its events
REASON_BYTES = 1_900_000
NAME_CHARS = 500_000


def node_id(i):
    return "0x%064x" % (i + 1)


def _peer_template(doc):
    if doc.get("peers"):
        return doc["peers"][0]
    return {"node_id": node_id(0), "class": "velmo_first_party",
            "endpoint": "https://relay-0.example.net:8443", "profiles": ["probe.v1", "relay.v1"],
            "admitted_until": doc["updated_at"] + 30 * 86400, "descriptor": "verified",
            "hello": {"probe.v1": "verified", "relay.v1": "failed:TIMEOUT"}, "clock": "ok",
            "ready": "ready", "accounting": "fresh", "checked_at": doc["updated_at"] - 30,
            "rtt_ms": 35}


def many_peers(doc):
    """A peer table of PEERS peers, each one of the daemon's own peers under a new id."""
    out = copy.deepcopy(doc)
    template = _peer_template(doc)
    peers = []
    for i in range(PEERS):
        peer = copy.deepcopy(template)
        peer["node_id"] = node_id(10_000 + i)
        peer["endpoint"] = "https://relay-%d.example.net:8443" % i
        if "rtt_ms" in peer:
            peer["rtt_ms"] = 20 + i % 200
        peers.append(peer)
    out["peers"] = peers
    out["network"]["admitted_nodes"] = PEERS
    out["network"]["candidates"] = PEERS
    return out


def many_events(doc):
    """EVENTS activity entries, one a second up to the document's time, with messages of the
    daemon's form cut to the length that makes the whole document EVENTS_BYTES long."""
    out = copy.deepcopy(doc)
    out["activity"] = []
    base = len(encode(out))
    now = doc["updated_at"]

    def entry(i, length):
        words = ("Verified %s\u2026%s (velmo_first_party): signed descriptor, hello for 2 "
                 "profile(s), ready" % (node_id(i)[:6], node_id(i)[-4:]))
        # Cut after the ellipsis, where every character is one byte.
        return {"at": now - EVENTS + i, "kind": "peer", "message": words[:max(length, 20)]}

    each = (EVENTS_BYTES - base) // EVENTS - 1  # and its comma
    # The message's characters: the ellipsis takes three bytes.
    length = each - (len(encode(entry(0, 0))) - len(entry(0, 0)["message"].encode())) - 2
    out["activity"] = [entry(i, length) for i in range(EVENTS)]
    return out


def long_reason(doc):
    """The network's error of REASON_BYTES: the daemon's words, repeated."""
    out = copy.deepcopy(doc)
    words = ("fetch directory: Get \"https://127.0.0.1:8443/v1/directory\": dial tcp "
             "127.0.0.1:8443: connect: connection refused; ")
    out["network"]["reason"] = (words * (REASON_BYTES // len(words) + 1))[:REASON_BYTES]
    return out


def long_name(doc):
    """Both of the document's names (the software's and the network's) as NAME_CHARS
    characters each, with no place to break a line."""
    out = copy.deepcopy(doc)
    token = "velmodesktopnode"
    name = (token * (NAME_CHARS // len(token) + 1))[:NAME_CHARS]
    out["software"]["name"] = name
    out["network"]["name"] = name
    return out


HOSTILE = {
    "peers": (many_peers, "%d peers" % PEERS),
    "events": (many_events, "%d activity events" % EVENTS),
    "reason": (long_reason, "a network.reason of %d bytes" % REASON_BYTES),
    "name": (long_name, "software.name and network.name of %d characters without a break" %
             NAME_CHARS),
}


def encode(doc):
    return json.dumps(doc, ensure_ascii=False, separators=(",", ":")).encode()


def hostile(kind, small):
    """The document `kind` (a key of HOSTILE) made from the small document, as bytes."""
    data = encode(HOSTILE[kind][0](small))
    if len(data) > READ_CAP:
        raise ValueError("the %s document is %d bytes, over the read cap" % (kind, len(data)))
    return data


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    temporary = path + ".bench"
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, path)
