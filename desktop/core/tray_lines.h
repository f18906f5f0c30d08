// The tray menu's five lines of state: the product and the node, the network, the Velmo ID,
// the contribution and the Node ID, in the words the window's cards use for the same things.
// Pure, any thread.
#ifndef DESKTOP_CORE_TRAY_LINES_H_
#define DESKTOP_CORE_TRAY_LINES_H_

#include <optional>
#include <string>

#include "desktop/core/cards.h"
#include "desktop/core/overview.h"
#include "desktop/core/release_tier.h"
#include "desktop/core/velmo_id_card.h"

namespace vk {

struct TrayLines {
  std::string title;
  std::string network;
  std::string velmoID;
  std::string contribution;
  // None while the Node ID is unknown: the menu then has no such line.
  std::optional<std::string> nodeID;
  friend bool operator==(const TrayLines&, const TrayLines&) = default;

  struct Inputs {
    ReleaseTier tier;
    const Overview& overview;
    const VelmoIDCard& velmoID;
    const ContributionCard& contribution;
    // The Node ID as the screens shorten it (their text layer knows where a character ends).
    const std::optional<std::string>& shortNodeID;
    // The lines from the status document show its last known state.
    bool lastKnown = false;
  };
  static TrayLines derive(const Inputs& in);
};

}  // namespace vk

#endif  // DESKTOP_CORE_TRAY_LINES_H_
