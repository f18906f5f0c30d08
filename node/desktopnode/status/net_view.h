// What the directory follower reports to the status document: the network block, this
// node's admission and the per-profile node counts behind the capabilities list. Plain
// values, copied out of the follower on the main loop; any thread may read a copy.
#ifndef NODE_DESKTOPNODE_STATUS_NET_VIEW_H_
#define NODE_DESKTOPNODE_STATUS_NET_VIEW_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace desktopnode {

// Network state words of the status network block. The app compares them byte for byte.
inline constexpr std::string_view kNetConnecting = "connecting";
inline constexpr std::string_view kNetConnected = "connected";
inline constexpr std::string_view kNetDegraded = "degraded";
inline constexpr std::string_view kNetStale = "stale";
inline constexpr std::string_view kNetRefused = "refused";
inline constexpr std::string_view kNetUnreachable = "unreachable";

// Admission state words of the node block's admission object.
inline constexpr std::string_view kAdmissionUnknown = "unknown";
inline constexpr std::string_view kAdmissionAdmitted = "admitted";
inline constexpr std::string_view kAdmissionCandidate = "candidate";
inline constexpr std::string_view kAdmissionNotAdmitted = "not_admitted";

// The status document's "network" object; members in the document's key order, JSON key
// after each. Only Reason is left out of the document when empty.
struct NetView {
  std::string Name;                   // name: the preset's display name
  std::string Network;                // network: the preset's network id
  std::string Env;                    // env
  std::string Control;                // control: the control plane's base URL
  std::string State;                  // state: one of the kNet words
  std::string Reason;                 // reason: the cleaned text of the last refresh error
  std::int64_t Generation = 0;        // generation of the held directory (0 without one)
  std::int64_t IssuedAt = 0;          // issued_at
  std::int64_t ExpiresAt = 0;         // expires_at
  std::int64_t LastOKAt = 0;          // last_ok_at
  std::int64_t LastAttemptAt = 0;     // last_attempt_at
  std::int64_t AdmittedNodes = 0;     // admitted_nodes: admitted_until still ahead
  std::int64_t Candidates = 0;        // candidates: of the held, unexpired candidate list
  std::vector<std::string> Profiles;  // profiles: sorted, each once; [] without a directory

  friend bool operator==(const NetView&, const NetView&) = default;
};

// The node block's "admission" object: state, admitted_until and checked_at, the two
// numbers left out of the document when 0.
struct Admission {
  std::string State;  // one of the kAdmission words
  std::int64_t AdmittedUntil = 0;
  std::int64_t CheckedAt = 0;

  friend bool operator==(const Admission&, const Admission&) = default;
};

// One profile of the held, unexpired directory and how many of its nodes whose
// admitted_until lies ahead list it: the id and network_nodes of one capability object.
struct ProfileCount {
  std::string Profile;
  std::int64_t Nodes = 0;

  friend bool operator==(const ProfileCount&, const ProfileCount&) = default;
};

}  // namespace desktopnode

#endif  // NODE_DESKTOPNODE_STATUS_NET_VIEW_H_
