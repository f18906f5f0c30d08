// The status document: building it from the runtime's pieces, its error form, its exact
// encoding and its atomic replacement on disk. Building and encoding are pure functions (any
// thread); WriteStatus is called by the main loop only, or by the entry before the runtime
// exists, since two writers of one path must not run at the same time.
#ifndef NODE_DESKTOPNODE_STATUS_STATUS_DOCUMENT_H_
#define NODE_DESKTOPNODE_STATUS_STATUS_DOCUMENT_H_

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "node/base/clock.h"
#include "node/base/error.h"
#include "node/base/file_system.h"
#include "node/desktopnode/status/net_view.h"
#include "node/desktopnode/status/status_types.h"

namespace desktopnode {

// The runtime's peer table: NodeID -> latest state of a verified relay peer.
using PeerTable = std::map<std::string, PeerState>;

// What the runtime hands over for one document, copied out of its state (the activity list
// under its mutex, the role views through their own view operations).
struct StatusParts {
  desktopnode::Software Software;
  std::int64_t PID = 0;
  std::string State;           // kStateStarting, kStateRunning or kStateStopped
  std::string Error;           // cleaned and redacted here; usually empty
  std::int64_t StartedAt = 0;  // when the runtime was built, Unix seconds
  std::int64_t Now = 0;        // the runtime's clock in Unix seconds
  std::string NodeID;          // the node identity
  bool IdentityCreated = false;
  std::int64_t IdentitySince = 0;
  NetView Network;                   // the follower's view at Now
  desktopnode::Admission Admission;  // the follower's admission of NodeID at Now
  // Per-profile counts of the held, unexpired directory at Now, in the network block's
  // profile order; empty without such a directory.
  std::vector<ProfileCount> ProfileCounts;
  std::vector<Event> Activity;                            // oldest first
  std::optional<desktopnode::Contribution> Contribution;  // present with the contribution role
  std::optional<OwnerView> Owner;                         // present with the owner role
};

// The document of a running runtime. peers is read, never changed; its entries are written in
// NodeID byte order after PeerForStatus with verify_every (the runtime's VerifyEvery).
Status BuildStatus(StatusParts parts, const PeerTable& peers, base::Duration verify_every);

// The error form of a start that failed before or while the runtime was built: state
// "error", the error's text redacted (home folder as "~") and cleaned, both times now, an
// empty node with admission "unknown", a network "connecting" and no role blocks.
Status ErrorStatus(const Software& software, std::int64_t pid, std::int64_t now,
                   const base::Error& err);

// The peer as written at now (Unix seconds): an accounting word "fresh" becomes "stale" once
// more than three times verify_every have passed since a summary of the peer last verified.
// The stored state is not changed.
Peer PeerForStatus(const PeerState& peer, std::int64_t now, base::Duration verify_every);

// The accounting word the status document shows for peer at now (Unix seconds): "fresh"
// turns "stale" once more than three times verifyEvery have passed since a summary of the
// peer last verified; every other word is shown as it is. The stored state is not changed.
std::string accountingAsWritten(const PeerState& peer, std::int64_t now,
                                base::Duration verifyEvery);

// The node block's capabilities: one per counted profile, in the given order, never serving,
// with the reason "NO_PUBLIC_ENDPOINT".
std::vector<Capability> CapabilitiesOf(const std::vector<ProfileCount>& counts);

// The document's bytes: two-blank indent, the keys in the document's order with the empty
// members of "omitted" keys left out, \u003c \u003e \u0026 \u2028 \u2029 and \ufffd escapes,
// and one final newline. Cannot fail.
std::string EncodeStatus(const Status& doc);

// Rename tries of WriteStatus and the pause between two of them: a reader on another
// platform may hold the old file open for a moment.
inline constexpr int kStatusRenameAttempts = 5;
inline constexpr base::Duration kStatusRenamePause = std::chrono::milliseconds(50);

struct StatusWriteEnv {
  base::FileSystem* fs = nullptr;      // base::RealFileSystem() when null
  const base::Clock* clock = nullptr;  // measures the rename pauses; base::RealClock() when null
};

// Replaces the file at path with EncodeStatus(doc) in one step: a reader sees the previous
// whole document or the new one. Missing folders are made with mode 0700; the new file is
// created with mode 0600 (never wider at any moment) through "." + name + ".tmp-" + a random
// number beside it. On failure the previous document stays and no temporary file remains.
base::Error WriteStatus(const std::string& path, const Status& doc, const StatusWriteEnv& env = {});

}  // namespace desktopnode

#endif  // NODE_DESKTOPNODE_STATUS_STATUS_DOCUMENT_H_
