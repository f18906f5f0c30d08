// One line of the Activity tab: a node event in the app's own, shorter wording, with the
// node's message kept beside it; and the rewording of the node's known messages by their
// kind and first words. Pure, any thread.
#ifndef DESKTOP_CORE_ACTIVITY_ITEM_H_
#define DESKTOP_CORE_ACTIVITY_ITEM_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/core/node_status.h"

namespace vk {

struct ActivityItem {
  std::int64_t at = 0;  // Unix seconds, from the event
  std::string text;     // the line shown
  std::string raw;      // the node's message exactly as written
  friend bool operator==(const ActivityItem&, const ActivityItem&) = default;

  // The decimal `at`, "|" and `raw`. Not unique: two equal messages in one second share it,
  // so views keep rows apart by position, not by this.
  std::string id() const;
  // The local time of day of `at`, "HH:MM" on the 24-hour clock.
  std::string clock() const;

  // The events as items, newest first; `network` is the network's display name.
  static std::vector<ActivityItem> timeline(const std::vector<NodeStatus::Event>& events,
                                            std::string_view network);
  // The app's wording of one event; a message it does not know passes through `scrub`.
  static std::string humanize(std::string_view kind, std::string_view message,
                              std::string_view network);
  // The word for a join state inside an activity line ("contributing" …).
  static std::string stateWord(std::string_view state, std::string_view reason);
};

}  // namespace vk

#endif  // DESKTOP_CORE_ACTIVITY_ITEM_H_
