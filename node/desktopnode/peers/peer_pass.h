// The peer verification pass of a main-loop step: checks a rotating sample of the relay
// nodes that the held directory admits, a few at a time, and hands back the new peer table
// with its activity entries. It runs on the step's task with copies of what it needs, so
// the main loop stays the one owner of the peer table and the activity list and applies the
// result itself; the pass's own checks run on threads of their own.
#ifndef NODE_DESKTOPNODE_PEERS_PEER_PASS_H_
#define NODE_DESKTOPNODE_PEERS_PEER_PASS_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "node/base/clock.h"
#include "node/base/context.h"
#include "node/base/log.h"
#include "node/desktopnode/follow/network_preset.h"
#include "node/desktopnode/status/status_document.h"
#include "node/dpwire/directory.h"
#include "node/httpclient/client.h"

namespace desktopnode {

// How much one pass does. The defaults are the daemon's; tests make the times short.
struct PeerPassLimits {
  std::size_t sample = 16;                             // nodes checked per pass
  std::size_t parallel = 4;                            // checks running at once
  base::Duration per_peer = std::chrono::seconds(25);  // deadline of one node's check
  base::Duration per_pass = std::chrono::seconds(60);  // deadline of the whole pass
  std::size_t table = 64;                              // peer table entries kept after a pass
};

// What one pass works from, copied on the main loop when the pass falls due.
struct PeerPass {
  dpwire::DirectoryEnvelope Directory;  // the held directory
  PeerTable Peers;                      // the peer table before the pass
  std::int64_t Round = 0;               // passes so far: selects the rotating sample
  std::int64_t Now = 0;                 // Unix seconds when the pass fell due
};

// The pass's collaborators, all safe to use from several threads; they outlive the pass.
struct PeerPassEnv {
  PeerPassEnv() = default;
  PeerPassEnv(httpclient::Client* client, const base::Clock* clock, const Network* network,
              base::Logger log, base::Duration verify_every, PeerPassLimits limits = {})
      : client(client),
        clock(clock),
        network(network),
        log(std::move(log)),
        verify_every(verify_every),
        limits(limits) {}

  httpclient::Client* client = nullptr;
  const base::Clock* clock = nullptr;
  const Network* network = nullptr;
  base::Logger log;
  base::Duration verify_every{};
  PeerPassLimits limits;
};

struct PeerPassResult {
  // The context was cancelled during the pass: the step is discarded, nothing is applied
  // (Peers is then the table before the pass and Events is empty).
  bool canceled = false;
  PeerTable Peers;  // the table after the pass
  // The "peer" activity entries of the pass, in order, for the main loop to add with the
  // table (kind kKindPeer).
  std::vector<std::string> Events;
};

// The nodes of dir whose admitted_until lies after now (Unix seconds), in NodeID byte order.
std::vector<dpwire::DirNode> admittedNodes(const dpwire::Directory& dir, std::int64_t now);

// Positions (into admitted nodes of count) of the sample of pass round: all of them when
// there are at most size, else size positions from (round * size) modulo count, wrapping.
std::vector<std::size_t> peerSample(std::size_t count, std::int64_t round, std::size_t size);

// One pass on the calling (step) task: the sample of pass.Round, checked at most
// env.limits.parallel at a time under the pass and per-node deadlines; then the table
// updated with the results, nodes no longer admitted removed and the oldest checks dropped
// beyond env.limits.table. Logs one "event=peer" line per checked node. Blocks for the
// pass's network time (at most about per_pass); ends early when ctx is cancelled. The caller
// counts the pass: the next one is round pass.Round + 1.
PeerPassResult verifyPeers(const base::Context& ctx, const PeerPassEnv& env, PeerPass pass);

}  // namespace desktopnode

#endif  // NODE_DESKTOPNODE_PEERS_PEER_PASS_H_
