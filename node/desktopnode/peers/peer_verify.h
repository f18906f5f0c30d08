// One whole check of a relay peer, the state it yields for the peer table and its summary for
// the activity list. Stateless functions; verifyPeer may run on any number of threads at
// once, each with its own previous state.
#ifndef NODE_DESKTOPNODE_PEERS_PEER_VERIFY_H_
#define NODE_DESKTOPNODE_PEERS_PEER_VERIFY_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "node/base/clock.h"
#include "node/base/context.h"
#include "node/desktopnode/status/status_types.h"
#include "node/dpwire/directory.h"
#include "node/httpclient/client.h"

namespace desktopnode {

// Checks node under ctx (whose deadline bounds the whole check): its descriptor, one hello
// per profile in the directory's order (a fresh nonce each), its readiness and its
// accounting summary. previous, when not null, is the node's last state: its accounting
// time and observation carry over while no new summary verifies. Time stamps come from
// clock's wall time, the duration of the check (RTTMillis) from its monotonic time.
PeerState verifyPeer(const base::Context& ctx, httpclient::Client& client, std::string_view env,
                     const PeerState* previous, const base::Clock& clock,
                     const dpwire::DirNode& node);

// True when the descriptor verified, the relay is ready, and at least one hello was asked
// and every hello verified. Clock and accounting do not count.
bool fullyVerified(const Peer& peer);

// "descriptor <word>, ready <word>" and, in profile byte order, ", hello <profile> <word>"
// for every hello that did not verify. Clock and accounting are left out, so their changes
// alone add no activity entry.
std::string peerSummary(const Peer& peer);

}  // namespace desktopnode

#endif  // NODE_DESKTOPNODE_PEERS_PEER_VERIFY_H_
