// The join state shown to the user: one state word and a reason code, derived from the
// intent, the held prober entry and what the prober observed, by an ordered rule table.
// Pure function; any thread.
#ifndef NODE_PROBENODE_JOIN_STATE_H_
#define NODE_PROBENODE_JOIN_STATE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "node/dpwire/probe_probers.h"

namespace probenode {

inline constexpr std::string_view kJoinNotJoined = "NOT_JOINED";
inline constexpr std::string_view kJoinJoining = "JOINING";
inline constexpr std::string_view kJoinJoined = "JOINED";
inline constexpr std::string_view kJoinActive = "ACTIVE";
inline constexpr std::string_view kJoinPaused = "PAUSED";
inline constexpr std::string_view kJoinExpired = "EXPIRED";
inline constexpr std::string_view kJoinRequiresAction = "REQUIRES_ACTION";
inline constexpr std::string_view kJoinIneligible = "INELIGIBLE";
inline constexpr std::string_view kJoinError = "ERROR";

// The codes that both a join state's reason and the network view's error may carry.
inline constexpr std::string_view kCodeAnswerUnverified = "ANSWER_UNVERIFIED";
inline constexpr std::string_view kCodeProbeNotServed = "PROBE_NOT_SERVED";
inline constexpr std::string_view kCodeOwnerBindingRequired = "OWNER_BINDING_REQUIRED";
inline constexpr std::string_view kCodeControlUnreachable = "CONTROL_UNREACHABLE";

struct DerivedState {
  std::string State;
  std::string Reason;  // "" for none
  friend bool operator==(const DerivedState&, const DerivedState&) = default;
};

// entry is the held prober entry, null when none.
DerivedState DeriveState(std::string_view intent, const dpwire::Prober* entry, bool notServed,
                         bool unreachable, bool unverified, bool assigned, bool ownerRequired,
                         std::int64_t now);

}  // namespace probenode

#endif  // NODE_PROBENODE_JOIN_STATE_H_
