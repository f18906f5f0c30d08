// The records the prober hands out: the join status and contribution summary that the status
// document embeds, the result of one round pass and its record as the status document shows
// it, and the receipt counts and summaries that the state file keeps and the status document
// lists. Plain values that share nothing with the prober; any thread.
//
// Each record has an encoder onto base::JsonWriter that writes every key in the order the
// status document shows it, and ToJsonBlock for documents that carry it as a JSON value.
#ifndef NODE_PROBENODE_RECORDS_H_
#define NODE_PROBENODE_RECORDS_H_

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "node/base/json_writer.h"

namespace probenode {

inline constexpr std::string_view kJoinStatusSchema = "velmo-korvex/probe-join-status@1";
inline constexpr std::string_view kContributionSchema = "velmo-korvex/probe-contribution@1";
inline constexpr std::string_view kRole = "probe.v1";

// Counts of taken-in receipts by verdict.
struct ReceiptCounts {
  std::int64_t Verified = 0;                // verified
  std::int64_t NegativeCorroborated = 0;    // negative_corroborated
  std::int64_t NegativeUncorroborated = 0;  // negative_uncorroborated
  std::int64_t NegativeContradicted = 0;    // negative_contradicted
  std::int64_t NegativeVoided = 0;          // negative_voided

  template <class V>
  void Fields(V& v) {
    v.Field("verified", Verified);
    v.Field("negative_corroborated", NegativeCorroborated);
    v.Field("negative_uncorroborated", NegativeUncorroborated);
    v.Field("negative_contradicted", NegativeContradicted);
    v.Field("negative_voided", NegativeVoided);
  }
  friend bool operator==(const ReceiptCounts&, const ReceiptCounts&) = default;
};

// One taken-in receipt, copied from the verified receipt.
struct ReceiptSummary {
  std::string Receipt;         // receipt
  std::int64_t Seq = 0;        // seq
  std::int64_t Round = 0;      // round
  std::string Target;          // target
  std::string Profile;         // profile
  std::string ProbeType;       // probe_type
  std::string Verdict;         // verdict
  std::int64_t WorkUnits = 0;  // work_units
  std::string KeyID;           // key_id
  std::int64_t IssuedAt = 0;   // issued_at

  template <class V>
  void Fields(V& v) {
    v.Field("receipt", Receipt);
    v.Field("seq", Seq);
    v.Field("round", Round);
    v.Field("target", Target);
    v.Field("profile", Profile);
    v.Field("probe_type", ProbeType);
    v.Field("verdict", Verdict);
    v.Field("work_units", WorkUnits);
    v.Field("key_id", KeyID);
    v.Field("issued_at", IssuedAt);
  }
  friend bool operator==(const ReceiptSummary&, const ReceiptSummary&) = default;
};

// What the prober last learned about the control plane.
struct NetworkView {
  std::string Env;             // env
  std::string Control;         // control
  bool Reachable = false;      // reachable
  std::string Error;           // error: a code, "" when none
  std::int64_t CheckedAt = 0;  // checked_at: 0 before the first exchange
  friend bool operator==(const NetworkView&, const NetworkView&) = default;
};

// The held prober entry as the join status shows it.
struct AdmissionView {
  std::string State;               // state
  std::string Reason;              // reason
  std::int64_t AdmittedUntil = 0;  // admitted_until
  std::int64_t RenewAfter = 0;     // renew_after
  std::int64_t Generation = 0;     // generation
  std::int64_t IssuedAt = 0;       // issued_at
  friend bool operator==(const AdmissionView&, const AdmissionView&) = default;
};

struct JoinStatus {
  std::string Schema{kJoinStatusSchema};   // schema
  std::string Role{kRole};                 // role
  std::string NodeID;                      // node_id
  std::string State;                       // state
  std::string Reason;                      // reason
  std::string Intent;                      // intent
  std::optional<AdmissionView> Admission;  // admission: null without an entry
  NetworkView Network;                     // network
  bool PublicEndpointRequired = false;     // public_endpoint_required: always false
  bool PayoutEnabled = false;              // payout_enabled: always false
  std::int64_t UpdatedAt = 0;              // updated_at
  friend bool operator==(const JoinStatus&, const JoinStatus&) = default;
};

struct Payout {
  bool Enabled = false;            // enabled: always false
  std::string Status{"DISABLED"};  // status
  friend bool operator==(const Payout&, const Payout&) = default;
};

struct ContributionStatus {
  std::string Schema{kContributionSchema};         // schema
  std::string Role{kRole};                         // role
  std::string NodeID;                              // node_id
  std::string State;                               // state: the join status's state
  std::int64_t Round = 0;                          // round
  std::int64_t Assignments = 0;                    // assignments
  std::int64_t Reported = 0;                       // reported
  ReceiptCounts Receipts;                          // receipts
  std::int64_t WorkUnits = 0;                      // work_units
  std::string Accounting{"control-plane-signed"};  // accounting
  probenode::Payout Payout;                        // payout
  NetworkView Network;                             // network
  std::int64_t UpdatedAt = 0;                      // updated_at
  friend bool operator==(const ContributionStatus&, const ContributionStatus&) = default;
};

// The outcome of one round pass; Skipped holds one "<id, 18 characters>: <reason>" line per
// assignment that got no answer.
struct RoundResult {
  std::int64_t Round = 0;            // round: 0 when no set was fetched
  int Assigned = 0;                  // assigned
  int Probed = 0;                    // probed
  int Accepted = 0;                  // accepted
  int Pending = 0;                   // pending
  int Refused = 0;                   // refused
  std::vector<std::string> Skipped;  // skipped: [] when empty
  friend bool operator==(const RoundResult&, const RoundResult&) = default;
};

// A round pass as the status document's last round shows it: the result's counts with its
// skipped assignments counted, when the pass was recorded and what went wrong.
struct RoundView {
  std::int64_t Round = 0;     // round
  std::int64_t Assigned = 0;  // assigned
  std::int64_t Probed = 0;    // probed
  std::int64_t Accepted = 0;  // accepted
  std::int64_t Pending = 0;   // pending
  std::int64_t Refused = 0;   // refused
  std::int64_t Skipped = 0;   // skipped
  std::int64_t At = 0;        // at
  std::string Error;          // error: left out when empty

  friend bool operator==(const RoundView&, const RoundView&) = default;
};

// The record of the pass that returned r, recorded at `at` (Unix seconds); error is the
// cleaned text of the pass's error, "" when it had none.
RoundView RoundViewOf(const RoundResult& r, std::int64_t at, std::string error);

void Encode(base::JsonWriter& w, const ReceiptCounts& c);
void Encode(base::JsonWriter& w, const ReceiptSummary& s);
void Encode(base::JsonWriter& w, const NetworkView& n);
void Encode(base::JsonWriter& w, const AdmissionView& a);
void Encode(base::JsonWriter& w, const JoinStatus& s);
void Encode(base::JsonWriter& w, const ContributionStatus& s);
void Encode(base::JsonWriter& w, const RoundResult& r);
void Encode(base::JsonWriter& w, const RoundView& r);

// The same JSON as a value whose objects keep the key order above.
nlohmann::ordered_json ToJsonBlock(const JoinStatus& s);
nlohmann::ordered_json ToJsonBlock(const ContributionStatus& s);

}  // namespace probenode

#endif  // NODE_PROBENODE_RECORDS_H_
