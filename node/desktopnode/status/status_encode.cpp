// The status document's bytes. The app and other readers rely on the key order and the
// omissions, so each block is written here field by field in the document's order.
#include <string>
#include <string_view>
#include <vector>

#include "node/base/json_writer.h"
#include "node/desktopnode/status/status_document.h"
#include "node/probenode/records.h"

namespace desktopnode {
namespace {

using base::JsonWriter;

// Members that are left out when empty (Go's omitempty).
void omitEmpty(JsonWriter& w, std::string_view key, std::string_view v) {
  if (!v.empty()) w.Field(key, v);
}
// Zero counts as unset, so a timestamp or count that really is 0 vanishes from the document
// instead of being written as 0.
void omitEmpty(JsonWriter& w, std::string_view key, std::int64_t v) {
  if (v != 0) w.Field(key, v);
}
void omitEmpty(JsonWriter& w, std::string_view key, const std::vector<std::string>& v) {
  if (!v.empty()) w.Field(key, v);
}

// Writes a carried JSON value recursively through the document's writer, so it gets the same
// indent and escapes as the typed members.
void writeBlock(JsonWriter& w, const JsonBlock& v) {
  using T = JsonBlock::value_t;
  switch (v.type()) {
    case T::object:
      w.BeginObject();
      // JsonBlock keeps insertion order, so object keys come out as they were stored, not sorted.
      for (auto it = v.begin(); it != v.end(); ++it) {
        w.Key(it.key());
        writeBlock(w, it.value());
      }
      w.EndObject();
      return;
    case T::array:
      w.BeginArray();
      for (const JsonBlock& item : v) writeBlock(w, item);
      w.EndArray();
      return;
    case T::string:
      w.String(v.get_ref<const std::string&>());
      return;
    case T::boolean:
      w.Bool(v.get<bool>());
      return;
    case T::number_integer:
      w.Int(v.get<std::int64_t>());
      return;
    case T::number_unsigned:
      w.Uint(v.get<std::uint64_t>());
      return;
    // A fractional number also lands here and is written as null rather than as its value.
    default:  // null, and what the blocks never hold (fractions, binary)
      w.Null();
      return;
  }
}

void writeSoftware(JsonWriter& w, const Software& s) {
  w.BeginObject();
  w.Field("name", s.Name);
  w.Field("version", s.Version);
  w.Field("commit", s.Commit);
  w.Field("platform", s.Platform);
  w.EndObject();
}

void writeNode(JsonWriter& w, const NodeView& n) {
  w.BeginObject();
  w.Field("node_id", n.NodeID);
  w.Field("model", n.Model);
  w.Field("identity_created", n.IdentityCreated);
  w.Field("identity_since", n.IdentitySince);
  // The admission object always has state. Its two times drop out at 0, which in the error form
  // leaves only "state".
  w.Key("admission");
  w.BeginObject();
  w.Field("state", n.Admission.State);
  omitEmpty(w, "admitted_until", n.Admission.AdmittedUntil);
  omitEmpty(w, "checked_at", n.Admission.CheckedAt);
  w.EndObject();
  w.Field("serving", n.Serving);
  w.Key("capabilities");
  w.BeginArray();
  // One object per capability, in list order. reason is left out when empty.
  for (const Capability& c : n.Capabilities) {
    w.BeginObject();
    w.Field("id", c.ID);
    w.Field("network_nodes", c.NetworkNodes);
    w.Field("serving", c.Serving);
    omitEmpty(w, "reason", c.Reason);
    w.EndObject();
  }
  w.EndArray();
  w.Field("provider", n.Provider);
  w.Field("leases_held", n.LeasesHeld);
  w.Field("accounting", n.Accounting);
  w.EndObject();
}

void writeNetwork(JsonWriter& w, const NetView& n) {
  w.BeginObject();
  w.Field("name", n.Name);
  w.Field("network", n.Network);
  w.Field("env", n.Env);
  w.Field("control", n.Control);
  w.Field("state", n.State);
  omitEmpty(w, "reason", n.Reason);
  w.Field("generation", n.Generation);
  w.Field("issued_at", n.IssuedAt);
  w.Field("expires_at", n.ExpiresAt);
  w.Field("last_ok_at", n.LastOKAt);
  w.Field("last_attempt_at", n.LastAttemptAt);
  w.Field("admitted_nodes", n.AdmittedNodes);
  w.Field("candidates", n.Candidates);
  w.Field("profiles", n.Profiles);
  w.EndObject();
}

void writePeer(JsonWriter& w, const Peer& p) {
  w.BeginObject();
  w.Field("node_id", p.NodeID);
  w.Field("class", p.Class);
  w.Field("endpoint", p.Endpoint);
  w.Field("profiles", p.Profiles);
  w.Field("admitted_until", p.AdmittedUntil);
  w.Field("descriptor", p.Descriptor);
  w.Key("hello");
  w.BeginObject();
  // Hello is a std::map, so profiles come out in byte order whatever the order of Profiles.
  for (const auto& [profile, word] : p.Hello) w.Field(profile, word);
  w.EndObject();
  w.Field("clock", p.Clock);
  w.Field("ready", p.Ready);
  // Written as stored. Any fresh-to-stale change must already have been made in the Peer before it
  // reaches here.
  w.Field("accounting", p.Accounting);
  omitEmpty(w, "accounting_issued_at", p.AccountingAt);
  omitEmpty(w, "checked_at", p.CheckedAt);
  omitEmpty(w, "rtt_ms", p.RTTMillis);
  w.EndObject();
}

void writeEvent(JsonWriter& w, const Event& e) {
  w.BeginObject();
  w.Field("at", e.At);
  w.Field("kind", e.Kind);
  w.Field("message", e.Message);
  w.EndObject();
}

void writeAction(JsonWriter& w, const ActionView& a) {
  w.BeginObject();
  w.Field("id", a.ID);
  w.Field("action", a.Action);
  w.Field("state", a.State);
  // error sits between state and at. done_at closes the block and is left out at 0.
  omitEmpty(w, "error", a.Error);
  w.Field("at", a.At);
  omitEmpty(w, "done_at", a.DoneAt);
  w.EndObject();
}

void writeContribution(JsonWriter& w, const Contribution& c) {
  w.BeginObject();
  w.Field("role", c.Role);
  w.Field("probe_keys", c.ProbeKeys);
  w.Key("join");
  writeBlock(w, c.Join);
  w.Key("contribution");
  writeBlock(w, c.Summary);
  w.Key("receipts");
  w.BeginArray();
  // Receipts and the last round use the probe role's own encoder, so their key order comes from
  // there, not from this file.
  for (const ReceiptSummary& r : c.Receipts) probenode::Encode(w, r);
  w.EndArray();
  // The three optional sub-blocks appear only when set, always in this order. Inside discovered,
  // both times are written even when 0.
  if (c.LastRound) {
    w.Key("last_round");
    probenode::Encode(w, *c.LastRound);
  }
  if (c.Action) {
    w.Key("action");
    writeAction(w, *c.Action);
  }
  if (c.Discovered) {
    w.Key("discovered");
    w.BeginObject();
    w.Field("at", c.Discovered->At);
    w.Field("admitted_until", c.Discovered->AdmittedUntil);
    w.EndObject();
  }
  // next_step_at is always the last key, written even at 0.
  w.Field("next_step_at", c.NextStepAt);
  w.EndObject();
}

void writePreview(JsonWriter& w, const BindPreviewView& p) {
  w.BeginObject();
  w.Field("id", p.ID);
  w.Field("state", p.State);
  omitEmpty(w, "error", p.Error);
  omitEmpty(w, "binding", p.Binding);
  omitEmpty(w, "node", p.Node);
  omitEmpty(w, "platform", p.Platform);
  omitEmpty(w, "capabilities", p.Capabilities);
  omitEmpty(w, "env", p.Env);
  omitEmpty(w, "issued_at", p.IssuedAt);
  omitEmpty(w, "expires_at", p.ExpiresAt);
  omitEmpty(w, "code", p.Code);
  omitEmpty(w, "velmo_id", p.VelmoID);
  // at is always written, after every omittable member.
  w.Field("at", p.At);
  w.EndObject();
}

void writeOwner(JsonWriter& w, const OwnerView& o) {
  w.BeginObject();
  w.Field("state", o.State);
  omitEmpty(w, "reason", o.Reason);
  omitEmpty(w, "registry", o.Registry);
  omitEmpty(w, "binding_link", o.BindingLink);
  // platform and capabilities are written even when empty. The members around them drop out when
  // empty.
  w.Field("platform", o.Platform);
  w.Field("capabilities", o.Capabilities);
  omitEmpty(w, "ownership", o.Ownership);
  omitEmpty(w, "node_status", o.NodeStatus);
  omitEmpty(w, "binding", o.Binding);
  omitEmpty(w, "checked_at", o.CheckedAt);
  if (o.Action) {
    w.Key("action");
    writeAction(w, *o.Action);
  }
  if (o.Preview) {
    w.Key("preview");
    writePreview(w, *o.Preview);
  }
  w.EndObject();
}

}  // namespace

std::string EncodeStatus(const Status& doc) {
  // Two-space indent per level. The expected documents rely on this exact layout.
  JsonWriter w("  ");
  w.BeginObject();
  w.Field("schema", doc.Schema);
  w.Key("software");
  writeSoftware(w, doc.Software);
  w.Field("pid", doc.PID);
  w.Field("state", doc.State);
  omitEmpty(w, "error", doc.Error);
  w.Field("started_at", doc.StartedAt);
  w.Field("updated_at", doc.UpdatedAt);
  w.Key("node");
  writeNode(w, doc.Node);
  w.Key("network");
  writeNetwork(w, doc.Network);
  w.Key("peers");
  w.BeginArray();
  for (const Peer& p : doc.Peers) writePeer(w, p);
  w.EndArray();
  w.Key("activity");
  w.BeginArray();
  for (const Event& e : doc.Activity) writeEvent(w, e);
  w.EndArray();
  // contribution and owner come last and only when present, so without them activity is the final
  // key.
  if (doc.Contribution) {
    w.Key("contribution");
    writeContribution(w, *doc.Contribution);
  }
  if (doc.Owner) {
    w.Key("owner");
    writeOwner(w, *doc.Owner);
  }
  w.EndObject();
  std::string out = w.Take();
  // The document ends with a newline after the root's closing brace.
  out += '\n';
  return out;
}

}  // namespace desktopnode
