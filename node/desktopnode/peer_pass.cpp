#include "node/desktopnode/peer_pass.h"

#include <utility>

namespace desktopnode {

PeerPassResult verifyPeers(const base::Context& ctx, const PeerPassEnv& env, PeerPass pass) {
  // Until the relay checks exist the pass verifies nobody, so the table stays as it is.
  PeerPassResult result;
  result.canceled = ctx.Done();
  result.Peers = std::move(pass.Peers);
  return result;
}

}  // namespace desktopnode
