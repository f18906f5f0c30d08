/*
 * Joins the card texts into the tray lines. The last-known suffix goes on the network, Velmo ID
 * and contribution lines, not on the title or the Node ID line, and the Node ID line is left empty
 * when the ID is unknown.
 */
#include "desktop/core/tray_lines.h"

#include "desktop/core/node_watch.h"

namespace vk {

TrayLines TrayLines::derive(const Inputs& in) {
  const std::string lastKnown = in.lastKnown ? std::string(kLastKnownSuffix) : std::string();
  TrayLines lines;
  lines.title = productTitle(in.tier) + " — " + in.overview.nodeLine;
  lines.network = in.overview.networkLine + lastKnown;
  lines.velmoID = "Velmo ID: " + in.velmoID.title + lastKnown;
  lines.contribution = "Contribution: probe.v1 · " + in.contribution.state + lastKnown;
  if (in.shortNodeID) lines.nodeID = "Node ID " + *in.shortNodeID;
  return lines;
}

}  // namespace vk
