#include "node/probenode/join_state.h"

#include "node/probenode/state_file.h"

namespace probenode {

DerivedState DeriveState(std::string_view intent, const dpwire::Prober* entry, bool notServed,
                         bool unreachable, bool unverified, bool assigned, bool ownerRequired,
                         std::int64_t now) {
  const std::string_view state = entry != nullptr ? std::string_view(entry->State) : "";
  auto d = [](std::string_view s, std::string_view r) {
    return DerivedState{std::string(s), std::string(r)};
  };
  if (unverified) return d(kJoinError, "ANSWER_UNVERIFIED");
  if (notServed) return d(kJoinIneligible, "PROBE_NOT_SERVED");
  if (state == "REVOKED" || state == "REFUSED") return d(kJoinIneligible, entry->Reason);
  if (intent == kIntentJoined || intent == kIntentPaused) {
    const bool lapsed = entry != nullptr && entry->AdmittedUntil > 0 && now >= entry->AdmittedUntil;
    if (ownerRequired && (entry == nullptr || state == "LEFT" || state == "EXPIRED" || lapsed)) {
      return d(kJoinRequiresAction, "OWNER_BINDING_REQUIRED");
    }
    if (entry == nullptr) {
      return d(kJoinJoining, unreachable ? "CONTROL_UNREACHABLE" : "JOIN_NOT_CONFIRMED");
    }
    if (state == "LEFT") return d(kJoinJoining, "JOIN_NOT_CONFIRMED");
    if (state == "PENDING") return d(kJoinRequiresAction, entry->Reason);
    if (state == "EXPIRED" || lapsed) return d(kJoinExpired, "ADMISSION_EXPIRED");
    if (intent == kIntentPaused)
      return d(kJoinPaused, state == "PAUSED" ? "" : "PAUSE_NOT_CONFIRMED");
    if (state == "PAUSED") return d(kJoinJoining, "RESUME_NOT_CONFIRMED");
    if (assigned) return d(kJoinActive, "");
    return d(kJoinJoined, "NO_ASSIGNMENT_THIS_ROUND");
  }
  if (entry != nullptr && state != "LEFT") return d(kJoinNotJoined, "LEAVE_NOT_CONFIRMED");
  return d(kJoinNotJoined, "");
}

}  // namespace probenode
