/*
 * Maps tones to spoken meanings and tabs to their names and back. appTabFrom walks kAllTabs
 * comparing exact names, so it stays in step with rawValue.
 */
#include "desktop/core/tone.h"

namespace vk {

std::string_view toneMeaning(Tone tone, std::string_view headline) {
  switch (tone) {
    case Tone::good:
      return "good";
    case Tone::working:
      // Only the single ellipsis character counts: a headline ending in three full stops stays
      // neutral.
      return headline.ends_with("…") ? "in progress" : "neutral";
    case Tone::warning:
      return "needs attention";
    case Tone::bad:
      return "problem";
  }
  // Reached only for a value outside the enum's cases, as is the empty name returned by rawValue
  // below.
  return "neutral";
}

std::string_view rawValue(AppTab tab) {
  switch (tab) {
    case AppTab::overview:
      return "overview";
    case AppTab::node:
      return "node";
    case AppTab::network:
      return "network";
    case AppTab::capabilities:
      return "capabilities";
    case AppTab::contribution:
      return "contribution";
    case AppTab::activity:
      return "activity";
    case AppTab::settings:
      return "settings";
  }
  return {};
}

std::optional<AppTab> appTabFrom(std::string_view raw) {
  for (AppTab tab : kAllTabs) {
    if (rawValue(tab) == raw) return tab;
  }
  return std::nullopt;
}

}  // namespace vk
