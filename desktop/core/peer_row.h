// One network member as the Network tab's lists show it: the whole node id (what a Copy
// copies), the kind of relay, whether the node verified it fully with the pill's word, the
// row in words as a screen reader hears it after the id, and its diagnostics line. A pure
// function of the status document's peer. Any thread.
#ifndef DESKTOP_CORE_PEER_ROW_H_
#define DESKTOP_CORE_PEER_ROW_H_

#include <string>

#include "desktop/core/node_status.h"

namespace vk {

struct PeerRow {
  std::string nodeId;
  // "Velmo relay" or "Community relay".
  std::string kind;
  bool verified = false;
  // "Verified" or "Not verified".
  std::string verifiedText;
  // What follows the id when the row is read out: "Velmo relay, Verified".
  std::string spoken;
  // "descriptor … · ready … · clock …[ · 42 ms] · endpoint".
  std::string diagnostics;
  friend bool operator==(const PeerRow&, const PeerRow&) = default;

  static PeerRow derive(const NodeStatus::Peer& peer);
};

}  // namespace vk

#endif  // DESKTOP_CORE_PEER_ROW_H_
