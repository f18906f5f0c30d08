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
  EXPECT_EQ(names.size(), kAllTabs.size()) << "two tabs share a name";
  EXPECT_EQ(rawValue(AppTab::contribution), "contribution");
  for (std::string_view raw : {"", "Overview", " node", "settings ", "tab"}) {
    EXPECT_FALSE(appTabFrom(raw).has_value()) << raw;
  }
}

}  // namespace
}  // namespace vk
