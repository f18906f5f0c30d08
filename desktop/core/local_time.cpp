#include "desktop/core/local_time.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string_view>

namespace vk {
namespace {

// 0001-01-01 and 9999-12-31 23:59:59 UTC, widened by the widest zone offset: seconds outside
// are outside the years 1 to 9999 in every zone, and the C library is not asked at all.
constexpr std::int64_t kEarliestShown = -62135596800LL - 26 * 3600;
constexpr std::int64_t kLatestShown = 253402300799LL + 26 * 3600;
constexpr const char* kMissing = "—";

// `unixSeconds` in the local zone through strftime's `pattern`, or none when it has no date
// in the years 1 to 9999 there.
std::optional<std::string> formatLocal(std::int64_t unixSeconds, const char* pattern) {
  if (unixSeconds < kEarliestShown || unixSeconds > kLatestShown) return std::nullopt;
  if constexpr (sizeof(time_t) < sizeof(std::int64_t)) {
    if (unixSeconds > std::numeric_limits<time_t>::max() ||
        unixSeconds < std::numeric_limits<time_t>::min()) {
      return std::nullopt;
    }
  }
  const time_t seconds = static_cast<time_t>(unixSeconds);
  // Follows a change of TZ; the C library keeps its zone behind its own lock.
  tzset();
  struct tm local {};
  if (localtime_r(&seconds, &local) == nullptr) return std::nullopt;
  const long long year = static_cast<long long>(local.tm_year) + 1900;
  if (year < 1 || year > 9999) return std::nullopt;
  std::array<char, 256> buffer{};
  const std::size_t length = strftime(buffer.data(), buffer.size(), pattern, &local);
  if (length == 0) return std::nullopt;
  return std::string(buffer.data(), length);
}

}  // namespace

std::string localTime(std::int64_t unixSeconds) {
  if (unixSeconds < 1) return kMissing;
  // The month by its abbreviated name, the time without seconds.
  auto text = formatLocal(unixSeconds, "%e %b %Y, %H:%M");
  if (!text) return kMissing;
  text->erase(0, std::min(text->find_first_not_of(' '), text->size()));
  return *text;
}

std::string localClock(std::int64_t unixSeconds) {
  return formatLocal(unixSeconds, "%H:%M").value_or(kMissing);
}

}  // namespace vk
