#!/usr/bin/env python3
"""Writes the golden test vectors that sit beside this script.

The vectors are made here, in Python, on purpose: the C++ signers, verifiers and record
builders are checked against texts that were never produced by C++ code, so the two cannot
share a bug. Everything is derived from fixed labels, so a second run writes the same bytes
(ECDSA uses deterministic nonces, RFC 6979).

Run from the repository root:  python3 testdata/golden/make_golden.py
Needs only the standard library and the `cryptography` package.
"""

import base64
import copy
import hashlib
import json
import os
import re

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, ed25519
from cryptography.hazmat.primitives.asymmetric.utils import (decode_dss_signature,
                                                             encode_dss_signature)
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.argon2 import Argon2id

OUT_DIR = os.path.dirname(os.path.abspath(__file__))

MAX_NUM = 2**53 - 1
P256_N = 0xFFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551
P256_P = 0xFFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF

ERR_FORBIDDEN = "canonical value contains a forbidden character"
ERR_NONCANON = "canonicalnode: canonical value contains a forbidden character or is empty"
ERR_SET_ORDER = "canonicalnode: set is not in canonical order (sorted, no duplicates)"
ERR_UNKNOWN_KEY = "unknown key"
ERR_BAD_SIG = "signature does not verify"


class Fail(Exception):
    """A check failed; the message is the fixed error text."""


def fail(text):
    raise Fail(text)


def expect_fail(fn, *args):
    """Runs fn and returns the fixed error text it fails with (asserts that it fails)."""
    try:
        fn(*args)
    except Fail as e:
        return str(e)
    raise AssertionError("expected %s%r to fail" % (fn.__name__, args))


# ---------------------------------------------------------------------------------------------
# Patterns, small checks and identifiers.

def _pattern(p):
    c = re.compile(p, re.ASCII)
    return lambda v: isinstance(v, str) and c.fullmatch(v) is not None


is_hex_id = _pattern(r"0x[0-9a-f]{64}")
is_hex16 = _pattern(r"0x[0-9a-f]{32}")
is_sig_text = _pattern(r"0x[0-9a-f]{128}")
is_app = _pattern(r"[a-z0-9](?:[a-z0-9-]{0,30}[a-z0-9])?")
is_profile = _pattern(r"[a-z][a-z0-9-]{0,30}\.v[1-9][0-9]{0,3}")
is_token = _pattern(r"[A-Za-z0-9._-]{1,64}")
is_wire_int = _pattern(r"(?:0|[1-9][0-9]{0,15})")

ENVS = ("development", "staging", "production")


def is_int(v):
    return type(v) is int


def is_pos(v):
    return is_int(v) and v > 0


def bkey(s):
    return s.encode("utf-8")


def strictly_ascending(items):
    return all(bkey(a) < bkey(b) for a, b in zip(items, items[1:]))


def sha256(data):
    return hashlib.sha256(data).digest()


def digest(data):
    return "0x" + hashlib.sha256(data).hexdigest()


def domain_hash(domain, parts):
    data = domain.encode("utf-8") + b"".join(b"\n" + p.encode("utf-8") for p in parts)
    return "0x" + hashlib.sha256(data).hexdigest()


def label_hex_id(label):
    """A fixed, realistic-looking 0x+64-hex identifier made from a label."""
    return digest(b"velmo-korvex golden id: " + label.encode())


def label_hex16(label):
    return "0x" + sha256(b"velmo-korvex golden id16: " + label.encode()).hex()[:32]


def join_set(texts):
    if not texts:
        return "-"
    out = []
    for e in sorted(texts, key=bkey):
        if e == "" or e == "-" or "," in e or " " in e:
            return "!"
        if out and out[-1] == e:
            continue
        out.append(e)
    return ",".join(out)


def parse_wire_int(text):
    if not is_wire_int(text):
        fail("not a canonical non-negative integer")
    v = int(text)
    if v >= 2**53:
        fail("integer out of range")
    return v


_SCHEME = re.compile(r"([A-Za-z][A-Za-z0-9+.-]*):(.*)", re.ASCII | re.DOTALL)


def is_endpoint(text):
    raw = text.encode("utf-8")
    if not 1 <= len(raw) <= 256 or raw.endswith(b"/"):
        return False
    for ch in raw.decode("utf-8", errors="replace"):
        if ord(ch) <= 0x20 or ord(ch) == 0x7F or ch == ",":
            return False
    m = _SCHEME.fullmatch(text)
    if not m or m.group(1).lower() not in ("http", "https"):
        return False
    rest = m.group(2)
    if not rest.startswith("//"):  # opaque or path-only form
        return False
    if "?" in rest or "#" in rest:
        return False
    rest = rest[2:]
    cut = rest.find("/")
    authority = rest if cut < 0 else rest[:cut]
    if "@" in authority:
        return False
    host = authority
    port = re.fullmatch(r"(.*):([0-9]*)", authority, re.DOTALL)
    if port and not authority.endswith("]"):
        host = port.group(1)
    return host != ""


def residual_seconds(text):
    if text == "NO_BACKUP":
        return 0
    if len(text) >= 15 and text.startswith("BACKUP_MAX_SEC="):
        try:
            v = parse_wire_int(text[15:])
        except Fail:
            fail("residual seconds malformed")
        if v <= 0:
            fail("residual seconds malformed")
        return v
    fail("residual policy must be NO_BACKUP or BACKUP_MAX_SEC=<n>")


def go_quote(s):
    """Go's %q for the plain texts used here (printable ASCII)."""
    out = ['"']
    for ch in s:
        if ch in '"\\':
            out.append("\\" + ch)
        elif 0x20 <= ord(ch) < 0x7F:
            out.append(ch)
        else:
            raise AssertionError("go_quote only handles printable ASCII here")
    out.append('"')
    return "".join(out)


def wire_json(obj):
    """Compact JSON as the peers' encoder writes it (keys in the order given)."""
    text = json.dumps(obj, separators=(",", ":"), ensure_ascii=False)
    assert not any(c in text for c in "<>&\u2028\u2029"), "would need HTML escapes"
    return text


# ---------------------------------------------------------------------------------------------
# The canonical text builder of the relay records.

class Canon:
    def __init__(self, kind, plane):
        self.b = "velmo-korvex relay-%s-v2\ndomain: velmo.relay.v2/%s/%s" % (kind, plane, kind)
        self.err = None

    def line(self, key, value):
        if self.err:
            return
        if not isinstance(value, str) or value == "" or any(
                b < 0x20 or b >= 0x7F for b in value.encode("utf-8")):
            self.err = ERR_FORBIDDEN
            return
        self.b += "\n" + key + ": " + value

    def num(self, key, n):
        if self.err:
            return
        if not is_int(n) or n < 0 or n > MAX_NUM:
            self.err = ERR_FORBIDDEN
            return
        self.line(key, str(n))

    def set(self, key, texts):
        self.line(key, join_set(texts))

    def seq(self, key, texts):
        if self.err:
            return
        for e in texts:
            if e == "" or e == "-" or "," in e or " " in e:
                self.err = ERR_FORBIDDEN
                return
        self.line(key, ",".join(texts) if texts else "-")

    def bytes(self):
        if self.err:
            fail(self.err)
        return self.b.encode("ascii")


# ---------------------------------------------------------------------------------------------
# Relay directory and candidate list.

def shard_count_ok(v):
    if not is_int(v) or v < 1:
        return False
    return v <= 4096 or (v <= 2**24 and v & (v - 1) == 0)


def validate_dir_node(n):
    if not (is_hex_id(n["node"]) and is_hex_id(n["provider"]) and is_endpoint(n["endpoint"])
            and is_hex_id(n["descriptor_digest"]) and is_hex16(n["placement_salt"])):
        fail("directory node identifiers are malformed")
    if n["class"] not in ("velmo_first_party", "provider"):
        fail("directory node class is unknown")
    if not n["profiles"] or not strictly_ascending(n["profiles"]):
        fail("directory node profiles must be a non-empty sorted set")
    if not (n["region"] == "-" or is_token(n["region"])):
        fail("directory node region is malformed")
    if not is_pos(n["admitted_until"]):
        fail("directory node admission window is malformed")
    if not all(is_profile(p) for p in n["profiles"]):
        fail("directory node profile is malformed")
    residual_seconds(n["residual"])
    suite, at, dig = n["conformance"].partition("@")
    if not at or not is_token(suite) or not is_hex_id(dig):
        fail("directory node conformance must be <suite>@<digest>")


def canonical_directory(d):
    if not (is_token(d["authority"]) and is_token(d["key_id"]) and d["env"] in ENVS
            and is_pos(d["generation"]) and is_pos(d["issued_at"]) and is_pos(d["not_before"])
            and is_int(d["expires_at"]) and d["not_before"] < d["expires_at"] <= MAX_NUM):
        fail("directory header is malformed")
    prev = None
    for s in d["spaces"]:
        if not (is_app(s["app"]) and is_profile(s["profile"])
                and shard_count_ok(s["shard_count"])):
            fail("directory space is malformed")
        key = s["app"] + " " + s["profile"]
        if prev is not None and not bkey(key) > bkey(prev):
            fail("directory spaces must be sorted and unique")
        prev = key
    prev = None
    for n in d["nodes"]:
        validate_dir_node(n)
        if prev is not None and not bkey(n["node"]) > bkey(prev):
            fail("directory nodes must be sorted and unique")
        prev = n["node"]
    c = Canon("directory", "core")
    c.line("authority", d["authority"])
    c.line("key_id", d["key_id"])
    c.line("env", d["env"])
    for k in ("generation", "issued_at", "not_before", "expires_at"):
        c.num(k, d[k])
    for s in d["spaces"]:
        c.line("space", "%s %s %d" % (s["app"], s["profile"], s["shard_count"]))
    for n in d["nodes"]:
        c.line("node", " ".join([
            n["node"], n["provider"], n["class"], n["endpoint"], join_set(n["profiles"]),
            n["region"], n["residual"], n["conformance"], str(n["admitted_until"]),
            n["descriptor_digest"], n["placement_salt"]]))
    return c.bytes()


def canonical_candidates(d):
    if not (is_token(d["authority"]) and is_token(d["key_id"]) and d["env"] in ENVS
            and is_pos(d["issued_at"]) and is_int(d["expires_at"])
            and d["issued_at"] < d["expires_at"] <= MAX_NUM):
        fail("candidate list header is malformed")
    c = Canon("candidates", "core")
    for k in ("authority", "key_id", "env"):
        c.line(k, d[k])
    c.num("issued_at", d["issued_at"])
    c.num("expires_at", d["expires_at"])
    prev = None
    for n in d["nodes"]:
        if not (is_hex_id(n["node"]) and is_endpoint(n["endpoint"])
                and is_pos(n["admitted_until"])):
            fail("candidate entry is malformed")
        if prev is not None and not bkey(n["node"]) > bkey(prev):
            fail("candidates must be sorted and unique")
        prev = n["node"]
        c.line("node", "%s %s %d" % (n["node"], n["endpoint"], n["admitted_until"]))
    return c.bytes()


# ---------------------------------------------------------------------------------------------
# Node entry, descriptor, hello.

def canonical_node(d):
    if not (is_token(d["authority"]) and is_token(d["key_id"]) and d["env"] in ENVS
            and is_hex_id(d["node"]) and is_hex_id(d["provider"]) and is_endpoint(d["endpoint"])
            and is_pos(d["admitted_until"]) and is_hex_id(d["descriptor_digest"])
            and is_pos(d["issued_at"]) and is_int(d["expires_at"])
            and d["issued_at"] < d["expires_at"] <= d["issued_at"] + 300
            and isinstance(d["candidate"], bool)):
        fail("node entry is malformed")
    if not d["profiles"] or not strictly_ascending(d["profiles"]):
        fail("node entry profiles must be a non-empty sorted set")
    if not all(is_profile(p) for p in d["profiles"]):
        fail("node entry profile is malformed")
    residual_seconds(d["residual"])
    c = Canon("node", "core")
    for k in ("authority", "key_id", "env", "node", "provider", "endpoint"):
        c.line(k, d[k])
    c.set("profiles", d["profiles"])
    c.line("residual", d["residual"])
    c.line("candidate", "true" if d["candidate"] else "false")
    c.num("admitted_until", d["admitted_until"])
    c.line("descriptor_digest", d["descriptor_digest"])
    c.num("issued_at", d["issued_at"])
    c.num("expires_at", d["expires_at"])
    return c.bytes()


def canonical_descriptor(d):
    if not (is_hex_id(d["node"]) and is_hex_id(d["provider"]) and d["env"] in ENVS
            and is_endpoint(d["endpoint"]) and d["profiles"]
            and strictly_ascending(d["profiles"])
            and (d["region"] == "-" or is_token(d["region"])) and is_token(d["software"])
            and is_pos(d["issued_at"])):
        fail("descriptor is malformed")
    if not all(is_profile(p) for p in d["profiles"]):
        fail("descriptor profile is malformed")
    residual_seconds(d["residual"])
    c = Canon("descriptor", "core")
    for k in ("node", "provider", "env", "endpoint"):
        c.line(k, d[k])
    c.set("profiles", d["profiles"])
    for k in ("region", "residual", "software"):
        c.line(k, d[k])
    c.num("issued_at", d["issued_at"])
    return c.bytes()


def canonical_hello(d):
    if not (is_hex_id(d["node"]) and d["env"] in ENVS and is_endpoint(d["endpoint"])
            and is_profile(d["selected"]) and d["offered"] and strictly_ascending(d["offered"])
            and is_hex16(d["client_nonce"]) and is_pos(d["server_time"])
            and is_hex_id(d["descriptor_digest"])):
        fail("hello is malformed")
    if d["selected"] not in d["offered"]:
        fail("hello selected a profile it does not offer")
    c = Canon("hello", "core")
    for k in ("node", "env", "endpoint", "selected"):
        c.line(k, d[k])
    c.set("offered", d["offered"])
    c.line("client_nonce", d["client_nonce"])
    c.num("server_time", d["server_time"])
    c.line("descriptor_digest", d["descriptor_digest"])
    return c.bytes()


# ---------------------------------------------------------------------------------------------
# Accounting.

GAUGE_METRICS = ("deliveries", "uploads", "payload_bytes", "chunks")
COUNTER_METRICS = (
    "deliveries_admitted", "bytes_admitted", "chunks_admitted", "deliveries_acked",
    "deliveries_expired", "deliveries_revoked", "deliveries_purged", "uploads_failed",
    "bytes_deleted_ack", "bytes_deleted_ttl", "bytes_deleted_revoke", "bytes_deleted_purge",
    "bytes_deleted_upload", "bytes_served", "chunks_served", "bytes_transferred",
    "deliveries_received", "bytes_received", "deliveries_handed_off", "bytes_handed_off",
    "readers_admitted", "readers_completed", "readers_revoked", "readers_expired")
WINDOWS = ("current", "today", "7d", "30d", "lifetime")


def parse_accounting_row(row):
    f = row.split(":")
    if len(f) != 6:
        fail("accounting row must have six fields")
    app, profile, shard_text, window, metric, value_text = f
    if not (is_app(app) and is_profile(profile)):
        fail("accounting row names a malformed space")
    if shard_text == "-":
        shard = -1
    else:
        try:
            shard = parse_wire_int(shard_text)
        except Fail:
            fail("accounting row shard is malformed")
        if shard > 4095:
            fail("accounting row shard is malformed")
    if metric not in (GAUGE_METRICS if window == "current" else COUNTER_METRICS):
        fail("accounting row names an unknown metric for its window")
    if window not in WINDOWS:
        fail("accounting row names an unknown window")
    if window == "lifetime" and shard_text != "-":
        fail("lifetime accounting is per space, never per shard")
    try:
        value = parse_wire_int(value_text)
    except Fail:
        value = 0
    if value <= 0:
        fail("accounting row value must be a positive canonical integer")
    return {"app": app, "profile": profile, "shard": shard, "window": window,
            "metric": metric, "value": value}


def canonical_accounting(d):
    hour, since, issued = d["hour"], d["since"], d["issued_at"]
    if not (is_hex_id(d["node"]) and d["env"] in ENVS
            and is_int(hour) and 0 <= hour <= MAX_NUM and hour % 3600 == 0
            and is_int(since) and 0 <= since <= MAX_NUM and since % 3600 == 0 and since <= hour
            and is_int(issued) and hour <= issued < hour + 3600
            and len(d["rows"]) <= 20000):
        fail("accounting summary is malformed")
    prev = None
    for r in d["rows"]:
        parse_accounting_row(r)
        if prev is not None and not bkey(r) > bkey(prev):
            fail("accounting rows must be sorted and unique")
        prev = r
    c = Canon("accounting", "core")
    c.line("node", d["node"])
    c.line("env", d["env"])
    for k in ("hour", "since", "issued_at"):
        c.num(k, d[k])
    c.seq("rows", d["rows"])
    return c.bytes()


# ---------------------------------------------------------------------------------------------
# Probe-role records.

MEMBERSHIP_ACTIONS = ("join", "renew", "pause", "resume", "leave")
PROBER_STATES = ("PENDING", "ADMITTED", "PAUSED", "LEFT", "REFUSED", "REVOKED", "EXPIRED")
RECEIPT_VERDICTS = ("VERIFIED", "NEGATIVE_CORROBORATED", "NEGATIVE_UNCORROBORATED",
                    "NEGATIVE_CONTRADICTED", "NEGATIVE_VOIDED")
FAILURE_CODES = ("binding", "clock", "descriptor", "endpoint-profile-env", "http", "signature",
                 "timeout", "unreachable")
PROBE_DOMAIN = "velmo.relay.v2/probe.v1/"


def probe_assignment_id(env, round_, beacon, prober, target, profile, probe_type):
    return domain_hash(PROBE_DOMAIN + "assignment-id",
                       [env, str(round_), beacon, prober, target, profile, probe_type])


def assignment_challenge(assignment_id):
    return domain_hash(PROBE_DOMAIN + "challenge", [assignment_id])[:34]


def receipt_id(assignment_id):
    return domain_hash(PROBE_DOMAIN + "receipt-id", [assignment_id])


def canonical_probe_membership(d):
    if not (is_hex_id(d["node"]) and d["env"] in ENVS and d["action"] in MEMBERSHIP_ACTIONS
            and is_token(d["software"]) and is_pos(d["ts"]) and is_hex16(d["nonce"])):
        fail("probe membership request is malformed")
    c = Canon("probe-membership", "probe.v1")
    for k in ("node", "env", "action", "software"):
        c.line(k, d[k])
    c.num("ts", d["ts"])
    c.line("nonce", d["nonce"])
    return c.bytes()


def canonical_prober(d):
    ok = (is_token(d["authority"]) and is_token(d["key_id"]) and d["env"] in ENVS
          and is_hex_id(d["node"]) and d["state"] in PROBER_STATES
          and (d["reason"] == "-" or is_token(d["reason"]))
          and is_int(d["admitted_until"]) and is_int(d["renew_after"])
          and is_pos(d["generation"]) and is_pos(d["issued_at"]) and is_int(d["expires_at"])
          and d["issued_at"] < d["expires_at"] <= d["issued_at"] + 300)
    if ok:
        au, ra = d["admitted_until"], d["renew_after"]
        if d["state"] in ("ADMITTED", "PAUSED"):
            ok = au > 0 and ra > 0 and ra <= au
        else:
            ok = au <= 0 and ra <= 0  # a negative value is left to the number rule
    if not ok:
        fail("prober entry is malformed")
    c = Canon("prober", "probe.v1")
    for k in ("authority", "key_id", "env", "node", "state", "reason"):
        c.line(k, d[k])
    for k in ("admitted_until", "renew_after", "generation", "issued_at", "expires_at"):
        c.num(k, d[k])
    return c.bytes()


def canonical_probers(d):
    if not (is_token(d["authority"]) and is_token(d["key_id"]) and d["env"] in ENVS
            and is_pos(d["generation"]) and is_pos(d["issued_at"]) and is_int(d["expires_at"])
            and d["issued_at"] < d["expires_at"] <= d["issued_at"] + 300):
        fail("prober set header is malformed")
    c = Canon("probers", "probe.v1")
    for k in ("authority", "key_id", "env"):
        c.line(k, d[k])
    for k in ("generation", "issued_at", "expires_at"):
        c.num(k, d[k])
    prev = None
    for p in d["probers"]:
        if not (is_hex_id(p["node"]) and is_pos(p["admitted_until"])):
            fail("prober line is malformed")
        if prev is not None and not bkey(p["node"]) > bkey(prev):
            fail("probers must be sorted and unique")
        prev = p["node"]
        c.line("prober", "%s %d" % (p["node"], p["admitted_until"]))
    return c.bytes()


def canonical_probe_assignments(d):
    if not (is_token(d["authority"]) and is_token(d["key_id"]) and d["env"] in ENVS
            and is_pos(d["round"]) and is_hex_id(d["prober"]) and is_hex_id(d["round_digest"])
            and is_hex_id(d["beacon"]) and is_pos(d["valid_from"])
            and is_int(d["expires_at"]) and d["expires_at"] > d["valid_from"]
            and is_int(d["report_until"]) and d["report_until"] >= d["expires_at"]
            and is_pos(d["issued_at"]) and len(d["assignments"]) <= 256):
        fail("probe assignment set header is malformed")
    c = Canon("probe-assignments", "probe.v1")
    for k in ("authority", "key_id", "env"):
        c.line(k, d[k])
    c.num("round", d["round"])
    for k in ("prober", "round_digest", "beacon"):
        c.line(k, d[k])
    for k in ("valid_from", "expires_at", "report_until", "issued_at"):
        c.num(k, d[k])
    prev = None
    for a in d["assignments"]:
        if prev is not None and not bkey(a["id"]) > bkey(prev):
            fail("assignments must be sorted by id and unique")
        prev = a["id"]
        if a["target"] == d["prober"]:
            fail("an assignment never names its own prober as target")
        if a["id"] != probe_assignment_id(d["env"], d["round"], d["beacon"], d["prober"],
                                          a["target"], a["profile"], a["probe_type"]):
            fail("an assignment id does not derive from the round, the prober and its unit")
        if not (is_hex_id(a["id"]) and is_hex_id(a["target"]) and is_profile(a["profile"])
                and a["probe_type"] == "hello" and is_hex16(a["challenge"])
                and a["challenge"] == assignment_challenge(a["id"])
                and is_endpoint(a["endpoint"]) and is_hex_id(a["descriptor_digest"])):
            fail("probe assignment is malformed")
        c.line("assignment", " ".join([a["id"], a["target"], a["profile"], a["probe_type"],
                                       a["challenge"], a["endpoint"], a["descriptor_digest"]]))
    return c.bytes()


def canonical_probe_report(d):
    if not (is_hex_id(d["node"]) and d["env"] in ENVS and is_pos(d["round"])
            and is_hex_id(d["assignment"]) and is_hex_id(d["target"])
            and is_profile(d["profile"]) and d["probe_type"] == "hello"
            and is_hex16(d["challenge"]) and is_pos(d["started_at"])
            and is_int(d["rtt_ms"]) and 0 <= d["rtt_ms"] <= 600000
            and is_pos(d["issued_at"]) and isinstance(d["failure"], str)
            and isinstance(d["evidence"], str) and is_int(d["target_time"])):
        fail("probe report is malformed")
    if d["result"] == "OK":
        if not (d["failure"] == "-" and is_hex_id(d["evidence"]) and d["target_time"] > 0):
            fail("an OK probe report names its evidence and no failure")
    elif d["result"] == "FAIL":
        if not (d["failure"] in FAILURE_CODES and d["evidence"] == "-"
                and d["target_time"] == 0):
            fail("a FAIL probe report names its failure and no evidence")
    else:
        fail("probe report result must be OK or FAIL")
    c = Canon("probe-report", "probe.v1")
    for k in ("node", "env"):
        c.line(k, d[k])
    c.num("round", d["round"])
    for k in ("assignment", "target", "profile", "probe_type", "challenge", "result",
              "failure", "evidence"):
        c.line(k, d[k])
    for k in ("target_time", "started_at", "rtt_ms", "issued_at"):
        c.num(k, d[k])
    return c.bytes()


def canonical_probe_receipt(d):
    ok = (is_token(d["authority"]) and is_token(d["key_id"]) and d["env"] in ENVS
          and is_hex_id(d["assignment"]) and d["receipt"] == receipt_id(d["assignment"])
          and is_pos(d["seq"]) and is_pos(d["round"]) and is_hex_id(d["prober"])
          and is_hex_id(d["target"]) and d["target"] != d["prober"]
          and is_profile(d["profile"]) and d["probe_type"] == "hello"
          and is_hex_id(d["report"]) and d["verdict"] in RECEIPT_VERDICTS
          and is_int(d["work_units"])
          and d["work_units"] == (1 if d["verdict"] == "VERIFIED" else 0)
          and is_pos(d["accepted_at"]) and is_int(d["issued_at"])
          and d["issued_at"] >= d["accepted_at"])
    if not ok:
        fail("probe receipt is malformed")
    c = Canon("probe-receipt", "probe.v1")
    for k in ("authority", "key_id", "env", "receipt"):
        c.line(k, d[k])
    c.num("seq", d["seq"])
    c.line("assignment", d["assignment"])
    c.num("round", d["round"])
    for k in ("prober", "target", "profile", "probe_type", "report", "verdict"):
        c.line(k, d[k])
    for k in ("work_units", "accepted_at", "issued_at"):
        c.num(k, d[k])
    return c.bytes()


# kind -> (plane, envelope "v" or None, signed by, canonical builder)
KINDS = {
    "directory": ("core", "relay-directory-v2", "control-plane", canonical_directory),
    "candidates": ("core", "relay-candidates-v2", "control-plane", canonical_candidates),
    "node": ("core", "relay-node-v2", "control-plane", canonical_node),
    "descriptor": ("core", None, "relay-node", canonical_descriptor),
    "hello": ("core", None, "relay-node", canonical_hello),
    "accounting": ("core", None, "relay-node", canonical_accounting),
    "probe-membership": ("probe.v1", "relay-probe-membership-v2", "node",
                         canonical_probe_membership),
    "prober": ("probe.v1", "relay-prober-v2", "control-plane", canonical_prober),
    "probers": ("probe.v1", "relay-probers-v2", "control-plane", canonical_probers),
    "probe-assignments": ("probe.v1", "relay-probe-assignments-v2", "control-plane",
                          canonical_probe_assignments),
    "probe-report": ("probe.v1", "relay-probe-report-v2", "node", canonical_probe_report),
    "probe-receipt": ("probe.v1", "relay-probe-receipt-v2", "control-plane",
                      canonical_probe_receipt),
}


def canonical(kind, record):
    return KINDS[kind][3](record)


# ---------------------------------------------------------------------------------------------
# Keys and signers.

def seed_of(label):
    return sha256(b"velmo-korvex golden seed: " + label.encode())


class Ed25519Key:
    def __init__(self, seed):
        self.seed = seed
        self.priv = ed25519.Ed25519PrivateKey.from_private_bytes(seed)
        self.pub = self.priv.public_key().public_bytes(serialization.Encoding.Raw,
                                                       serialization.PublicFormat.Raw)
        self.alg = "ed25519"
        self.node_id = "0x" + self.pub.hex()
        self.key_text = "ed25519:" + self.node_id

    def sign(self, message):
        return "0x" + self.priv.sign(message).hex()

    def describe(self):
        return {"alg": "ed25519", "key": self.key_text, "node_id": self.node_id,
                "seed": self.seed.hex()}


def ed25519_verify(pub, message, sig_text):
    if not is_sig_text(sig_text):
        return False
    try:
        ed25519.Ed25519PublicKey.from_public_bytes(pub).verify(bytes.fromhex(sig_text[2:]),
                                                               message)
        return True
    except InvalidSignature:
        return False


class Es256Key:
    def __init__(self, scalar):
        self.scalar = scalar
        self.priv = ec.derive_private_key(scalar, ec.SECP256R1())
        self.point = self.priv.public_key().public_bytes(
            serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint)
        self.alg = "es256"
        self.key_text = "es256:0x" + self.point.hex()

    def sign_der(self, message):
        return self.priv.sign(message, ec.ECDSA(hashes.SHA256(), deterministic_signing=True))

    def sign(self, message):
        r, s = decode_dss_signature(self.sign_der(message))
        return rs_text(r, s)

    def describe(self):
        return {"alg": "es256", "key": self.key_text, "private_scalar": "%064x" % self.scalar}


def rs_text(r, s):
    return "0x" + r.to_bytes(32, "big").hex() + s.to_bytes(32, "big").hex()


def es256_verify(point, message, sig_text):
    if not is_sig_text(sig_text):
        return False
    raw = bytes.fromhex(sig_text[2:])
    r, s = int.from_bytes(raw[:32], "big"), int.from_bytes(raw[32:], "big")
    if not (1 <= r < P256_N and 1 <= s < P256_N):
        return False
    pub = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), point)
    try:
        pub.verify(encode_dss_signature(r, s), message, ec.ECDSA(hashes.SHA256()))
        return True
    except InvalidSignature:
        return False


def es_scalar_of(label):
    return int.from_bytes(sha256(b"velmo-korvex golden es256: " + label.encode()),
                          "big") % (P256_N - 1) + 1


NODE = Ed25519Key(seed_of("this node"))          # the desktop node: prober, binder
OTHER_NODE = Ed25519Key(seed_of("another node"))  # a signer that is not the node
RELAY_A = Ed25519Key(seed_of("relay node a"))
RELAY_B = Ed25519Key(seed_of("relay node b"))
CP_ED = Ed25519Key(seed_of("control plane"))
CP_ES = Es256Key(es_scalar_of("control plane"))
CP_ED.key_id = "cp-2026-ed"
CP_ES.key_id = "cp-2026-es"
KEY_SET_TEXT = "%s=%s,%s=%s" % (CP_ED.key_id, CP_ED.key_text, CP_ES.key_id, CP_ES.key_text)


# ---------------------------------------------------------------------------------------------
# The key-text and key-set parsers (used to check the vectors).

def parse_public_key(text):
    if text.startswith("ed25519:"):
        if not is_hex_id(text[8:]):
            fail("ed25519 key must be 0x + 64 lowercase hex")
        return ("ed25519", bytes.fromhex(text[10:]), text)
    if text.startswith("es256:0x04"):
        h = text[8:]
        if len(h) != 130 or h != h.lower():
            fail("es256 key must be an uncompressed point 0x04 + 128 lowercase hex")
        try:
            raw = bytes.fromhex(h)
        except ValueError:
            fail("es256 key is not hex")
        try:
            ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), raw)
        except ValueError:
            fail("es256 key is not a valid P-256 point")
        return ("es256", raw, text)
    fail("key must be ed25519:0x\u2026 or es256:0x04\u2026")


def node_key(node_id):
    if not is_hex_id(node_id):
        fail("node identity must be 0x + 64 lowercase hex")
    return parse_public_key("ed25519:" + node_id)


def parse_key_set(text):
    out = {}
    for piece in text.split(","):
        piece = piece.strip()
        if not piece:
            continue
        kid, eq, ktext = piece.partition("=")
        # A blank after the "=" is refused like one before it: no space may stand next to it.
        if not eq or not is_token(kid) or ktext[:1].isspace():
            fail("key set entry must be <id>=<key>")
        if is_hex_id(ktext):
            ktext = "ed25519:" + ktext
        try:
            key = parse_public_key(ktext)
        except Fail as e:
            fail("key %s: %s" % (go_quote(kid), e))
        out[kid] = key
    if not out:
        fail("key set is empty")
    return out


def verify_key(key, message, sig_text):
    alg, raw, _ = key
    if alg == "ed25519":
        return ed25519_verify(raw, message, sig_text)
    return es256_verify(raw, message, sig_text)


def verify_envelope(kind, obj, key_set_text):
    wanted = KINDS[kind][1]
    if obj.get("v") != wanted:
        fail("not a %s envelope" % wanted)
    keys = parse_key_set(key_set_text)
    if obj.get("key_id") not in keys:
        fail(ERR_UNKNOWN_KEY)
    rec = {k: v for k, v in obj.items() if k not in ("v", "sig")}
    text = canonical(kind, rec)
    if not verify_key(keys[obj["key_id"]], text, obj.get("sig", "")):
        fail(ERR_BAD_SIG)


def verify_by_node_key(kind, obj):
    rec = {k: v for k, v in obj.items() if k != "sig"}
    text = canonical(kind, rec)
    if not verify_key(node_key(rec["node"]), text, obj.get("sig", "")):
        fail(ERR_BAD_SIG)


# ---------------------------------------------------------------------------------------------
# Record instances.

T0 = 1767225600  # 2026-01-01T00:00:00Z, the start of an hour
ENV = "staging"
AUTHORITY = "velmo-cp.staging"
PROBE_PROFILE = "desktop-refusal-probe.v1"
STORE_PROFILE = "relay-store.v1"
SOFTWARE = "velmo-desktop-node-1.0.0"
PROVIDER_VELMO = label_hex_id("provider velmo first party")
PROVIDER_B = label_hex_id("provider b")
CONFORMANCE = "relay-conformance.v2@" + label_hex_id("conformance suite v2")

RELAYS = {
    "a": dict(key=RELAY_A, provider=PROVIDER_VELMO, cls="velmo_first_party",
              endpoint="https://relay-a.staging.velmo.example",
              profiles=[PROBE_PROFILE, STORE_PROFILE], region="eu-west-1",
              residual="BACKUP_MAX_SEC=86400", software="velmo-relay-2.4.1",
              salt=label_hex16("placement salt a")),
    "b": dict(key=RELAY_B, provider=PROVIDER_B, cls="provider",
              endpoint="http://relay-b.example.net:8080/v2",
              profiles=[PROBE_PROFILE], region="-", residual="NO_BACKUP",
              software="relay-b_build.77", salt=label_hex16("placement salt b")),
}


def make_descriptor(r):
    return {"node": r["key"].node_id, "provider": r["provider"], "env": ENV,
            "endpoint": r["endpoint"], "profiles": list(r["profiles"]), "region": r["region"],
            "residual": r["residual"], "software": r["software"], "issued_at": T0 - 7200}


for _r in RELAYS.values():
    _r["descriptor"] = make_descriptor(_r)
    _r["descriptor_digest"] = digest(canonical_descriptor(_r["descriptor"]))


def dir_node(r):
    return {"node": r["key"].node_id, "provider": r["provider"], "class": r["cls"],
            "endpoint": r["endpoint"], "profiles": list(r["profiles"]), "region": r["region"],
            "residual": r["residual"], "conformance": CONFORMANCE,
            "admitted_until": T0 + 30 * 86400, "descriptor_digest": r["descriptor_digest"],
            "placement_salt": r["salt"]}


def sorted_by(items, key):
    return sorted(items, key=lambda x: bkey(x[key]))


def make_directory(key_id):
    return {"authority": AUTHORITY, "key_id": key_id, "env": ENV, "generation": 42,
            "issued_at": T0, "not_before": T0 - 60, "expires_at": T0 + 3600,
            "spaces": [{"app": "chat", "profile": STORE_PROFILE, "shard_count": 64},
                       {"app": "store", "profile": PROBE_PROFILE, "shard_count": 1},
                       {"app": "store", "profile": STORE_PROFILE, "shard_count": 4096}],
            "nodes": sorted_by([dir_node(RELAYS["a"]), dir_node(RELAYS["b"])], "node")}


CANDIDATE_1 = label_hex_id("candidate node 1")
CANDIDATE_2 = label_hex_id("candidate node 2")


def make_candidates(key_id):
    return {"authority": AUTHORITY, "key_id": key_id, "env": ENV, "issued_at": T0,
            "expires_at": T0 + 900,
            "nodes": sorted_by([
                {"node": CANDIDATE_1, "endpoint": "https://cand-1.example.org",
                 "admitted_until": T0 + 7 * 86400},
                {"node": CANDIDATE_2, "endpoint": "http://cand-2.example.org:9000/relay",
                 "admitted_until": T0 + 3 * 86400}], "node")}


def make_node_entry(key_id, r=None, candidate=False, span=300):
    r = r or RELAYS["a"]
    return {"authority": AUTHORITY, "key_id": key_id, "env": ENV, "node": r["key"].node_id,
            "provider": r["provider"], "endpoint": r["endpoint"],
            "profiles": list(r["profiles"]), "residual": r["residual"], "candidate": candidate,
            "admitted_until": T0 + 30 * 86400, "descriptor_digest": r["descriptor_digest"],
            "issued_at": T0 + 1000, "expires_at": T0 + 1000 + span}


ROUND = 1234
BEACON = label_hex_id("beacon round 1234")
ROUND_DIGEST = label_hex_id("round digest 1234")


def make_assignment(env, round_, beacon, prober, target, profile, endpoint, desc_digest):
    aid = probe_assignment_id(env, round_, beacon, prober, target, profile, "hello")
    return {"id": aid, "target": target, "profile": profile, "probe_type": "hello",
            "challenge": assignment_challenge(aid), "endpoint": endpoint,
            "descriptor_digest": desc_digest}


def relay_assignment(r):
    return make_assignment(ENV, ROUND, BEACON, NODE.node_id, r["key"].node_id, PROBE_PROFILE,
                           r["endpoint"], r["descriptor_digest"])


def make_assignments(key_id, assignments=None):
    if assignments is None:
        assignments = sorted_by([relay_assignment(RELAYS["a"]),
                                 relay_assignment(RELAYS["b"])], "id")
    return {"authority": AUTHORITY, "key_id": key_id, "env": ENV, "round": ROUND,
            "prober": NODE.node_id, "round_digest": ROUND_DIGEST, "beacon": BEACON,
            "valid_from": T0 + 1000, "expires_at": T0 + 1600, "report_until": T0 + 1900,
            "issued_at": T0 + 990, "assignments": assignments}


def many_assignments(count):
    out = []
    for i in range(count):
        target = label_hex_id("probe target %d" % i)
        out.append(make_assignment(ENV, ROUND, BEACON, NODE.node_id, target, PROBE_PROFILE,
                                   "https://relay-%03d.example.net" % i,
                                   label_hex_id("descriptor of probe target %d" % i)))
    return sorted_by(out, "id")


ASSIGN_A = relay_assignment(RELAYS["a"])
ASSIGN_B = relay_assignment(RELAYS["b"])


def make_hello():
    r = RELAYS["a"]
    return {"node": r["key"].node_id, "env": ENV, "endpoint": r["endpoint"],
            "selected": PROBE_PROFILE, "offered": list(r["profiles"]),
            "client_nonce": ASSIGN_A["challenge"], "server_time": T0 + 1001,
            "descriptor_digest": r["descriptor_digest"]}


HELLO_A = make_hello()
HELLO_EVIDENCE = digest(canonical_hello(HELLO_A))


def make_report_ok():
    return {"node": NODE.node_id, "env": ENV, "round": ROUND, "assignment": ASSIGN_A["id"],
            "target": ASSIGN_A["target"], "profile": PROBE_PROFILE, "probe_type": "hello",
            "challenge": ASSIGN_A["challenge"], "result": "OK", "failure": "-",
            "evidence": HELLO_EVIDENCE, "target_time": HELLO_A["server_time"],
            "started_at": T0 + 1000, "rtt_ms": 87, "issued_at": T0 + 1002}


def make_report_fail():
    return {"node": NODE.node_id, "env": ENV, "round": ROUND, "assignment": ASSIGN_B["id"],
            "target": ASSIGN_B["target"], "profile": PROBE_PROFILE, "probe_type": "hello",
            "challenge": ASSIGN_B["challenge"], "result": "FAIL", "failure": "timeout",
            "evidence": "-", "target_time": 0, "started_at": T0 + 1000, "rtt_ms": 600000,
            "issued_at": T0 + 1601}


REPORT_OK = make_report_ok()
REPORT_FAIL = make_report_fail()


def make_receipt(key_id, report=None, verdict="VERIFIED", seq=1):
    report = report or REPORT_OK
    return {"authority": AUTHORITY, "key_id": key_id, "env": ENV,
            "receipt": receipt_id(report["assignment"]), "seq": seq,
            "assignment": report["assignment"], "round": report["round"],
            "prober": report["node"], "target": report["target"],
            "profile": report["profile"], "probe_type": report["probe_type"],
            "report": digest(canonical_probe_report(report)), "verdict": verdict,
            "work_units": 1 if verdict == "VERIFIED" else 0,
            "accepted_at": report["issued_at"] + 1, "issued_at": report["issued_at"] + 1}


def make_membership(action="join", ts=T0 + 5):
    return {"node": NODE.node_id, "env": ENV, "action": action, "software": SOFTWARE,
            "ts": ts, "nonce": label_hex16("membership nonce " + action)}


def make_prober(key_id, state="ADMITTED"):
    d = {"authority": AUTHORITY, "key_id": key_id, "env": ENV, "node": NODE.node_id,
         "state": state, "reason": "-", "admitted_until": T0 + 7 * 86400,
         "renew_after": T0 + 6 * 86400, "generation": 7, "issued_at": T0 + 10,
         "expires_at": T0 + 310}
    if state not in ("ADMITTED", "PAUSED"):
        d["admitted_until"] = 0
        d["renew_after"] = 0
    return d


def make_probers(key_id, probers=None):
    if probers is None:
        probers = sorted_by([{"node": NODE.node_id, "admitted_until": T0 + 7 * 86400},
                             {"node": OTHER_NODE.node_id, "admitted_until": T0 + 2 * 86400}],
                            "node")
    return {"authority": AUTHORITY, "key_id": key_id, "env": ENV, "generation": 9,
            "issued_at": T0 + 20, "expires_at": T0 + 320, "probers": probers}


ACCOUNTING_ROWS = sorted([
    "chat:relay-store.v1:-:lifetime:bytes_served:123456789",
    "chat:relay-store.v1:0:current:deliveries:3",
    "chat:relay-store.v1:0:today:bytes_admitted:4096",
    "chat:relay-store.v1:17:30d:readers_completed:12",
    "store:relay-store.v1:-:7d:deliveries_acked:17",
    "store:relay-store.v1:4095:current:chunks:1",
], key=bkey)


def make_accounting(rows=None, issued_at=T0 + 65):
    return {"node": RELAY_A.node_id, "env": ENV, "hour": T0, "since": T0 - 30 * 86400,
            "issued_at": issued_at, "rows": list(ACCOUNTING_ROWS if rows is None else rows)}


def with_(base, **changes):
    d = copy.deepcopy(base)
    for k, v in changes.items():
        d[k] = v
    return d


def envelope_json(kind, record, sig=None):
    v = KINDS[kind][1]
    out = {}
    if v:
        out["v"] = v
    out.update(copy.deepcopy(record))
    if sig is not None:
        out["sig"] = sig
    return out


def signed_entry(name, kind, record, signer, note=None):
    plane, v, role, _ = KINDS[kind]
    text = canonical(kind, record)
    sig = signer.sign(text)
    obj = envelope_json(kind, record, sig)
    entry = {"name": name, "kind": kind, "plane": plane, "envelope": v, "signer": role,
             "json": obj, "json_text": wire_json(obj), "canonical": text.decode("ascii"),
             "digest": digest(text), "signature": dict(signer.describe(), sig=sig)}
    if role == "control-plane":
        entry["signature"]["key_id"] = signer.key_id
        entry["key_set"] = KEY_SET_TEXT
        assert record["key_id"] == signer.key_id
        verify_envelope(kind, obj, KEY_SET_TEXT)
    else:
        assert record["node"] == signer.node_id, name
        verify_by_node_key(kind, obj)
    assert not text.endswith(b"\n") and b"\r" not in text
    if note:
        entry["note"] = note
    return entry


def control_plane_pair(name, kind, make, note=None):
    """The same record signed once under each control-plane key (key_id names the key)."""
    return [signed_entry(name, kind, make(CP_ED.key_id), CP_ED, note),
            signed_entry(name + "-es256", kind, make(CP_ES.key_id), CP_ES, note)]


def invalid_entry(name, kind, record, expected, note=None):
    got = expect_fail(canonical, kind, record)
    assert got == expected, "%s: got %r, want %r" % (name, got, expected)
    plane, v, role, _ = KINDS[kind]
    obj = envelope_json(kind, record)
    entry = {"name": name, "kind": kind, "plane": plane, "envelope": v, "signer": role,
             "json": obj, "expect_error": expected}
    if note:
        entry["note"] = note
    return entry


def build_records():
    K = CP_ED.key_id
    recs = []
    # Directory and candidate list.
    recs += control_plane_pair("directory", "directory", make_directory)
    recs += control_plane_pair(
        "directory-empty", "directory",
        lambda k: with_(make_directory(k), spaces=[], nodes=[]),
        "no spaces and no nodes: the text ends with the expires_at line")
    recs.append(signed_entry(
        "directory-shard-counts", "directory",
        with_(make_directory(K), spaces=[
            {"app": "a", "profile": STORE_PROFILE, "shard_count": 4096},
            {"app": "b", "profile": STORE_PROFILE, "shard_count": 8192},
            {"app": "c", "profile": STORE_PROFILE, "shard_count": 16777216}]), CP_ED,
        "shard counts 4096, 8192 and 16777216 are valid"))
    recs += control_plane_pair("candidates", "candidates", make_candidates)
    recs.append(signed_entry("candidates-empty", "candidates",
                             with_(make_candidates(K), nodes=[]), CP_ED))
    # Node entry, descriptor, hello.
    recs += control_plane_pair("node-entry", "node", make_node_entry,
                               "valid for exactly 300 seconds")
    recs.append(signed_entry("node-entry-candidate", "node",
                             make_node_entry(K, RELAYS["b"], candidate=True, span=120), CP_ED,
                             "candidate true writes \"candidate: true\""))
    recs.append(signed_entry("descriptor-a", "descriptor", RELAYS["a"]["descriptor"], RELAY_A))
    recs.append(signed_entry("descriptor-b", "descriptor", RELAYS["b"]["descriptor"], RELAY_B,
                             "region \"-\""))
    recs.append(signed_entry("hello", "hello", HELLO_A, RELAY_A,
                             "client_nonce is the challenge of the assignment it answers"))
    recs.append(signed_entry(
        "hello-offered-bang", "hello",
        with_(HELLO_A, offered=["a b", PROBE_PROFILE]), RELAY_A,
        "an offered element with a blank turns the line into \"offered: !\""))
    # Accounting.
    recs.append(signed_entry("accounting", "accounting", make_accounting(), RELAY_A))
    recs.append(signed_entry("accounting-no-rows", "accounting",
                             make_accounting(rows=[], issued_at=T0), RELAY_A,
                             "no rows writes \"rows: -\"; issued_at equal to hour"))
    recs.append(signed_entry("accounting-since-equals-hour", "accounting",
                             with_(make_accounting(), since=T0, issued_at=T0 + 3599), RELAY_A))
    # Probe-role records.
    recs.append(signed_entry("probe-membership-join", "probe-membership", make_membership(),
                             NODE))
    recs.append(signed_entry("probe-membership-leave", "probe-membership",
                             make_membership("leave", T0 + 86400), NODE))
    recs.append(signed_entry("probe-membership-max-ts", "probe-membership",
                             make_membership("renew", MAX_NUM), NODE,
                             "2^53-1 is written in full"))
    recs += control_plane_pair("prober-admitted", "prober", make_prober,
                               "expires_at is exactly issued_at + 300")
    recs.append(signed_entry("prober-left", "prober",
                             with_(make_prober(K, "LEFT"), reason="operator_request"), CP_ED,
                             "LEFT with admitted_until 0 and renew_after 0"))
    recs.append(signed_entry("prober-paused", "prober",
                             with_(make_prober(K, "PAUSED"), renew_after=T0 + 7 * 86400), CP_ED,
                             "renew_after equal to admitted_until"))
    recs += control_plane_pair("probers", "probers", make_probers)
    recs.append(signed_entry("probers-empty", "probers", make_probers(K, []), CP_ED,
                             "no probers: the text ends with the expires_at line"))
    recs += control_plane_pair("probe-assignments", "probe-assignments", make_assignments)
    recs.append(signed_entry(
        "probe-assignments-256", "probe-assignments",
        with_(make_assignments(K, many_assignments(256)), report_until=T0 + 1600), CP_ED,
        "256 assignments (the most allowed); report_until equal to expires_at"))
    recs.append(signed_entry("probe-report-ok", "probe-report", REPORT_OK, NODE,
                             "evidence is the digest of the hello entry"))
    recs.append(signed_entry("probe-report-fail", "probe-report", REPORT_FAIL, NODE,
                             "rtt_ms 600000 is the largest allowed"))
    recs += control_plane_pair("probe-receipt", "probe-receipt", make_receipt,
                               "report is the digest of probe-report-ok")
    recs.append(signed_entry(
        "probe-receipt-negative", "probe-receipt",
        make_receipt(K, REPORT_FAIL, "NEGATIVE_UNCORROBORATED", seq=2), CP_ED))

    # Records that must fail their canonical text.
    bad = []
    D = make_directory(K)
    node0 = D["nodes"][0]

    def dnode(**ch):
        return with_(D, nodes=[with_(node0, **ch)])

    def dspace(shard):
        return with_(D, spaces=[{"app": "store", "profile": STORE_PROFILE,
                                 "shard_count": shard}])
    for shard in (4097, 6000, 33554432, 0):
        bad.append(invalid_entry("directory-shard-%d" % shard, "directory", dspace(shard),
                                 "directory space is malformed"))
    same = {"app": "store", "profile": STORE_PROFILE, "shard_count": 8}
    bad.append(invalid_entry("directory-spaces-duplicate", "directory",
                             with_(D, spaces=[same, same]),
                             "directory spaces must be sorted and unique"))
    bad.append(invalid_entry("directory-spaces-unsorted", "directory",
                             with_(D, spaces=list(reversed(D["spaces"]))),
                             "directory spaces must be sorted and unique"))
    bad.append(invalid_entry("directory-nodes-unsorted", "directory",
                             with_(D, nodes=list(reversed(D["nodes"]))),
                             "directory nodes must be sorted and unique"))
    bad.append(invalid_entry("directory-node-class", "directory",
                             dnode(**{"class": "community_provider"}),
                             "directory node class is unknown"))
    bad.append(invalid_entry("directory-node-no-profiles", "directory", dnode(profiles=[]),
                             "directory node profiles must be a non-empty sorted set"))
    bad.append(invalid_entry("directory-node-profile-pattern", "directory",
                             dnode(profiles=["Relay-store.v1"]),
                             "directory node profile is malformed"))
    bad.append(invalid_entry("directory-node-region", "directory", dnode(region="eu west"),
                             "directory node region is malformed"))
    bad.append(invalid_entry("directory-node-admitted-until", "directory",
                             dnode(admitted_until=0),
                             "directory node admission window is malformed"))
    bad.append(invalid_entry("directory-node-salt", "directory",
                             dnode(placement_salt=label_hex_id("too long salt")),
                             "directory node identifiers are malformed"))
    dig = label_hex_id("conformance suite v2")
    for nm, conf in (("no-at", "relay-conformance.v2"),
                     ("upper-digest", "relay-conformance.v2@" + dig.upper().replace("0X", "0x")),
                     ("second-at", "relay-conformance.v2@" + dig + "@x")):
        bad.append(invalid_entry("directory-node-conformance-" + nm, "directory",
                                 dnode(conformance=conf),
                                 "directory node conformance must be <suite>@<digest>"))
    for nm, res, err in (
            ("zero", "BACKUP_MAX_SEC=0", "residual seconds malformed"),
            ("leading-zero", "BACKUP_MAX_SEC=0600", "residual seconds malformed"),
            ("empty-number", "BACKUP_MAX_SEC=", "residual seconds malformed"),
            ("no-equals", "BACKUP_MAX_SEC",
             "residual policy must be NO_BACKUP or BACKUP_MAX_SEC=<n>"),
            ("lowercase", "no_backup",
             "residual policy must be NO_BACKUP or BACKUP_MAX_SEC=<n>")):
        bad.append(invalid_entry("directory-node-residual-" + nm, "directory",
                                 dnode(residual=res), err))
    bad.append(invalid_entry(
        "directory-node-endpoint-non-ascii", "directory",
        dnode(endpoint="https://relay-a.staging.velmo.example/caf\u00e9"), ERR_FORBIDDEN,
        "the endpoint rule allows characters from U+0080 up; the canonical text does not"))
    bad.append(invalid_entry("directory-expires-equals-not-before", "directory",
                             with_(D, expires_at=D["not_before"]),
                             "directory header is malformed"))
    bad.append(invalid_entry("directory-issued-at-2p53", "directory",
                             with_(D, issued_at=2**53), ERR_FORBIDDEN,
                             "passes \"above 0\" but not the number rule"))
    bad.append(invalid_entry("directory-expires-2p53", "directory",
                             with_(D, expires_at=2**53), "directory header is malformed"))
    C = make_candidates(K)
    bad.append(invalid_entry("candidates-expires-equals-issued", "candidates",
                             with_(C, expires_at=C["issued_at"]),
                             "candidate list header is malformed"))
    bad.append(invalid_entry("candidates-entry-endpoint-slash", "candidates",
                             with_(C, nodes=[with_(C["nodes"][0],
                                                   endpoint="https://cand-1.example.org/")]),
                             "candidate entry is malformed"))
    bad.append(invalid_entry("candidates-duplicate", "candidates",
                             with_(C, nodes=[C["nodes"][0], C["nodes"][0]]),
                             "candidates must be sorted and unique"))
    N = make_node_entry(K)
    bad.append(invalid_entry("node-entry-301-seconds", "node",
                             with_(N, expires_at=N["issued_at"] + 301),
                             "node entry is malformed"))
    bad.append(invalid_entry("node-entry-unsorted-profiles", "node",
                             with_(N, profiles=[STORE_PROFILE, PROBE_PROFILE]),
                             "node entry profiles must be a non-empty sorted set"))
    bad.append(invalid_entry("node-entry-unsorted-profiles-bad-header", "node",
                             with_(N, profiles=[STORE_PROFILE, PROBE_PROFILE], env="test"),
                             "node entry is malformed",
                             "the general rules are checked before the profile list"))
    bad.append(invalid_entry("node-entry-profile-pattern", "node",
                             with_(N, profiles=["relay_store.v1"]),
                             "node entry profile is malformed"))
    bad.append(invalid_entry("node-entry-residual", "node", with_(N, residual="BACKUP"),
                             "residual policy must be NO_BACKUP or BACKUP_MAX_SEC=<n>"))
    DA = RELAYS["a"]["descriptor"]
    bad.append(invalid_entry("descriptor-software-blank", "descriptor",
                             with_(DA, software="velmo relay"), "descriptor is malformed"))
    bad.append(invalid_entry("descriptor-unsorted-profiles", "descriptor",
                             with_(DA, profiles=[STORE_PROFILE, PROBE_PROFILE]),
                             "descriptor is malformed",
                             "the profile list rules belong to the general rules here"))
    bad.append(invalid_entry("descriptor-profile-pattern", "descriptor",
                             with_(DA, profiles=["relay-store.v0"]),
                             "descriptor profile is malformed"))
    bad.append(invalid_entry("descriptor-residual", "descriptor",
                             with_(DA, residual="BACKUP_MAX_SEC=-5"),
                             "residual seconds malformed"))
    bad.append(invalid_entry("hello-selected-not-offered", "hello",
                             with_(HELLO_A, offered=[STORE_PROFILE]),
                             "hello selected a profile it does not offer"))
    bad.append(invalid_entry("hello-offered-empty", "hello", with_(HELLO_A, offered=[]),
                             "hello is malformed"))
    bad.append(invalid_entry("hello-offered-tab", "hello",
                             with_(HELLO_A, offered=[PROBE_PROFILE, "z\tz"]), ERR_FORBIDDEN,
                             "a tab in a text value"))
    bad.append(invalid_entry("hello-offered-line-feed", "hello",
                             with_(HELLO_A, offered=[PROBE_PROFILE, "z\nz"]), ERR_FORBIDDEN,
                             "a line feed in a text value"))
    bad.append(invalid_entry("hello-offered-non-ascii", "hello",
                             with_(HELLO_A, offered=[PROBE_PROFILE, "z\u00e9"]),
                             ERR_FORBIDDEN, "a letter outside ASCII in a text value"))
    A = make_accounting()
    for nm, ch, err in (
            ("issued-at-end-of-hour", {"issued_at": T0 + 3600},
             "accounting summary is malformed"),
            ("issued-before-hour", {"issued_at": T0 - 1}, "accounting summary is malformed"),
            ("hour-not-multiple", {"hour": T0 + 60, "issued_at": T0 + 65},
             "accounting summary is malformed"),
            ("since-after-hour", {"since": T0 + 3600}, "accounting summary is malformed"),
            ("rows-unsorted", {"rows": list(reversed(ACCOUNTING_ROWS))},
             "accounting rows must be sorted and unique"),
            ("rows-duplicate", {"rows": [ACCOUNTING_ROWS[0], ACCOUNTING_ROWS[0]]},
             "accounting rows must be sorted and unique"),
            ("row-lifetime-shard", {"rows": ["app:store.v1:3:lifetime:bytes_served:5"]},
             "lifetime accounting is per space, never per shard"),
            ("row-value-zero", {"rows": ["app:store.v1:-:lifetime:bytes_served:0"]},
             "accounting row value must be a positive canonical integer")):
        bad.append(invalid_entry("accounting-" + nm, "accounting", with_(A, **ch), err))
    M = make_membership()
    bad.append(invalid_entry("probe-membership-ts-2p53", "probe-membership",
                             with_(M, ts=2**53), ERR_FORBIDDEN))
    bad.append(invalid_entry("probe-membership-ts-negative", "probe-membership",
                             with_(M, ts=-1), "probe membership request is malformed"))
    bad.append(invalid_entry("probe-membership-action", "probe-membership",
                             with_(M, action="JOIN"), "probe membership request is malformed"))
    bad.append(invalid_entry("probe-membership-nonce", "probe-membership",
                             with_(M, nonce=M["nonce"][:-1]),
                             "probe membership request is malformed"))
    P = make_prober(K)
    bad.append(invalid_entry("prober-renew-after-admitted", "prober",
                             with_(P, renew_after=P["admitted_until"] + 1),
                             "prober entry is malformed"))
    bad.append(invalid_entry("prober-pending-admitted-until", "prober",
                             with_(make_prober(K, "PENDING"), admitted_until=T0),
                             "prober entry is malformed"))
    bad.append(invalid_entry("prober-left-negative", "prober",
                             with_(make_prober(K, "LEFT"), admitted_until=-1), ERR_FORBIDDEN,
                             "a negative value outside ADMITTED and PAUSED fails the number "
                             "rule, not the state rule"))
    bad.append(invalid_entry("prober-301-seconds", "prober",
                             with_(P, expires_at=P["issued_at"] + 301),
                             "prober entry is malformed"))
    PS = make_probers(K)
    bad.append(invalid_entry("probers-301-seconds", "probers",
                             with_(PS, expires_at=PS["issued_at"] + 301),
                             "prober set header is malformed"))
    bad.append(invalid_entry("probers-duplicate", "probers",
                             with_(PS, probers=[PS["probers"][0], PS["probers"][0]]),
                             "probers must be sorted and unique"))
    bad.append(invalid_entry("probers-line-admitted-zero", "probers",
                             with_(PS, probers=[with_(PS["probers"][0], admitted_until=0)]),
                             "prober line is malformed"))
    AS = make_assignments(K)
    a0 = AS["assignments"][0]
    bad.append(invalid_entry("probe-assignments-257", "probe-assignments",
                             with_(AS, assignments=many_assignments(257)),
                             "probe assignment set header is malformed"))
    bad.append(invalid_entry("probe-assignments-report-until-early", "probe-assignments",
                             with_(AS, report_until=AS["expires_at"] - 1),
                             "probe assignment set header is malformed"))
    bad.append(invalid_entry("probe-assignments-unsorted", "probe-assignments",
                             with_(AS, assignments=list(reversed(AS["assignments"]))),
                             "assignments must be sorted by id and unique"))
    self_a = make_assignment(ENV, ROUND, BEACON, NODE.node_id, NODE.node_id, PROBE_PROFILE,
                             "https://self.example.net", label_hex_id("self descriptor"))
    bad.append(invalid_entry("probe-assignments-own-prober", "probe-assignments",
                             with_(AS, assignments=[self_a]),
                             "an assignment never names its own prober as target"))
    bad.append(invalid_entry("probe-assignments-id-not-derived", "probe-assignments",
                             with_(AS, assignments=[with_(a0, profile=STORE_PROFILE)]),
                             "an assignment id does not derive from the round, the prober "
                             "and its unit"))
    bad.append(invalid_entry(
        "probe-assignments-full-challenge", "probe-assignments",
        with_(AS, assignments=[with_(a0, challenge=domain_hash(
            PROBE_DOMAIN + "challenge", [a0["id"]]))]),
        "probe assignment is malformed", "the challenge is only the first 34 characters"))
    bad.append(invalid_entry("probe-assignments-endpoint-query", "probe-assignments",
                             with_(AS, assignments=[with_(a0, endpoint=a0["endpoint"] +
                                                          "?x=1")]),
                             "probe assignment is malformed"))
    R = REPORT_OK
    bad.append(invalid_entry("probe-report-rtt-600001", "probe-report",
                             with_(R, rtt_ms=600001), "probe report is malformed"))
    bad.append(invalid_entry("probe-report-rtt-negative", "probe-report",
                             with_(R, rtt_ms=-1), "probe report is malformed"))
    bad.append(invalid_entry("probe-report-ok-target-time-zero", "probe-report",
                             with_(R, target_time=0),
                             "an OK probe report names its evidence and no failure"))
    bad.append(invalid_entry("probe-report-fail-dns", "probe-report",
                             with_(REPORT_FAIL, failure="dns"),
                             "a FAIL probe report names its failure and no evidence"))
    bad.append(invalid_entry("probe-report-result-lowercase", "probe-report",
                             with_(R, result="ok"), "probe report result must be OK or FAIL"))
    RC = make_receipt(K)
    bad.append(invalid_entry("probe-receipt-voided-one-unit", "probe-receipt",
                             with_(RC, verdict="NEGATIVE_VOIDED"), "probe receipt is malformed"))
    bad.append(invalid_entry("probe-receipt-verified-two-units", "probe-receipt",
                             with_(RC, work_units=2), "probe receipt is malformed"))
    bad.append(invalid_entry("probe-receipt-wrong-id", "probe-receipt",
                             with_(RC, receipt=label_hex_id("not derived")),
                             "probe receipt is malformed"))
    bad.append(invalid_entry("probe-receipt-issued-before-accepted", "probe-receipt",
                             with_(RC, issued_at=RC["accepted_at"] - 1),
                             "probe receipt is malformed"))
    bad.append(invalid_entry("probe-receipt-target-is-prober", "probe-receipt",
                             with_(RC, target=RC["prober"]), "probe receipt is malformed"))
    return recs + bad


def build_verify_cases(records):
    by_name = {r["name"]: r for r in records}
    cases = []

    def add(name, kind, check, obj, expected, note=None):
        fn = (lambda: verify_envelope(kind, obj, KEY_SET_TEXT)) if check == "envelope" else (
            lambda: verify_by_node_key(kind, obj))
        try:
            fn()
            got = None
        except Fail as e:
            got = str(e)
        assert got == expected, "%s: got %r want %r" % (name, got, expected)
        c = {"name": name, "kind": kind, "check": check, "json": obj, "expect_error": expected}
        if check == "envelope":
            c["key_set"] = KEY_SET_TEXT
        if note:
            c["note"] = note
        cases.append(c)

    d = by_name["directory"]["json"]
    add("directory-valid", "directory", "envelope", d, None)
    add("directory-wrong-v", "directory", "envelope",
        with_(d, v="relay-candidates-v2", key_id="cp-retired"),
        "not a relay-directory-v2 envelope", "the name is checked before the key id")
    add("directory-unknown-key-malformed", "directory", "envelope",
        with_(d, key_id="cp-retired", generation=0), ERR_UNKNOWN_KEY,
        "the key id is looked up before the record is validated")
    add("directory-malformed-known-key", "directory", "envelope",
        with_(d, generation=0), "directory header is malformed")
    flipped = d["sig"][:-1] + ("0" if d["sig"][-1] != "0" else "1")
    add("directory-bad-signature", "directory", "envelope", with_(d, sig=flipped), ERR_BAD_SIG)
    add("directory-changed-field", "directory", "envelope", with_(d, generation=43),
        ERR_BAD_SIG)
    add("directory-signed-under-other-key-id", "directory", "envelope",
        with_(d, key_id=CP_ES.key_id), ERR_BAD_SIG,
        "the Ed25519 signature checked with the es256 key the key_id now names")
    add("directory-signature-upper-case", "directory", "envelope",
        with_(d, sig="0x" + d["sig"][2:].upper()), ERR_BAD_SIG)
    c = by_name["candidates-es256"]["json"]
    add("candidates-es256-valid", "candidates", "envelope", c, None)
    add("candidates-wrong-v", "candidates", "envelope", with_(c, v="relay-directory-v2"),
        "not a relay-candidates-v2 envelope")
    n = by_name["node-entry"]["json"]
    add("node-entry-valid", "node", "envelope", n, None)
    add("node-entry-wrong-v", "node", "envelope", with_(n, v="relay-node-v1"),
        "not a relay-node-v2 envelope")
    rc = by_name["probe-receipt-es256"]["json"]
    add("probe-receipt-es256-valid", "probe-receipt", "envelope", rc, None)
    raw = bytes.fromhex(rc["sig"][2:])
    s = int.from_bytes(raw[32:], "big")
    r = int.from_bytes(raw[:32], "big")
    add("probe-receipt-es256-high-s-twin", "probe-receipt", "envelope",
        with_(rc, sig=rs_text(r, P256_N - s)), None, "s replaced by n-s still verifies")
    add("probe-receipt-es256-r-zero", "probe-receipt", "envelope",
        with_(rc, sig=rs_text(0, s)), ERR_BAD_SIG)
    for nm in ("prober-admitted", "probers", "probe-assignments"):
        o = by_name[nm]["json"]
        add(nm + "-wrong-v", by_name[nm]["kind"], "envelope", with_(o, v="relay-node-v2"),
            "not a %s envelope" % o["v"])
    add("descriptor-valid", "descriptor", "node_key", by_name["descriptor-a"]["json"], None)
    add("descriptor-signed-by-other-relay", "descriptor", "node_key",
        with_(by_name["descriptor-a"]["json"], sig=by_name["descriptor-b"]["json"]["sig"]),
        ERR_BAD_SIG)
    h = by_name["hello"]["json"]
    add("hello-valid", "hello", "node_key", h, None)
    add("hello-changed-nonce", "hello", "node_key",
        with_(h, client_nonce=label_hex16("other nonce")), ERR_BAD_SIG)
    add("hello-signature-126-digits", "hello", "node_key", with_(h, sig=h["sig"][:-2]),
        ERR_BAD_SIG)
    add("accounting-valid", "accounting", "node_key", by_name["accounting"]["json"], None)
    return cases


def sign_probe(kind, record, signer):
    wanted = "probe membership: the signer is not the node" if kind == "probe-membership" \
        else "probe report: the signer is not the prober"
    if signer.node_id != record["node"]:
        fail(wanted)
    sig = signer.sign(canonical(kind, record))
    return envelope_json(kind, record, sig)


def build_sign_cases():
    cases = []
    for kind, rec in (("probe-membership", make_membership()), ("probe-report", REPORT_OK)):
        env = sign_probe(kind, rec, NODE)
        cases.append({"name": kind + "-by-node", "kind": kind, "record": rec,
                      "signer_seed": NODE.seed.hex(), "expect_json_text": wire_json(env),
                      "expect_error": None})
        err = expect_fail(sign_probe, kind, rec, OTHER_NODE)
        cases.append({"name": kind + "-by-other-node", "kind": kind, "record": rec,
                      "signer_seed": OTHER_NODE.seed.hex(), "expect_error": err})
    bad = with_(make_membership(), ts=0)
    cases.append({"name": "probe-membership-malformed", "kind": "probe-membership",
                  "record": bad, "signer_seed": NODE.seed.hex(),
                  "expect_error": expect_fail(sign_probe, "probe-membership", bad, NODE)})
    return cases


def build_worked_examples():
    m = make_membership()
    lines = ["velmo-korvex relay-probe-membership-v2",
             "domain: velmo.relay.v2/probe.v1/probe-membership",
             "node: " + m["node"], "env: staging", "action: join", "software: " + m["software"],
             "ts: " + str(m["ts"]), "nonce: " + m["nonce"]]
    text = "\n".join(lines)
    assert canonical_probe_membership(m) == text.encode("ascii")
    return [{"name": "probe-membership-eight-lines", "kind": "probe-membership",
             "record": m, "lines": lines, "canonical": text}]


def build_builder_cases():
    canon_cases = []

    def add_canon(name, ops, expected=None, error=None):
        c = Canon("directory", "core")
        for op in ops:
            getattr(c, op["op"])(op["key"], op["value"])
        try:
            got, got_err = c.bytes().decode(), None
        except Fail as e:
            got, got_err = None, str(e)
        assert (got, got_err) == (expected, error), (name, got, got_err)
        e = {"name": name, "kind": "directory", "plane": "core", "ops": ops}
        if error:
            e["expect_error"] = error
        else:
            e["expect"] = expected
        canon_cases.append(e)

    head = "velmo-korvex relay-directory-v2\ndomain: velmo.relay.v2/core/directory"

    def op(o, k, v):
        return {"op": o, "key": k, "value": v}
    add_canon("header-only", [], head)
    add_canon("text-with-space", [op("line", "a", "hello world ~")],
              head + "\na: hello world ~")
    for nm, v in (("non-ascii", "caf\u00e9"), ("tab", "a\tb"), ("line-feed", "a\n"),
                  ("carriage-return", "a\rb"), ("del", "a\x7f"), ("empty", "")):
        add_canon("text-" + nm, [op("line", "a", v)], error=ERR_FORBIDDEN)
    add_canon("num-zero", [op("num", "n", 0)], head + "\nn: 0")
    add_canon("num-max", [op("num", "n", MAX_NUM)], head + "\nn: 9007199254740991")
    add_canon("num-2p53", [op("num", "n", 2**53)], error=ERR_FORBIDDEN)
    add_canon("num-negative", [op("num", "n", -1)], error=ERR_FORBIDDEN)
    add_canon("set-sorted-dedup", [op("set", "s", ["b", "a", "b"])], head + "\ns: a,b")
    add_canon("set-empty", [op("set", "s", [])], head + "\ns: -")
    add_canon("set-blank-element", [op("set", "s", ["a", "b c"])], head + "\ns: !")
    add_canon("set-dash-element", [op("set", "s", ["-"])], head + "\ns: !")
    add_canon("seq-order-kept", [op("seq", "q", ["b", "a"])], head + "\nq: b,a")
    add_canon("seq-empty-last", [op("line", "a", "x"), op("seq", "q", [])],
              head + "\na: x\nq: -")
    add_canon("seq-comma-element", [op("seq", "q", ["a,b"])], error=ERR_FORBIDDEN)
    add_canon("seq-dash-element", [op("seq", "q", ["a", "-"])], error=ERR_FORBIDDEN)
    add_canon("seq-blank-element", [op("seq", "q", ["a b"])], error=ERR_FORBIDDEN)
    add_canon("seq-empty-element", [op("seq", "q", [""])], error=ERR_FORBIDDEN)
    add_canon("error-sticks", [op("line", "a", "x"), op("line", "b", "\u00e9"),
                               op("line", "c", "y")], error=ERR_FORBIDDEN)

    join_cases = []
    for inp, want in ((["b", "a", "b"], "a,b"), ([], "-"), (["a", "b c"], "!"), (["-"], "!"),
                      (["a", ""], "!"), (["a,b"], "!"), (["B", "a", "_"], "B,_,a"),
                      (["z"], "z")):
        assert join_set(inp) == want
        join_cases.append({"input": inp, "expect": want})

    wire_cases = []
    for text in ("0", "7", "9007199254740991", "9007199254740992", "9999999999999999",
                 "99999999999999999", "0123", "00", "+1", "-1", " 1", "1 ", "1e3", "", "1\n",
                 "\u0661"):
        try:
            wire_cases.append({"text": text, "expect": parse_wire_int(text)})
        except Fail as e:
            wire_cases.append({"text": text, "expect_error": str(e)})
    assert wire_cases[3]["expect_error"] == "integer out of range"
    assert wire_cases[6]["expect_error"] == "not a canonical non-negative integer"

    long_ok = "https://relay.example.net/" + "a" * (256 - 26)
    assert len(long_ok) == 256
    ep_cases = []
    for text, want in (
            ("https://relay.example.net", True),
            ("http://relay.example.net:8080/v2", True),
            ("HTTPS://relay.example.net", True),
            ("https://relay.example.net/a/b", True),
            ("https://127.0.0.1:8443", True),
            ("https://[::1]:8443/relay", True),
            ("https://relay.example.net/caf\u00e9", True),
            (long_ok, True),
            (long_ok + "a", False),
            ("https://relay.example.net/", False),
            ("http://relay.example.net:8080/v2/", False),
            ("https://relay.example.net?x=1", False),
            ("https://relay.example.net#frag", False),
            ("https://user@relay.example.net", False),
            ("https://@relay.example.net", False),
            ("https://relay.example.net/a,b", False),
            ("https://relay.example.net/a b", False),
            ("https://relay.example.net/a\tb", False),
            ("ftp://relay.example.net", False),
            ("https://", False),
            ("https:relay.example.net", False),
            ("relay.example.net", False),
            ("", False)):
        assert is_endpoint(text) == want, text
        ep_cases.append({"text": text, "expect": want})

    residual_cases = []
    for text in ("NO_BACKUP", "BACKUP_MAX_SEC=1", "BACKUP_MAX_SEC=86400",
                 "BACKUP_MAX_SEC=9007199254740991", "BACKUP_MAX_SEC=0", "BACKUP_MAX_SEC=007",
                 "BACKUP_MAX_SEC=", "BACKUP_MAX_SEC=9007199254740992", "BACKUP_MAX_SEC",
                 "no_backup", "NO_BACKUP ", ""):
        try:
            residual_cases.append({"text": text, "expect": residual_seconds(text)})
        except Fail as e:
            residual_cases.append({"text": text, "expect_error": str(e)})

    row_cases = []
    for row, want_err in (
            ("app:store.v1:-:lifetime:bytes_served:5", None),
            ("app:store.v1:3:lifetime:bytes_served:5",
             "lifetime accounting is per space, never per shard"),
            ("app:store.v1:-:lifetime:bytes_served:0",
             "accounting row value must be a positive canonical integer"),
            ("app:store.v1:4095:current:chunks:1", None),
            ("app:store.v1:0:current:chunks:9007199254740991", None),
            ("app:store.v1:4096:current:chunks:1", "accounting row shard is malformed"),
            ("app:store.v1:01:current:chunks:1", "accounting row shard is malformed"),
            ("app:store.v1:-:current:bytes_served:1",
             "accounting row names an unknown metric for its window"),
            ("app:store.v1:-:week:bytes_served:1", "accounting row names an unknown window"),
            ("app:store.v1:-:week:chunks:1",
             "accounting row names an unknown metric for its window"),
            ("app:store.v1:-:today:chunks_served:1", None),
            ("app:store.v1:-:today:chunks_served:01",
             "accounting row value must be a positive canonical integer"),
            ("app:store.v1:-:today:chunks_served:1:x", "accounting row must have six fields"),
            ("app:store.v1:-:today:chunks_served", "accounting row must have six fields"),
            ("App:store.v1:-:today:chunks_served:1", "accounting row names a malformed space"),
            ("app:store:-:today:chunks_served:1", "accounting row names a malformed space")):
        try:
            got = parse_accounting_row(row)
            assert want_err is None, row
            row_cases.append({"row": row, "expect": got})
        except Fail as e:
            assert str(e) == want_err, (row, str(e))
            row_cases.append({"row": row, "expect_error": want_err})

    return {"canon": canon_cases, "join_set": join_cases, "parse_wire_int": wire_cases,
            "is_endpoint": ep_cases, "residual_seconds": residual_cases,
            "accounting_rows": row_cases}


def build_records_file():
    records = build_records()
    kinds_seen = {r["kind"] for r in records if "expect_error" not in r}
    assert kinds_seen == set(KINDS), set(KINDS) - kinds_seen
    signers = {
        "node": NODE.describe(), "other_node": OTHER_NODE.describe(),
        "relay_a": RELAY_A.describe(), "relay_b": RELAY_B.describe(),
        "control_plane_ed25519": dict(CP_ED.describe(), key_id=CP_ED.key_id),
        "control_plane_es256": dict(CP_ES.describe(), key_id=CP_ES.key_id),
    }
    return {"signers": signers, "key_set": KEY_SET_TEXT, "records": records,
            "verify_cases": build_verify_cases(records), "sign_cases": build_sign_cases(),
            "worked_examples": build_worked_examples(), "builder": build_builder_cases()}


# ---------------------------------------------------------------------------------------------
# derived.json

def build_derived_file():
    cases = []

    def add(name, domain, parts, expected=None):
        pre = domain + "".join("\n" + p for p in parts)
        out = domain_hash(domain, parts)
        assert out == digest(pre.encode())
        if expected is not None:
            assert out == expected, name
        cases.append({"name": name, "domain": domain, "parts": parts, "preimage": pre,
                      "expect": out})
    add("no-parts", "d", [], digest(b"d"))
    add("two-empty-parts", "d", ["", ""], digest(b"d\n\n"))
    add("one-empty-part", "d", [""], digest(b"d\n"))
    add("two-parts", "d", ["a", "b"], digest(b"d\na\nb"))

    ids = []
    units = [(ENV, ROUND, BEACON, NODE.node_id, RELAY_A.node_id, PROBE_PROFILE),
             (ENV, ROUND, BEACON, NODE.node_id, RELAY_B.node_id, PROBE_PROFILE),
             ("production", 1, label_hex_id("beacon round 1"), NODE.node_id, RELAY_A.node_id,
              STORE_PROFILE),
             ("development", MAX_NUM, BEACON, OTHER_NODE.node_id, RELAY_B.node_id,
              PROBE_PROFILE)]
    for env, rnd, beacon, prober, target, profile in units:
        aid = probe_assignment_id(env, rnd, beacon, prober, target, profile, "hello")
        add("assignment-id %s round %d" % (env, rnd), PROBE_DOMAIN + "assignment-id",
            [env, str(rnd), beacon, prober, target, profile, "hello"], aid)
        full = domain_hash(PROBE_DOMAIN + "challenge", [aid])
        add("challenge of %s" % aid[:10], PROBE_DOMAIN + "challenge", [aid], full)
        rid = receipt_id(aid)
        add("receipt-id of %s" % aid[:10], PROBE_DOMAIN + "receipt-id", [aid], rid)
        assert len(full[:34]) == 34
        ids.append({"env": env, "round": rnd, "beacon": beacon, "prober": prober,
                    "target": target, "profile": profile, "probe_type": "hello",
                    "assignment_id": aid, "challenge": full[:34],
                    "challenge_full_hash": full, "receipt_id": rid})
    assert ids[0]["assignment_id"] == ASSIGN_A["id"]
    return {"domain_hash": cases, "probe_ids": ids,
            "digest": [{"input": t, "expect": digest(t.encode())}
                       for t in ("", "abc", "velmo-korvex")]}


# ---------------------------------------------------------------------------------------------
# keys.json

RFC8032 = [  # RFC 8032 section 7.1, TEST 1 to TEST 3
    ("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555"
     "fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"),
    ("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da0"
     "85ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"),
    ("c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac1"
     "8ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"),
]

# RFC 6979 appendix A.2.5: P-256, SHA-256, message "sample".
RFC6979_X = 0xC9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721
RFC6979_UX = "60fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
RFC6979_UY = "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299"
RFC6979_R = "efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716"
RFC6979_S = "f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8"


def build_keys_file():
    rfc = []
    for i, (seed, pub, msg, sig) in enumerate(RFC8032, 1):
        k = Ed25519Key(bytes.fromhex(seed))
        assert k.pub.hex() == pub, "RFC 8032 test %d public key" % i
        assert k.sign(bytes.fromhex(msg)) == "0x" + sig, "RFC 8032 test %d signature" % i
        rfc.append({"name": "rfc8032-test-%d" % i, "seed": seed, "public": pub,
                    "message_hex": msg, "signature": sig, "key_text": k.key_text,
                    "node_id": k.node_id, "signature_text": "0x" + sig})

    rk = Es256Key(RFC6979_X)
    assert rk.point.hex() == "04" + RFC6979_UX + RFC6979_UY
    assert rk.sign(b"sample") == "0x" + RFC6979_R + RFC6979_S
    rfc6979 = {"name": "rfc6979-a.2.5-sha256-sample", "private_scalar": "%064x" % RFC6979_X,
               "key_text": rk.key_text, "message_hex": b"sample".hex(),
               "signature_text": "0x" + RFC6979_R + RFC6979_S}

    ed = {"seed": NODE.seed.hex(), "public_hex": NODE.pub.hex(),
          "private_key_hex": NODE.seed.hex() + NODE.pub.hex(), "key_text": NODE.key_text,
          "node_id": NODE.node_id}
    x, y = CP_ES.point[1:33].hex(), CP_ES.point[33:].hex()
    es = {"private_scalar": "%064x" % CP_ES.scalar, "x": x, "y": y,
          "point_hex": CP_ES.point.hex(), "key_text": CP_ES.key_text}
    assert CP_ES.key_text == "es256:0x04" + x + y

    def der_case(name, want):
        """The first golden message whose DER signature has the wanted integer lengths."""
        for i in range(100000):
            msg = b"velmo-korvex es256 golden message %d" % i
            der = CP_ES.sign_der(msg)
            lens = (der[3], der[5 + der[3]])  # lengths of the INTEGERs r and s
            if want(lens):
                break
        else:
            raise AssertionError("no golden message gives " + name)
        r, s = decode_dss_signature(der)
        sig, twin, r_zero = rs_text(r, s), rs_text(r, P256_N - s), rs_text(0, s)
        r_n = "0x" + P256_N.to_bytes(32, "big").hex() + s.to_bytes(32, "big").hex()
        assert es256_verify(CP_ES.point, msg, sig) and es256_verify(CP_ES.point, msg, twin)
        assert not es256_verify(CP_ES.point, msg, r_zero)
        assert not es256_verify(CP_ES.point, msg, r_n)
        return {"name": name, "key_text": CP_ES.key_text, "message_hex": msg.hex(),
                "der_hex": der.hex(), "r": "%064x" % r, "s": "%064x" % s,
                "signature_text": sig, "low_s": s <= P256_N // 2,
                "n_minus_s_signature_text": twin, "r_zero_signature_text": r_zero,
                "r_equals_n_signature_text": r_n}
    der_cases = [
        der_case("r-and-s-32-bytes", lambda l: l == (32, 32)),
        der_case("r-33-bytes-with-leading-zero", lambda l: l[0] == 33),
        der_case("s-33-bytes-with-leading-zero", lambda l: l[1] == 33),
        der_case("r-shorter-than-32-bytes", lambda l: l[0] < 32),
        der_case("s-shorter-than-32-bytes", lambda l: l[1] < 32),
    ]

    # Verify cases over one message for both algorithms.
    vmsg = b"velmo-korvex verify golden message"
    ed_sig = NODE.sign(vmsg)
    es_sig = CP_ES.sign(vmsg)
    verify_cases = []

    def vc(name, key, m, sig_text, want):
        got = verify_key(parse_public_key(key), m, sig_text)
        assert got == want, name
        verify_cases.append({"name": name, "key": key, "message_hex": m.hex(),
                             "signature_text": sig_text, "expect": want})
    vc("ed25519-valid", NODE.key_text, vmsg, ed_sig, True)
    vc("ed25519-other-message", NODE.key_text, vmsg + b"!", ed_sig, False)
    vc("ed25519-other-key", OTHER_NODE.key_text, vmsg, ed_sig, False)
    vc("ed25519-upper-case-hex", NODE.key_text, vmsg, "0x" + ed_sig[2:].upper(), False)
    vc("ed25519-capital-x", NODE.key_text, vmsg, "0X" + ed_sig[2:], False)
    vc("ed25519-126-digits", NODE.key_text, vmsg, ed_sig[:-2], False)
    vc("ed25519-130-digits", NODE.key_text, vmsg, ed_sig + "00", False)
    vc("ed25519-no-prefix", NODE.key_text, vmsg, ed_sig[2:], False)
    vc("es256-valid", CP_ES.key_text, vmsg, es_sig, True)
    raw = bytes.fromhex(es_sig[2:])
    er, es_ = int.from_bytes(raw[:32], "big"), int.from_bytes(raw[32:], "big")
    vc("es256-n-minus-s", CP_ES.key_text, vmsg, rs_text(er, P256_N - es_), True)
    vc("es256-r-zero", CP_ES.key_text, vmsg, rs_text(0, es_), False)
    vc("es256-s-zero", CP_ES.key_text, vmsg, rs_text(er, 0), False)
    vc("es256-other-message", CP_ES.key_text, vmsg + b"!", es_sig, False)
    vc("es256-upper-case-hex", CP_ES.key_text, vmsg, "0x" + es_sig[2:].upper(), False)
    vc("es256-swapped-r-s", CP_ES.key_text, vmsg, rs_text(es_, er), False)
    vc("ed25519-signature-under-es256-key", CP_ES.key_text, vmsg, ed_sig, False)

    # Key texts that must parse or fail.
    off_curve = bytearray(CP_ES.point)
    off_curve[-1] ^= 1
    up_one = CP_ES.key_text[:-1] + CP_ES.key_text[-1].upper()
    if up_one == CP_ES.key_text:  # last digit is a number: pick the first letter digit
        i = next(i for i in range(10, len(CP_ES.key_text)) if CP_ES.key_text[i] in "abcdef")
        up_one = CP_ES.key_text[:i] + CP_ES.key_text[i].upper() + CP_ES.key_text[i + 1:]
    pk_cases = []
    for text in (NODE.key_text, CP_ES.key_text,
                 "ed25519:0X" + NODE.pub.hex(),
                 "ed25519:0x" + NODE.pub.hex().upper(),
                 "ed25519:0x" + NODE.pub.hex()[:-2],
                 "ed25519:" + NODE.pub.hex(),
                 "ed25519:" + NODE.node_id + "\n",
                 up_one,
                 "es256:0x04" + "g" + CP_ES.point.hex()[3:],
                 "es256:0x" + bytes(off_curve).hex(),
                 "es256:0x" + CP_ES.point.hex()[:-2],
                 "es256:0x" + ("02" if CP_ES.point[-1] % 2 == 0 else "03") + x,
                 "ES256:0x" + CP_ES.point.hex(),
                 NODE.node_id, "", "rsa:0x00"):
        try:
            _, _, enc = parse_public_key(text)
            pk_cases.append({"text": text, "expect_key": enc})
        except Fail as e:
            pk_cases.append({"text": text, "expect_error": str(e)})
    errs = [c.get("expect_error") for c in pk_cases]
    assert errs[2] == errs[3] == "ed25519 key must be 0x + 64 lowercase hex"
    assert errs[7] == "es256 key must be an uncompressed point 0x04 + 128 lowercase hex"
    assert errs[8] == "es256 key is not hex"
    assert errs[9] == "es256 key is not a valid P-256 point"
    assert errs[11] == "key must be ed25519:0x\u2026 or es256:0x04\u2026"

    node_key_cases = []
    for text in (NODE.node_id, NODE.node_id.upper().replace("0X", "0x"), NODE.pub.hex(), "",
                 NODE.node_id + "00"):
        try:
            node_key_cases.append({"node_id": text, "expect_key": node_key(text)[2]})
        except Fail as e:
            node_key_cases.append({"node_id": text, "expect_error": str(e)})
    node_id_of = [{"key": NODE.key_text, "expect": NODE.node_id},
                  {"key": RELAY_A.key_text, "expect": RELAY_A.node_id},
                  {"key": CP_ES.key_text, "expect": ""}]

    ks_cases = []
    for text in (KEY_SET_TEXT,
                 "a=" + NODE.node_id + ", ",
                 " a=%s , b=%s ,," % (NODE.key_text, CP_ES.key_text),
                 "a =" + NODE.key_text, "a= " + NODE.key_text, "a=%s,a=%s" % (
                     NODE.key_text, OTHER_NODE.key_text),
                 "", ",", " , ,", NODE.key_text, "a b=" + NODE.key_text,
                 "a=ed25519:0x" + NODE.pub.hex().upper(), "k=rsa:1",
                 "a=" + NODE.key_text + ",=" + OTHER_NODE.key_text):
        try:
            ks = parse_key_set(text)
            ks_cases.append({"text": text, "expect": {k: v[2] for k, v in ks.items()}})
        except Fail as e:
            ks_cases.append({"text": text, "expect_error": str(e)})
    assert ks_cases[1]["expect"] == {"a": NODE.key_text}
    assert ks_cases[3]["expect_error"] == ks_cases[4]["expect_error"] == \
        "key set entry must be <id>=<key>"
    assert ks_cases[5]["expect"] == {"a": OTHER_NODE.key_text}
    assert ks_cases[6]["expect_error"] == ks_cases[7]["expect_error"] == "key set is empty"

    return {"rfc8032": rfc, "rfc6979_p256": rfc6979, "ed25519_key": ed, "es256_key": es,
            "es256_der": der_cases, "verify_cases": verify_cases,
            "parse_public_key": pk_cases, "node_key": node_key_cases,
            "node_id_of": node_id_of,
            "key_set_example": {"text": KEY_SET_TEXT,
                                "entries": {CP_ED.key_id: CP_ED.key_text,
                                            CP_ES.key_id: CP_ES.key_text}},
            "parse_key_set": ks_cases}


# ---------------------------------------------------------------------------------------------
# Node statements (statements.json).

is_audience = _pattern(r"[A-Za-z0-9._:/-]{1,200}")
is_binding_id = _pattern(r"bnd_[0-9a-f]{32}")
is_platform = _pattern(r"[a-z0-9][a-z0-9._-]{0,31}/[a-z0-9][a-z0-9._-]{0,31}")
is_root_id = _pattern(r"velmoid_[0-9A-HJKMNP-TV-Z]{26}")
CLASSES = ("unknown", "velmo_first_party", "community_provider")


class NodeCanon:
    def __init__(self, kind):
        self.b = "velmo-korvex node-%s-v1\ndomain: velmo.korvex.node.v1/%s" % (kind, kind)
        self.err = None

    def line(self, key, value):
        if self.err:
            return
        if not isinstance(value, str) or value == "" or any(
                b < 0x20 or b >= 0x7F for b in value.encode("utf-8")):
            self.err = ERR_NONCANON
            return
        self.b += "\n" + key + ": " + value

    def num(self, key, n):
        if self.err:
            return
        if not is_int(n) or n < 0 or n > MAX_NUM:
            self.err = ERR_NONCANON
            return
        self.line(key, str(n))

    def set(self, key, texts):
        if self.err:
            return
        if not texts:
            self.line(key, "-")
            return
        for e in texts:
            if e == "" or e == "-" or "," in e or " " in e:
                self.err = ERR_NONCANON
                return
        if not strictly_ascending(texts):
            self.err = ERR_SET_ORDER
            return
        self.line(key, ",".join(texts))

    def bytes(self):
        if self.err:
            fail(self.err)
        return self.b.encode("ascii")


def node_id_from_key(key):
    if len(key) != 32:
        fail("canonicalnode: not an Ed25519 public key")
    return "0x" + key.hex()


def parse_root_id(text):
    if not is_root_id(text):
        fail("canonicalnode: root id must be velmoid_ + 26 Crockford base32 characters")
    return text


def parse_platform(text):
    if text != "-" and not is_platform(text):
        fail("canonicalnode: platform must look like <os>/<arch> or be \"-\", got %s"
             % go_quote(text))
    return text


def parse_capability(text):
    if text in ("p2p", "relay", "storage") or is_profile(text):
        return text
    fail("canonicalnode: unknown capability %s (p2p, relay, storage or a <profile>.v<N> id)"
         % go_quote(text))


def normalize_capabilities(caps):
    out = []
    for c in sorted(caps, key=bkey):
        if not out or out[-1] != c:
            out.append(c)
    return out


def parse_capabilities(texts):
    return normalize_capabilities([parse_capability(t) for t in texts])


def canonical_binding(b):
    if not (b["env"] in ENVS and is_audience(b["audience"]) and is_binding_id(b["binding"])
            and is_hex16(b["nonce"]) and is_hex_id(b["node"])
            and is_hex_id(b["root_commitment"]) and is_pos(b["issued_at"])
            and is_int(b["expires_at"])
            and b["issued_at"] < b["expires_at"] <= b["issued_at"] + 600):
        fail("canonicalnode: node binding is malformed")
    parse_platform(b["platform"])
    if b["class"] not in CLASSES:
        fail("canonicalnode: unknown class %s" % go_quote(b["class"]))
    for c in b["capabilities"]:
        parse_capability(c)
    c = NodeCanon("binding")
    for k in ("env", "audience", "binding", "nonce", "node", "root_commitment", "platform",
              "class"):
        c.line(k, b[k])
    c.set("capabilities", b["capabilities"])
    c.num("issued_at", b["issued_at"])
    c.num("expires_at", b["expires_at"])
    return c.bytes()


def sign_node_binding(signer, env, trusted, now, b):
    if signer.node_id != b["node"]:
        fail("canonicalnode: the binding names another node")
    if b["env"] != env:
        fail("canonicalnode: the binding is for environment %s, this node is %s"
             % (go_quote(b["env"]), go_quote(env)))
    if b["audience"] not in trusted:
        fail("canonicalnode: the binding comes from an untrusted control plane %s"
             % go_quote(b["audience"]))
    if not (b["issued_at"] - 120 <= now < b["expires_at"]):
        fail("canonicalnode: the binding challenge is not current")
    return signer.sign(canonical_binding(b))


def root_commitment(velmo_id, nonce):
    return digest(("velmo.korvex.node.v1/root-commitment\n%s\n%s" % (velmo_id, nonce)).encode())


def check_code(b):
    text = "\n".join(["velmo.korvex.node.v1/binding-check", b["binding"], b["node"],
                      b["root_commitment"], b["nonce"], str(b["expires_at"])])
    h = sha256(text.encode())[:4].hex().upper()
    return h[:4] + "-" + h[4:]


AUDIENCE = "https://registry.velmo.example"
VELMO_ID = "velmoid_01HZX3K8Q9V7M2N4P6R8S0T1W3"
VELMO_ID_2 = "velmoid_7ZQ4M1C9X2B8N5D3F6G0H7J4KP"


def make_binding(env="production", platform="darwin/arm64", cls="velmo_first_party",
                 caps=("probe.v1",), span=600, label="binding 1"):
    nonce = label_hex16("nonce of " + label)
    return {"env": env, "audience": AUDIENCE,
            "binding": "bnd_" + label_hex16("id of " + label)[2:], "nonce": nonce,
            "node": NODE.node_id, "root_commitment": root_commitment(VELMO_ID, nonce),
            "platform": platform, "class": cls, "capabilities": list(caps),
            "issued_at": T0 + 5000, "expires_at": T0 + 5000 + span}


def build_statements_file():
    bindings = []

    def good(name, b, note=None):
        text = canonical_binding(b)
        sig = NODE.sign(text)
        assert ed25519_verify(NODE.pub, text, sig)
        e = {"name": name, "json": b, "json_text": wire_json(b),
             "canonical": text.decode("ascii"), "digest": digest(text), "signature": sig,
             "signer_seed": NODE.seed.hex(), "signer_node_id": NODE.node_id,
             "velmo_id": VELMO_ID, "root_commitment": b["root_commitment"],
             "check_code": check_code(b)}
        if note:
            e["note"] = note
        bindings.append(e)

    def bad(name, b, expected, note=None):
        got = expect_fail(canonical_binding, b)
        assert got == expected, (name, got)
        e = {"name": name, "json": b, "expect_error": expected}
        if note:
            e["note"] = note
        bindings.append(e)

    B = make_binding()
    good("binding-darwin-arm64", B, "valid for exactly 600 seconds")
    good("binding-linux-amd64", make_binding(env="staging", platform="linux/amd64",
                                             cls="community_provider", span=300,
                                             label="binding 2"))
    good("binding-any-platform", make_binding(platform="-", cls="unknown",
                                              caps=("p2p", "probe.v1"), label="binding 3"))
    good("binding-no-capabilities", make_binding(caps=(), label="binding 4"),
         "an empty list writes \"capabilities: -\"")
    bad("binding-capabilities-unsorted", with_(B, capabilities=["probe.v1", "p2p"]),
        ERR_SET_ORDER)
    bad("binding-capabilities-duplicate", with_(B, capabilities=["p2p", "p2p"]), ERR_SET_ORDER)
    bad("binding-601-seconds", with_(B, expires_at=B["issued_at"] + 601),
        "canonicalnode: node binding is malformed")
    bad("binding-audience-201", with_(B, audience="a" * 201),
        "canonicalnode: node binding is malformed")
    bad("binding-id-upper-case", with_(B, binding=B["binding"].upper()),
        "canonicalnode: node binding is malformed")
    bad("binding-class-provider", with_(B, **{"class": "provider"}),
        "canonicalnode: unknown class \"provider\"")
    bad("binding-platform-capital", with_(B, platform="Darwin/arm64"),
        "canonicalnode: platform must look like <os>/<arch> or be \"-\", got \"Darwin/arm64\"")
    bad("binding-capability-capitals", with_(B, capabilities=["P2P"]),
        "canonicalnode: unknown capability \"P2P\" (p2p, relay, storage or a <profile>.v<N> id)")
    bad("binding-issued-at-max", with_(B, issued_at=MAX_NUM, expires_at=MAX_NUM + 600),
        ERR_NONCANON, "passes the binding's own rules, fails the number rule of the text")
    bad("binding-platform-checked-before-class",
        with_(B, platform="macos", **{"class": "provider"}),
        "canonicalnode: platform must look like <os>/<arch> or be \"-\", got \"macos\"")

    # The worked example: thirteen lines.
    lines = ["velmo-korvex node-binding-v1", "domain: velmo.korvex.node.v1/binding",
             "env: production", "audience: " + B["audience"], "binding: " + B["binding"],
             "nonce: " + B["nonce"], "node: " + B["node"],
             "root_commitment: " + B["root_commitment"], "platform: darwin/arm64",
             "class: " + B["class"], "capabilities: probe.v1",
             "issued_at: " + str(B["issued_at"]), "expires_at: " + str(B["expires_at"])]
    assert canonical_binding(B) == "\n".join(lines).encode()
    worked = {"name": "binding-thirteen-lines", "json": B, "lines": lines,
              "canonical": "\n".join(lines)}

    sign_cases = []
    sig_b = NODE.sign(canonical_binding(B))

    def sc(name, signer, env, trusted, now, b, note=None):
        try:
            got, err = sign_node_binding(signer, env, trusted, now, b), None
        except Fail as e:
            got, err = None, str(e)
        e = {"name": name, "signer_seed": signer.seed.hex(), "env": env, "trusted": trusted,
             "now": now, "json": b, "expect_signature": got, "expect_error": err}
        if note:
            e["note"] = note
        sign_cases.append(e)
        return got, err
    tr = [AUDIENCE]
    assert sc("at-issued-at-minus-120", NODE, "production", tr, B["issued_at"] - 120, B)[0] \
        == sig_b
    sc("one-second-before-expiry", NODE, "production", tr, B["expires_at"] - 1, B)
    assert sc("at-issued-at-minus-121", NODE, "production", tr, B["issued_at"] - 121, B)[1] \
        == "canonicalnode: the binding challenge is not current"
    sc("at-expires-at", NODE, "production", tr, B["expires_at"], B)
    assert sc("another-node", OTHER_NODE, "production", tr, B["issued_at"], B)[1] == \
        "canonicalnode: the binding names another node"
    assert sc("env-before-audience", NODE, "staging", ["https://other.example"],
              B["issued_at"], B)[1] == \
        "canonicalnode: the binding is for environment \"production\", this node is \"staging\""
    assert sc("untrusted-audience", NODE, "production", ["https://registry.velmo.example/"],
              B["issued_at"], B)[1] == \
        "canonicalnode: the binding comes from an untrusted control plane " \
        "\"https://registry.velmo.example\""
    sc("malformed-after-checks", NODE, "production", tr, B["issued_at"],
       with_(B, capabilities=["probe.v1", "p2p"]), "checks pass, the text does not")

    # Identity and capability helpers.
    nid = []
    for raw in (NODE.pub, RELAY_A.pub, NODE.pub[:31], NODE.pub + b"\x00", b""):
        try:
            nid.append({"key_hex": raw.hex(), "expect": node_id_from_key(raw)})
        except Fail as e:
            nid.append({"key_hex": raw.hex(), "expect_error": str(e)})
    signer_ids = [{"private_key_hex": k.seed.hex() + k.pub.hex(), "expect_id": k.node_id}
                  for k in (NODE, OTHER_NODE)]
    signer_ids.append({"private_key_hex": NODE.seed.hex(),
                       "expect_error": "canonicalnode: ed25519 private key has the wrong size"})
    roots = []
    for t in (VELMO_ID, "velmoid_0123456789ABCDEFGHJKMNPQRS", "velmoid_0123456789ABCDEFGHJKMNPQRI",
              "velmoid_0123456789ABCDEFGHJKMNPQRL", "velmoid_0123456789ABCDEFGHJKMNPQRO",
              "velmoid_0123456789ABCDEFGHJKMNPQRU", "velmoid_0123456789abcdefghjkmnpqrs",
              "velmoid_0123456789ABCDEFGHJKMNPQR", "velmoid_0123456789ABCDEFGHJKMNPQRST",
              "VELMOID_0123456789ABCDEFGHJKMNPQRS", ""):
        try:
            roots.append({"text": t, "expect": parse_root_id(t)})
        except Fail as e:
            roots.append({"text": t, "expect_error": str(e)})
    assert "expect" in roots[1] and all("expect_error" in r for r in roots[2:])
    plats = []
    for t in ("darwin/arm64", "linux/amd64", "-", "Darwin/arm64", "darwin", "darwin/",
              "a/b", "linux/arm64/v8", "linux/x86_64", "--", ""):
        try:
            plats.append({"text": t, "expect": parse_platform(t)})
        except Fail as e:
            plats.append({"text": t, "expect_error": str(e)})
    caps1 = []
    for t in ("p2p", "relay", "storage", "probe.v1", "desktop-refusal-probe.v12", "P2P",
              "probe", "probe.v0", "", "-"):
        try:
            caps1.append({"text": t, "expect": parse_capability(t)})
        except Fail as e:
            caps1.append({"text": t, "expect_error": str(e)})
    capsn = []
    for lst in (["storage", "p2p", "storage"], [], ["probe.v1"], ["relay", "p2p", "P2P"],
                ["probe.v1", "p2p", "relay", "storage"]):
        try:
            capsn.append({"input": lst, "expect": parse_capabilities(lst)})
        except Fail as e:
            capsn.append({"input": lst, "expect_error": str(e)})
    assert capsn[0]["expect"] == ["p2p", "storage"]

    # Binding request lines as the binding page hands them out, with the owner check and
    # the check code the node must show for each.
    requests = []

    def request_case(name, line, form, b, velmo_id, owner_error=None, note=None):
        e = {"name": name, "line": line, "form": form, "statement": b,
             "velmo_id": velmo_id, "check_code": check_code(b),
             "owner_error": owner_error}
        if note:
            e["note"] = note
        requests.append(e)

    def b64url(text, pad):
        enc = base64.urlsafe_b64encode(text.encode()).decode("ascii")
        return enc if pad else enc.rstrip("=")

    r5 = make_binding(label="binding 5")
    request_case("request-json", "  " + wire_json({"statement": r5, "velmo_id": VELMO_ID}) + "\n",
                 "json", r5, VELMO_ID, note="white space around the line is trimmed")
    r6 = with_(make_binding(env="staging", platform="linux/amd64", cls="community_provider",
                            label="binding 6"))
    r6["root_commitment"] = root_commitment(VELMO_ID_2, r6["nonce"])
    request_case("request-base64url", b64url(wire_json({"statement": r6, "velmo_id": VELMO_ID_2}),
                                             False), "base64url", r6, VELMO_ID_2)
    r7 = make_binding(platform="-", span=120, label="binding 7")
    padded_json = wire_json({"velmo_id": VELMO_ID, "statement": r7})
    if len(padded_json.encode()) % 3 == 0:
        padded_json += " "
    padded = b64url(padded_json, True)
    assert padded.endswith("=")
    request_case("request-base64url-padded", padded, "base64url", r7, VELMO_ID,
                 note="padding is accepted as well")
    request_case("request-altered-velmo-id",
                 wire_json({"statement": r5, "velmo_id": VELMO_ID_2}), "json", r5, VELMO_ID_2,
                 "the binding request is not for the Velmo ID it names: it was altered "
                 "\u2014 request a new binding request on the binding page",
                 "the statement commits to another Velmo ID than the line names")
    request_case("request-bare-statement", wire_json(r7), "json", r7, "",
                 "the binding request does not name its owner's Velmo ID: request a new "
                 "binding request on the binding page")
    later = with_(r5, expires_at=r5["expires_at"] - 1)
    assert check_code(later) != check_code(r5)
    assert check_code(with_(r5, issued_at=r5["issued_at"] + 1)) == check_code(r5)
    for e in requests:
        assert re.fullmatch(r"[0-9A-F]{4}-[0-9A-F]{4}", e["check_code"])
        canonical_binding(e["statement"])

    return {"signer": {"seed": NODE.seed.hex(), "public_hex": NODE.pub.hex(),
                       "node_id": NODE.node_id},
            "trusted_audiences": [AUDIENCE],
            "bindings": bindings, "worked_example": worked, "sign_cases": sign_cases,
            "binding_requests": requests,
            "identity": {"node_id_from_key": nid, "signer_ids": signer_ids,
                         "root_ids": roots, "platforms": plats},
            "capabilities": {"parse_capability": caps1, "parse_capabilities": capsn}}


# ---------------------------------------------------------------------------------------------
# Node key files.

WALLET_TYPE = "velmo-korvex-node-wallet"
WALLET_PASSWORD = "correct horse battery staple 7"
CREATED_AT = "2026-01-01T10:33:00Z"


def wallet_json(obj):
    """Two-space indentation, keys in the order given, a final line feed."""
    return json.dumps(obj, indent=2, ensure_ascii=False) + "\n"


def build_wallets():
    files = {}
    expect = {}

    k1 = Ed25519Key(seed_of("wallet v1"))
    v1_priv = k1.seed + k1.pub
    files["wallet_v1.hex"] = v1_priv.hex() + "\n"
    files["wallet_v1_upper.hex"] = "  " + v1_priv.hex().upper() + "\n"
    for name in ("wallet_v1.hex", "wallet_v1_upper.hex"):
        expect[name] = {"form": "v1", "node_id": k1.node_id, "seed": k1.seed.hex(),
                        "public_hex": k1.pub.hex(), "password": None}

    k2 = NODE
    v2 = {"version": 2, "type": WALLET_TYPE, "algorithm": "ed25519",
          "publicKey": k2.pub.hex(), "privateKey": (k2.seed + k2.pub).hex(),
          "createdAt": CREATED_AT}
    files["wallet_v2.json"] = wallet_json(v2)
    expect["wallet_v2.json"] = {"form": "v2", "node_id": k2.node_id, "seed": k2.seed.hex(),
                                "public_hex": k2.pub.hex(), "password": None}

    k3 = Ed25519Key(seed_of("wallet v3"))
    salt = sha256(b"velmo-korvex golden wallet salt")[:16]
    nonce = sha256(b"velmo-korvex golden wallet nonce")[:12]
    kdf = Argon2id(salt=salt, length=32, iterations=3, lanes=4, memory_cost=65536)
    key = kdf.derive(WALLET_PASSWORD.encode("utf-8"))
    sealed = AESGCM(key).encrypt(nonce, k3.seed + k3.pub, None)
    assert len(sealed) == 80
    v3 = {"version": 3, "type": WALLET_TYPE, "algorithm": "ed25519",
          "publicKey": k3.pub.hex(), "kdf": "argon2id",
          "kdfParams": {"time": 3, "memory": 65536, "threads": 4, "keyLength": 32,
                        "salt": salt.hex()},
          "cipher": "aes-256-gcm", "nonce": nonce.hex(),
          "cipherText": base64.b64encode(sealed).decode("ascii"), "createdAt": CREATED_AT}
    files["wallet_v3.json"] = wallet_json(v3)
    # Read it back the way a reader would.
    back = json.loads(files["wallet_v3.json"])
    p = back["kdfParams"]
    key2 = Argon2id(salt=bytes.fromhex(p["salt"]), length=p["keyLength"],
                    iterations=p["time"], lanes=p["threads"],
                    memory_cost=p["memory"]).derive(WALLET_PASSWORD.encode())
    plain = AESGCM(key2).decrypt(bytes.fromhex(back["nonce"]),
                                 base64.b64decode(back["cipherText"]), None)
    assert plain[32:] == bytes.fromhex(back["publicKey"]) and plain[:32] == k3.seed
    expect["wallet_v3.json"] = {
        "form": "v3", "node_id": k3.node_id, "seed": k3.seed.hex(), "public_hex": k3.pub.hex(),
        "password": WALLET_PASSWORD, "argon2id_key_hex": key.hex(),
        "wrong_password": WALLET_PASSWORD + "!",
        "wrong_password_error_format": "wallet: %s: decrypt failed \u2014 wrong password?",
        "no_password_error_format": "wallet: %s is encrypted (v3) but %s is not set \u2014 "
                                    "export the password and retry",
        "password_variable": "VELMO_WALLET_PASSWORD"}
    files["wallet_expect.json"] = dump(expect)
    return files


# ---------------------------------------------------------------------------------------------

def dump(obj):
    return json.dumps(obj, indent=2, sort_keys=True, ensure_ascii=False) + "\n"


def check_written():
    """Reads the written files back as a test would and checks them against each other."""
    def load(name):
        with open(os.path.join(OUT_DIR, name), encoding="utf-8") as f:
            return json.load(f)
    recs = load("records.json")
    for e in recs["records"]:
        rec = {k: v for k, v in e["json"].items() if k not in ("v", "sig")}
        if "expect_error" in e:
            assert expect_fail(canonical, e["kind"], rec) == e["expect_error"], e["name"]
            continue
        text = canonical(e["kind"], rec)
        assert text.decode("ascii") == e["canonical"] and digest(text) == e["digest"]
        assert e["json"]["sig"] == e["signature"]["sig"]
        assert json.loads(e["json_text"]) == e["json"]
        if e["envelope"]:
            assert e["json"]["v"] == e["envelope"]
        if e["signer"] == "control-plane":
            verify_envelope(e["kind"], e["json"], e["key_set"])
            assert parse_key_set(e["key_set"])[rec["key_id"]][2] == e["signature"]["key"]
        else:
            verify_by_node_key(e["kind"], e["json"])
            assert e["signature"]["node_id"] == rec["node"]
    stm = load("statements.json")
    for b in stm["bindings"]:
        if "expect_error" in b:
            continue
        key = parse_public_key("ed25519:" + b["signer_node_id"])
        assert verify_key(key, b["canonical"].encode(), b["signature"])
    exp = load("wallet_expect.json")
    for name, want in exp.items():
        seed = bytes.fromhex(want["seed"])
        assert Ed25519Key(seed).node_id == want["node_id"], name
        with open(os.path.join(OUT_DIR, name), encoding="utf-8") as f:
            body = f.read()
        if want["form"] == "v1":
            assert bytes.fromhex(body.strip())[:32] == seed


def main():
    outputs = {
        "records.json": dump(build_records_file()),
        "derived.json": dump(build_derived_file()),
        "keys.json": dump(build_keys_file()),
        "statements.json": dump(build_statements_file()),
    }
    outputs.update(build_wallets())
    for name, text in sorted(outputs.items()):
        with open(os.path.join(OUT_DIR, name), "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
        print("wrote", name)
    check_written()


if __name__ == "__main__":
    main()
