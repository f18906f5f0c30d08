// Identifiers of the probe role derived from a round's signed data: assignment ids, the
// challenge a probe sends and the receipt id the control plane files a report under, plus
// the words the probe records carry (actions, states, verdicts, results, failures) and the
// tables they are checked against. Pure functions; any thread.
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

// The actions of a membership request.
inline constexpr std::string_view kActionJoin = "join";
inline constexpr std::string_view kActionRenew = "renew";
inline constexpr std::string_view kActionPause = "pause";
inline constexpr std::string_view kActionResume = "resume";
inline constexpr std::string_view kActionLeave = "leave";
inline constexpr std::array<std::string_view, 5> membershipActions = {
    kActionJoin, kActionRenew, kActionPause, kActionResume, kActionLeave};

// The states of a prober entry; only kProberAdmitted and kProberPaused carry an admission
// window.
inline constexpr std::string_view kProberPending = "PENDING";
inline constexpr std::string_view kProberAdmitted = "ADMITTED";
inline constexpr std::string_view kProberPaused = "PAUSED";
inline constexpr std::string_view kProberLeft = "LEFT";
inline constexpr std::string_view kProberRefused = "REFUSED";
inline constexpr std::string_view kProberRevoked = "REVOKED";
inline constexpr std::string_view kProberExpired = "EXPIRED";
inline constexpr std::array<std::string_view, 7> proberStates = {
    kProberPending, kProberAdmitted, kProberPaused, kProberLeft,
    kProberRefused, kProberRevoked,  kProberExpired};

inline bool hasAdmissionWindow(std::string_view state) {
  return state == kProberAdmitted || state == kProberPaused;
}

// The verdicts of a receipt; only kVerdictVerified earns a work unit.
inline constexpr std::string_view kVerdictVerified = "VERIFIED";
inline constexpr std::string_view kVerdictNegativeCorroborated = "NEGATIVE_CORROBORATED";
inline constexpr std::string_view kVerdictNegativeUncorroborated = "NEGATIVE_UNCORROBORATED";
inline constexpr std::string_view kVerdictNegativeContradicted = "NEGATIVE_CONTRADICTED";
inline constexpr std::string_view kVerdictNegativeVoided = "NEGATIVE_VOIDED";
inline constexpr std::array<std::string_view, 5> receiptVerdicts = {
    kVerdictVerified, kVerdictNegativeCorroborated, kVerdictNegativeUncorroborated,
    kVerdictNegativeContradicted, kVerdictNegativeVoided};

// The result of a probe report, and the placeholder of a reason, failure or evidence that
// does not apply.
inline constexpr std::string_view kResultOK = "OK";
inline constexpr std::string_view kResultFail = "FAIL";
inline constexpr std::string_view kNoValue = "-";

// The failures a kResultFail report names: the hello answered another node or nonce, its
// time was off, the descriptor or the endpoint, profile or env disagreed with the
// assignment, the answer was not 200, its signature failed, it took too long, no answer.
inline constexpr std::string_view kFailureBinding = "binding";
inline constexpr std::string_view kFailureClock = "clock";
inline constexpr std::string_view kFailureDescriptor = "descriptor";
inline constexpr std::string_view kFailureEndpointProfileEnv = "endpoint-profile-env";
inline constexpr std::string_view kFailureHTTP = "http";
inline constexpr std::string_view kFailureSignature = "signature";
inline constexpr std::string_view kFailureTimeout = "timeout";
inline constexpr std::string_view kFailureUnreachable = "unreachable";
// Searched by halving, so it must stay in byte order.
inline constexpr std::array<std::string_view, 8> failureCodes = {
    kFailureBinding, kFailureClock,     kFailureDescriptor, kFailureEndpointProfileEnv,
    kFailureHTTP,    kFailureSignature, kFailureTimeout,    kFailureUnreachable};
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
