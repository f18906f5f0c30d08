/*
 * Parses a pid text by stripping one sign and requiring ASCII digits only. It then reads the
 * magnitude as 64 bits and checks it against the sign's 32-bit limit.
 */
#include "desktop/core/pid_text.h"

#include <algorithm>
#include <charconv>

namespace vk {

std::optional<std::int32_t> pidFromText(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  // Digits beyond 64 bits make from_chars fail, so such a text is rejected before the range check.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // The negative limit is one larger, so "-2147483648" is accepted, and the 64-bit negation yields
  // INT32_MIN before the cast.
  const std::uint64_t limit = negative ? 2147483648ULL : 2147483647ULL;
  if (magnitude > limit) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                            : static_cast<std::int64_t>(magnitude));
}

}  // namespace vk
