/*
 * Turns a status peer into its row: the kind comes from the class, the verified words from
 * fullyVerified, and the spoken and diagnostics texts are joined from them.
 */
#include "desktop/core/peer_row.h"

namespace vk {

PeerRow PeerRow::derive(const NodeStatus::Peer& peer) {
  PeerRow row;
  row.nodeId = peer.nodeId;
  row.kind = peer.klass == "velmo_first_party" ? "Velmo relay" : "Community relay";
  row.verified = peer.fullyVerified();
  row.verifiedText = row.verified ? "Verified" : "Not verified";
  row.spoken = row.kind + ", " + row.verifiedText;
  row.diagnostics =
      "descriptor " + peer.descriptor + " · ready " + peer.ready + " · clock " + peer.clock;
  // The round trip is shown only when it was measured.
  if (peer.rttMs) row.diagnostics += " · " + std::to_string(*peer.rttMs) + " ms";
  row.diagnostics += " · " + peer.endpoint;
  return row;
}

}  // namespace vk
