/*
 * Maps the user's intent, the kept prober entry and this round's flags to a join state and a
 * reason code. The checks run in a fixed order: unverified answer, probe not served, revoked or
 * refused entry, then the joined or paused intent, and otherwise not joined.
 */
#include "node/probenode/join_state.h"

#include "node/dpwire/probe_ids.h"
#include "node/probenode/state_file.h"

namespace probenode {

DerivedState DeriveState(std::string_view intent, const dpwire::Prober* entry, bool notServed,
                         bool unreachable, bool unverified, bool assigned, bool ownerRequired,
                         std::int64_t now) {
  const std::string_view state = entry != nullptr ? std::string_view(entry->State) : "";
  auto d = [](std::string_view s, std::string_view r) {
    return DerivedState{std::string(s), std::string(r)};
  };
  // Checked first, so the state of an entry that did not verify never shapes the result.
  if (unverified) return d(kJoinError, kCodeAnswerUnverified);
  if (notServed) return d(kJoinIneligible, kCodeProbeNotServed);
  if (state == dpwire::kProberRevoked || state == dpwire::kProberRefused) {
    return d(kJoinIneligible, entry->Reason);
  }
  if (intent == kIntentJoined || intent == kIntentPaused) {
    // An AdmittedUntil of 0 means no deadline. With AdmittedUntil 100, a now of 100 already counts
    // as lapsed.
    const bool lapsed = entry != nullptr && entry->AdmittedUntil > 0 && now >= entry->AdmittedUntil;
    const bool gone = state == dpwire::kProberLeft || state == dpwire::kProberExpired;
    // The owner's binding is asked for only when no admission is usable: no entry, LEFT, EXPIRED
    // or lapsed.
    if (ownerRequired && (entry == nullptr || gone || lapsed)) {
      return d(kJoinRequiresAction, kCodeOwnerBindingRequired);
    }
    constexpr std::string_view kNotConfirmed = "JOIN_NOT_CONFIRMED";
    if (entry == nullptr) {
      return d(kJoinJoining, unreachable ? kCodeControlUnreachable : kNotConfirmed);
    }
    if (state == dpwire::kProberLeft) return d(kJoinJoining, kNotConfirmed);
    if (state == dpwire::kProberPending) return d(kJoinRequiresAction, entry->Reason);
    // This comes before the paused check, so a paused prober past its deadline reports expired.
    if (state == dpwire::kProberExpired || lapsed) return d(kJoinExpired, "ADMISSION_EXPIRED");
    if (intent == kIntentPaused) {
      return d(kJoinPaused, state == dpwire::kProberPaused ? "" : "PAUSE_NOT_CONFIRMED");
    }
    if (state == dpwire::kProberPaused) return d(kJoinJoining, "RESUME_NOT_CONFIRMED");
    if (assigned) return d(kJoinActive, "");
    return d(kJoinJoined, "NO_ASSIGNMENT_THIS_ROUND");
  }
  // Without a joined or paused intent, any entry still present other than LEFT means the leave has
  // not been confirmed.
  if (entry != nullptr && state != dpwire::kProberLeft) {
    return d(kJoinNotJoined, "LEAVE_NOT_CONFIRMED");
  }
  return d(kJoinNotJoined, "");
}

}  // namespace probenode
