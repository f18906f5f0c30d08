// The value types of the status document ("velmo-korvex/desktop-node-status@1"), the daemon's
// one report to the app. Plain values: the main loop builds one per rewrite from copies of the
// runtime's and the roles' state, so any thread may hold and read a copy.
//
// Members are listed in the document's key order, the JSON key after each. "omitted" marks a
// member that the encoder leaves out when it is the empty text, 0, false, an empty list or
// absent; every other member is always written ("[]" and "{}" for empty lists and maps).
#ifndef NODE_DESKTOPNODE_STATUS_STATUS_TYPES_H_
#define NODE_DESKTOPNODE_STATUS_STATUS_TYPES_H_

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "node/desktopnode/status/net_view.h"
#include "node/probenode/records.h"

namespace desktopnode {

inline constexpr std::string_view kStatusSchema = "velmo-korvex/desktop-node-status@1";

// Root states. The runtime writes the first three; the entry writes the error form.
inline constexpr std::string_view kStateStarting = "starting";
inline constexpr std::string_view kStateRunning = "running";
inline constexpr std::string_view kStateStopped = "stopped";
inline constexpr std::string_view kStateError = "error";

// The node block's fixed values: this node holds no relay role of its own.
inline constexpr std::string_view kNodeModel = "canonical-v2";
inline constexpr std::string_view kNodeAccounting = "none";
inline constexpr std::string_view kCapabilityReason = "NO_PUBLIC_ENDPOINT";

// Peer accounting words, of which the document itself turns an old "fresh" into "stale".
inline constexpr std::string_view kAccountingFresh = "fresh";
inline constexpr std::string_view kAccountingStale = "stale";

struct Software {
  std::string Name;      // name
  std::string Version;   // version
  std::string Commit;    // commit
  std::string Platform;  // platform, <os>/<arch>

  friend bool operator==(const Software&, const Software&) = default;
};

struct Capability {
  std::string ID;                 // id: a relay profile of the held directory
  std::int64_t NetworkNodes = 0;  // network_nodes: admitted nodes listing it
  bool Serving = false;           // serving
  std::string Reason;             // reason, omitted

  friend bool operator==(const Capability&, const Capability&) = default;
};

struct NodeView {
  std::string NodeID;              // node_id; empty in the error form
  std::string Model;               // model
  bool IdentityCreated = false;    // identity_created
  std::int64_t IdentitySince = 0;  // identity_since
  // admission: state, admitted_until (omitted), checked_at (omitted)
  desktopnode::Admission Admission;
  std::vector<std::string> Serving;      // serving
  std::vector<Capability> Capabilities;  // capabilities
  std::string Provider;                  // provider
  std::int64_t LeasesHeld = 0;           // leases_held
  std::string Accounting;                // accounting

  friend bool operator==(const NodeView&, const NodeView&) = default;
};

// One verified relay peer as the document shows it.
struct Peer {
  std::string NodeID;                        // node_id
  std::string Class;                         // class
  std::string Endpoint;                      // endpoint
  std::vector<std::string> Profiles;         // profiles, in the directory's order
  std::int64_t AdmittedUntil = 0;            // admitted_until
  std::string Descriptor;                    // descriptor
  std::map<std::string, std::string> Hello;  // hello: profile -> word, keys in byte order
  std::string Clock;                         // clock
  std::string Ready;                         // ready
  std::string Accounting;                    // accounting
  std::int64_t AccountingAt = 0;             // accounting_issued_at, omitted
  std::int64_t CheckedAt = 0;                // checked_at, omitted
  std::int64_t RTTMillis = 0;                // rtt_ms, omitted

  friend bool operator==(const Peer&, const Peer&) = default;
};

// A peer as the runtime's peer table holds it: the document's record plus when an accounting
// summary of the peer last verified, which decides whether "fresh" still holds when written.
// Peer verification fills it; it may add members of its own.
struct PeerState {
  Peer Record;
  std::int64_t AcctObservedAt = 0;  // Unix seconds; 0 before the first verified summary
};

// One activity entry, oldest first in the document.
struct Event {
  std::int64_t At = 0;  // at
  std::string Kind;     // kind: "node", "network", "peer", "contribution" or "owner"
  std::string Message;  // message, already cleaned

  friend bool operator==(const Event&, const Event&) = default;
};

// The probe role's records that the contribution block lists as they are: a signed receipt as
// the role keeps it, and the last round pass.
using probenode::ReceiptSummary;
using probenode::RoundView;

// The last command of the contribution role or of the owner role.
struct ActionView {
  std::string ID;           // id: the command's id
  std::string Action;       // action
  std::string State;        // state: "running", "done" or "failed"
  std::string Error;        // error, omitted
  std::int64_t At = 0;      // at: when the command was taken up
  std::int64_t DoneAt = 0;  // done_at, omitted

  friend bool operator==(const ActionView&, const ActionView&) = default;
};

// An existing contribution of this node found on the network.
struct DiscoveryView {
  std::int64_t At = 0;             // at
  std::int64_t AdmittedUntil = 0;  // admitted_until

  friend bool operator==(const DiscoveryView&, const DiscoveryView&) = default;
};

// A JSON value made elsewhere and carried into the document as it is. Objects keep their
// stored key order; texts, integers, Booleans, null, lists and objects are written with the
// document's indent and escapes. The probe role's join status and contribution summary travel
// this way until they have value types of their own; they hold no fractional numbers (one
// would be written as null).
using JsonBlock = nlohmann::ordered_json;

// The contribution block, present while the daemon runs the contribution role.
struct Contribution {
  std::string Role;                         // role: "probe.v1"
  std::string ProbeKeys;                    // probe_keys
  JsonBlock Join = JsonBlock::object();     // join: "velmo-korvex/probe-join-status@1"
  JsonBlock Summary = JsonBlock::object();  // contribution: "velmo-korvex/probe-contribution@1"
  std::vector<ReceiptSummary> Receipts;     // receipts, newest first
  std::optional<RoundView> LastRound;       // last_round, omitted
  std::optional<ActionView> Action;         // action, omitted
  std::optional<DiscoveryView> Discovered;  // discovered, omitted
  std::int64_t NextStepAt = 0;              // next_step_at

  friend bool operator==(const Contribution&, const Contribution&) = default;
};

// A checked binding request waiting for the user's confirmation.
struct BindPreviewView {
  std::string ID;                         // id
  std::string State;                      // state
  std::string Error;                      // error, omitted
  std::string Binding;                    // binding, omitted
  std::string Node;                       // node, omitted
  std::string Platform;                   // platform, omitted
  std::vector<std::string> Capabilities;  // capabilities, omitted
  std::string Env;                        // env, omitted
  std::int64_t IssuedAt = 0;              // issued_at, omitted
  std::int64_t ExpiresAt = 0;             // expires_at, omitted
  std::string Code;                       // code, omitted
  std::string VelmoID;                    // velmo_id, omitted
  std::int64_t At = 0;                    // at

  friend bool operator==(const BindPreviewView&, const BindPreviewView&) = default;
};

// The owner block, present while the daemon runs the owner role (it comes with the
// contribution role).
struct OwnerView {
  std::string State;                       // state
  std::string Reason;                      // reason, omitted
  std::string Registry;                    // registry, omitted
  std::string BindingLink;                 // binding_link, omitted
  std::string Platform;                    // platform
  std::vector<std::string> Capabilities;   // capabilities
  std::string Ownership;                   // ownership, omitted
  std::string NodeStatus;                  // node_status, omitted
  std::string Binding;                     // binding, omitted
  std::int64_t CheckedAt = 0;              // checked_at, omitted
  std::optional<ActionView> Action;        // action, omitted
  std::optional<BindPreviewView> Preview;  // preview, omitted

  friend bool operator==(const OwnerView&, const OwnerView&) = default;
};

// The whole document.
struct Status {
  std::string Schema;                                     // schema
  desktopnode::Software Software;                         // software
  std::int64_t PID = 0;                                   // pid
  std::string State;                                      // state
  std::string Error;                                      // error, omitted
  std::int64_t StartedAt = 0;                             // started_at
  std::int64_t UpdatedAt = 0;                             // updated_at
  NodeView Node;                                          // node
  NetView Network;                                        // network (only its reason is omitted)
  std::vector<Peer> Peers;                                // peers, sorted by node_id
  std::vector<Event> Activity;                            // activity, oldest first
  std::optional<desktopnode::Contribution> Contribution;  // contribution, omitted
  std::optional<OwnerView> Owner;                         // owner, omitted

  friend bool operator==(const Status&, const Status&) = default;
};

}  // namespace desktopnode

#endif  // NODE_DESKTOPNODE_STATUS_STATUS_TYPES_H_
