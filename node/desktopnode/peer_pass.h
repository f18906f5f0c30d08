// The peer verification pass of a main-loop step: checks a sample of the relay nodes of the
// held directory and hands back the new peer table. It runs on the step's task with copies
// of what it needs, so the main loop stays the one owner of the peer table and applies the
// result itself. Not built yet: the pass keeps the table as it is.
#ifndef NODE_DESKTOPNODE_PEER_PASS_H_
#define NODE_DESKTOPNODE_PEER_PASS_H_

#include <cstdint>

#include "node/base/clock.h"
#include "node/base/context.h"
#include "node/base/log.h"
#include "node/desktopnode/network_preset.h"
#include "node/desktopnode/status_document.h"
#include "node/dpwire/directory.h"
#include "node/httpclient/client.h"

namespace desktopnode {

// What one pass works from, copied on the main loop when the pass falls due.
struct PeerPass {
  dpwire::DirectoryEnvelope Directory;  // the held directory
  PeerTable Peers;                      // the peer table before the pass
  std::int64_t Round = 0;               // passes so far: selects the rotating sample
  std::int64_t Now = 0;                 // Unix seconds when the pass fell due
};

// The pass's collaborators, all safe to use from the step's task; they outlive the pass.
struct PeerPassEnv {
  httpclient::Client* client = nullptr;
  const base::Clock* clock = nullptr;
  const Network* network = nullptr;
  base::Logger log;
  base::Duration verify_every{};
};

struct PeerPassResult {
  // The context was cancelled during the pass: the step is discarded, nothing is applied.
  bool canceled = false;
  PeerTable Peers;  // the table after the pass
};

// One pass on the calling (step) task. Blocks for the pass's network time; ends early when
// ctx is cancelled.
PeerPassResult verifyPeers(const base::Context& ctx, const PeerPassEnv& env, PeerPass pass);

}  // namespace desktopnode

#endif  // NODE_DESKTOPNODE_PEER_PASS_H_
