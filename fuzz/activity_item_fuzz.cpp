// The Activity tab's wording of the node's events, on any event the status document may
// carry. The first byte picks the event's kind (one of the node's five, or another) and its
// time; then come the message, up to the first NUL, and the network's name. Beyond not
// crashing: UTF-8 in gives UTF-8 out, however the app shortens or rewords a message, and the
// vocabulary filter leaves none of the words it replaces. A violation aborts.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/core/activity_item.h"
#include "desktop/core/activity_text.h"
#include "desktop/core/utf8.h"

namespace {

constexpr std::array<std::string_view, 6> kKinds = {"node",         "network", "peer",
                                                    "contribution", "owner",   "receipt"};
constexpr std::array<std::string_view, 6> kReplaced = {"admitted", "ADMITTED",  "ADMISSION",
                                                       "Admitted", "Admission", "admission"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view kind = kKinds[data[0] % kKinds.size()];
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t nul = rest.find('\0');
  const std::string_view message = rest.substr(0, nul);
  const std::string_view network =
      nul == std::string_view::npos ? std::string_view("Velmo devnet") : rest.substr(nul + 1);
  const bool utf8 = vk::isValidUtf8(message) && vk::isValidUtf8(network);

  // Times from before 1970 to past the year 9999.
  const std::int64_t at = (std::int64_t{data[0]} - 128) * 4'000'000'000;
  const std::vector<vk::ActivityItem> items = vk::ActivityItem::timeline(
      {vk::NodeStatus::Event{at, std::string(kind), std::string(message)}}, network);
  if (items.size() != 1 || items.front().raw != message || items.front().at != at) std::abort();
  if (utf8 && !vk::isValidUtf8(items.front().text)) std::abort();
  items.front().clock();

  const std::string state = vk::ActivityItem::stateWord(message, network);
  if (utf8 && !vk::isValidUtf8(state)) std::abort();

  const std::string scrubbed = vk::scrub(message);
  for (const std::string_view word : kReplaced) {
    if (scrubbed.find(word) != std::string::npos) std::abort();
  }
  return 0;
}
