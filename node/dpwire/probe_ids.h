// Identifiers of the probe role derived from a round's signed data: assignment ids, the
// challenge a probe sends and the receipt id the control plane files a report under, plus
// the value tables the probe records check against. Pure functions; any thread.
#ifndef NODE_DPWIRE_PROBE_IDS_H_
#define NODE_DPWIRE_PROBE_IDS_H_

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "node/dpwire/crypto.h"

namespace dpwire {

// Plane of every probe-role record ("velmo.relay.v2/probe.v1/<kind>").
inline constexpr std::string_view kProbePlane = "probe.v1";

inline constexpr std::string_view kAssignmentIDDomain = "velmo.relay.v2/probe.v1/assignment-id";
inline constexpr std::string_view kChallengeDomain = "velmo.relay.v2/probe.v1/challenge";
inline constexpr std::string_view kReceiptIDDomain = "velmo.relay.v2/probe.v1/receipt-id";

// The only probe type of the role.
inline constexpr std::string_view kProbeTypeHello = "hello";

// DomainHash over env, decimal round, beacon, prober, target, profile and probe type, in
// this order: an id that nobody can choose, bound to the round and the probed unit.
std::string ProbeAssignmentID(std::string_view env, std::int64_t round, std::string_view beacon,
                              std::string_view prober, std::string_view target,
                              std::string_view profile, std::string_view probe_type);

// ProbeAssignmentID for the assignments of one set: env, round, beacon and prober are the
// same for all of them, so that part of the hash input is hashed once. Immutable; any
// thread.
class AssignmentIDs {
 public:
  AssignmentIDs(std::string_view env, std::int64_t round, std::string_view beacon,
                std::string_view prober);
  std::string Of(std::string_view target, std::string_view profile,
                 std::string_view probe_type) const;
  // True when id equals Of(target, profile, probe_type), without building it.
  bool Matches(std::string_view id, std::string_view target, std::string_view profile,
               std::string_view probe_type) const;

 private:
  Sha256Digest digest(std::string_view target, std::string_view profile,
                      std::string_view probe_type) const;
  Sha256Stream prefix_;
};

// The challenge of an assignment: the first 34 characters ("0x" and 32 hex digits) of the
// challenge DomainHash over the assignment id.
std::string ProbeChallenge(std::string_view assignment_id);
// True when challenge equals ProbeChallenge(assignment_id), without building it.
bool IsProbeChallenge(std::string_view challenge, std::string_view assignment_id);

// The id the control plane files the receipt of an assignment's report under.
std::string ProbeReceiptID(std::string_view assignment_id);

inline constexpr std::array<std::string_view, 5> membershipActions = {"join", "renew", "pause",
                                                                      "resume", "leave"};
inline constexpr std::array<std::string_view, 7> proberStates = {
    "PENDING", "ADMITTED", "PAUSED", "LEFT", "REFUSED", "REVOKED", "EXPIRED"};
inline constexpr std::array<std::string_view, 5> receiptVerdicts = {
    "VERIFIED", "NEGATIVE_CORROBORATED", "NEGATIVE_UNCORROBORATED", "NEGATIVE_CONTRADICTED",
    "NEGATIVE_VOIDED"};
// Searched by halving, so it must stay in byte order.
inline constexpr std::array<std::string_view, 8> failureCodes = {
    "binding", "clock",     "descriptor", "endpoint-profile-env",
    "http",    "signature", "timeout",    "unreachable"};
static_assert(std::is_sorted(failureCodes.begin(), failureCodes.end()));

template <std::size_t N>
bool isOneOf(const std::array<std::string_view, N>& table, std::string_view value) {
  return std::find(table.begin(), table.end(), value) != table.end();
}

inline bool isFailureCode(std::string_view code) {
  return std::binary_search(failureCodes.begin(), failureCodes.end(), code);
}

}  // namespace dpwire

#endif  // NODE_DPWIRE_PROBE_IDS_H_
