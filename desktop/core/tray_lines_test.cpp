/*
 * Checks the tray lines for both tiers, with and without the last-known suffix and the Node ID,
 * against fixed card texts.
 */
#include "desktop/core/tray_lines.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

TEST(TrayLines, TheFiveLinesInTheCardsWords) {
  Overview overview;
  overview.nodeLine = "Running";
  overview.networkLine = "Velmo Devnet · connected";
  VelmoIDCard velmoID;
  velmoID.title = "Verified";
  ContributionCard contribution;
  contribution.state = "Active";
  // Both optional IDs live here because the rows and Inputs hold them only by reference, so they
  // must outlive the loop.
  const std::optional<std::string> shortID = "0x885a…7846";
  const std::optional<std::string> unknown;
  const struct {
    const char* name;
    ReleaseTier tier;
    bool lastKnown;
    const std::optional<std::string>& nodeID;
    // Expected lines in TrayLines' field order: title, network, Velmo ID, contribution, Node ID.
    TrayLines lines;
  } cases[] = {
      {"preview, now",
       ReleaseTier::devPreview,
       false,
       shortID,
       {"Velmo Korvex V2 — Running", "Velmo Devnet · connected", "Velmo ID: Verified",
        "Contribution: probe.v1 · Active", "Node ID 0x885a…7846"}},
      {"product, last known, no Node ID",
       ReleaseTier::product,
       true,
       unknown,
       {"Velmo Korvex — Running", "Velmo Devnet · connected (last known)",
        "Velmo ID: Verified (last known)", "Contribution: probe.v1 · Active (last known)",
        std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Designated initialisers must follow Inputs' field order.
    EXPECT_EQ(TrayLines::derive({.tier = c.tier,
                                 .overview = overview,
                                 .velmoID = velmoID,
                                 .contribution = contribution,
                                 .shortNodeID = c.nodeID,
                                 .lastKnown = c.lastKnown}),
              c.lines);
  }
}

// The title prefix above comes from productTitle, so both of its forms are pinned here as well.
TEST(ProductTitle, ByTier) {
  EXPECT_EQ(productTitle(ReleaseTier::product), "Velmo Korvex");
  EXPECT_EQ(productTitle(ReleaseTier::devPreview), "Velmo Korvex V2");
}

}  // namespace
}  // namespace vk
