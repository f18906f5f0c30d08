/*
 * Checks that every tab's name reads back to the same tab and that tab names are unique and exact.
 * Also checks that the grey tone is heard as in progress only after the ellipsis character.
 */
#include "desktop/core/tone.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vk {
namespace {

TEST(AppTabNames, EveryTabRoundTripsAndOnlyExactNamesAreTabs) {
  std::set<std::string_view> names;
  for (AppTab tab : kAllTabs) {
    names.insert(rawValue(tab));
    EXPECT_EQ(appTabFrom(rawValue(tab)), tab) << rawValue(tab);
  }
  // A set drops repeats, so a size below the tab count means two tabs share a name.
  EXPECT_EQ(names.size(), kAllTabs.size()) << "two tabs share a name";
  EXPECT_EQ(rawValue(AppTab::contribution), "contribution");
  // An empty name, another letter case, surrounding blanks and an unknown word all give no tab.
  for (std::string_view raw : {"", "Overview", " node", "settings ", "tab"}) {
    EXPECT_FALSE(appTabFrom(raw).has_value()) << raw;
  }
}

// The grey tone marks idle states as well as ongoing ones: only an ongoing headline is heard as
// being in progress.
TEST(ToneMeaning, EachHeadlineIsHeardForWhatItsToneSaysAboutIt) {
  const struct {
    Tone tone;
    std::string_view headline;
    std::string_view heard;
  } cases[] = {
      {Tone::working, "Not connected", "neutral"},
      {Tone::working, "Not joined", "neutral"},
      {Tone::working, "Starts with the node", "neutral"},
      {Tone::working, "SYNCING", "neutral"},
      {Tone::working, "", "neutral"},
      {Tone::working, "Starting…", "in progress"},
      {Tone::working, "Connecting to Velmo DEV…", "in progress"},
      {Tone::working, "Joining...", "neutral"},
      {Tone::good, "Running", "good"},
      {Tone::good, "Verified", "good"},
      {Tone::warning, "Checking…", "needs attention"},
      {Tone::warning, "Restarting in 5 s", "needs attention"},
      {Tone::bad, "Stopped", "problem"},
  };
  // The warning tone stays "needs attention" even on a headline ending in the ellipsis; only the
  // grey tone looks at the text.
  for (const auto& c : cases) {
    EXPECT_EQ(toneMeaning(c.tone, c.headline), c.heard) << c.headline;
  }
}

}  // namespace
}  // namespace vk
