/*
 * Turns the prober's records into the JSON that the status document and state file carry. Each
 * Encode overload writes one record as an object onto a base::JsonWriter, nesting the encoders of
 * its sub-records, so the key order in the output is the order of the Field calls. RoundViewOf
 * shrinks a round result into the record of that pass, and ToJsonBlock runs an encoder through a
 * fresh writer and parses the text back into an ordered_json value. Nothing here keeps state
 * between calls.
 */
#include <utility>

#include "node/probenode/records.h"

namespace probenode {
namespace {

// The compact form of one record, read back as a value. Our own writer's output always
// parses; should it not, the empty object stands in rather than an exception escaping.
template <class T>
nlohmann::ordered_json block(const T& v) {
  // A writer of its own per call, so one block never sees another's output.
  base::JsonWriter w("");
  Encode(w, v);
  try {
    // ordered_json keeps keys in insertion order, so the parsed value lists them as the encoder
    // wrote them, not alphabetically.
    return nlohmann::ordered_json::parse(w.str());
  } catch (const nlohmann::json::exception&) {
    return nlohmann::ordered_json::object();
  }
}

// The counts that a round result and its record share, in the order both show them.
template <class Round>
void roundCounts(base::JsonWriter& w, const Round& r) {
  // Shared by RoundResult, whose counts are int, and RoundView, whose counts are int64; the
  // template takes either without a conversion at the call site.
  w.Field("round", r.Round);
  w.Field("assigned", r.Assigned);
  w.Field("probed", r.Probed);
  w.Field("accepted", r.Accepted);
  w.Field("pending", r.Pending);
  w.Field("refused", r.Refused);
}

}  // namespace

// Keeps the six counts, replaces the skipped lines with their number and adds the time and error.
// A result with Skipped of size 3 gives a view with Skipped = 3.
RoundView RoundViewOf(const RoundResult& r, std::int64_t at, std::string error) {
  return RoundView{r.Round,
                   r.Assigned,
                   r.Probed,
                   r.Accepted,
                   r.Pending,
                   r.Refused,
                   static_cast<std::int64_t>(r.Skipped.size()),
                   at,
                   std::move(error)};
}

void Encode(base::JsonWriter& w, const ReceiptCounts& c) {
  w.BeginObject();
  w.Field("verified", c.Verified);
  w.Field("negative_corroborated", c.NegativeCorroborated);
  w.Field("negative_uncorroborated", c.NegativeUncorroborated);
  w.Field("negative_contradicted", c.NegativeContradicted);
  w.Field("negative_voided", c.NegativeVoided);
  w.EndObject();
}

void Encode(base::JsonWriter& w, const ReceiptSummary& s) {
  w.BeginObject();
  w.Field("receipt", s.Receipt);
  w.Field("seq", s.Seq);
  w.Field("round", s.Round);
  w.Field("target", s.Target);
  w.Field("profile", s.Profile);
  w.Field("probe_type", s.ProbeType);
  w.Field("verdict", s.Verdict);
  w.Field("work_units", s.WorkUnits);
  w.Field("key_id", s.KeyID);
  w.Field("issued_at", s.IssuedAt);
  w.EndObject();
}

void Encode(base::JsonWriter& w, const NetworkView& n) {
  w.BeginObject();
  w.Field("env", n.Env);
  w.Field("control", n.Control);
  w.Field("reachable", n.Reachable);
  w.Field("error", n.Error);
  w.Field("checked_at", n.CheckedAt);
  w.EndObject();
}

void Encode(base::JsonWriter& w, const AdmissionView& a) {
  w.BeginObject();
  w.Field("state", a.State);
  w.Field("reason", a.Reason);
  w.Field("admitted_until", a.AdmittedUntil);
  w.Field("renew_after", a.RenewAfter);
  w.Field("generation", a.Generation);
  w.Field("issued_at", a.IssuedAt);
  w.EndObject();
}

void Encode(base::JsonWriter& w, const JoinStatus& s) {
  w.BeginObject();
  w.Field("schema", s.Schema);
  w.Field("role", s.Role);
  w.Field("node_id", s.NodeID);
  w.Field("state", s.State);
  w.Field("reason", s.Reason);
  w.Field("intent", s.Intent);
  // Admission is optional: the key is always written, followed by its object or by null, so
  // readers always find "admission".
  w.Key("admission");
  if (s.Admission) {
    Encode(w, *s.Admission);
  } else {
    w.Null();
  }
  w.Key("network");
  Encode(w, s.Network);
  w.Field("public_endpoint_required", s.PublicEndpointRequired);
  w.Field("payout_enabled", s.PayoutEnabled);
  w.Field("updated_at", s.UpdatedAt);
  w.EndObject();
}

void Encode(base::JsonWriter& w, const ContributionStatus& s) {
  w.BeginObject();
  w.Field("schema", s.Schema);
  w.Field("role", s.Role);
  w.Field("node_id", s.NodeID);
  w.Field("state", s.State);
  w.Field("round", s.Round);
  w.Field("assignments", s.Assignments);
  w.Field("reported", s.Reported);
  w.Key("receipts");
  Encode(w, s.Receipts);
  w.Field("work_units", s.WorkUnits);
  w.Field("accounting", s.Accounting);
  w.Key("payout");
  // Payout has no encoder of its own; its two fields are written inline as the nested "payout"
  // object.
  w.BeginObject();
  w.Field("enabled", s.Payout.Enabled);
  w.Field("status", s.Payout.Status);
  w.EndObject();
  w.Key("network");
  Encode(w, s.Network);
  w.Field("updated_at", s.UpdatedAt);
  w.EndObject();
}

void Encode(base::JsonWriter& w, const RoundResult& r) {
  w.BeginObject();
  roundCounts(w, r);
  // Here skipped is the list of "<id>: <reason>" lines, written as an array that is [] when empty;
  // RoundView below writes only its count.
  w.Field("skipped", r.Skipped);
  w.EndObject();
}

void Encode(base::JsonWriter& w, const RoundView& r) {
  w.BeginObject();
  roundCounts(w, r);
  w.Field("skipped", r.Skipped);
  w.Field("at", r.At);
  // An empty error leaves the key out entirely, so a pass without an error has no "error" key
  // rather than an empty string.
  if (!r.Error.empty()) w.Field("error", r.Error);
  w.EndObject();
}

nlohmann::ordered_json ToJsonBlock(const JoinStatus& s) { return block(s); }
nlohmann::ordered_json ToJsonBlock(const ContributionStatus& s) { return block(s); }

}  // namespace probenode
