#include "desktop/core/local_time.h"

#include <time.h>

#include <cstdio>
#include <limits>

namespace vk {
namespace {

// 0001-01-01 and 9999-12-31 23:59:59 UTC, widened by the widest zone offset: seconds outside
// are outside the years 1 to 9999 in every zone, and the C library is not asked at all.
constexpr std::int64_t kEarliestShown = -62135596800LL - 26 * 3600;
constexpr std::int64_t kLatestShown = 253402300799LL + 26 * 3600;
constexpr const char* kMissing = "—";

}  // namespace

std::optional<LocalMoment> localMoment(std::int64_t unixSeconds) {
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
  return LocalMoment{
      .year = static_cast<int>(year),
      .month = local.tm_mon + 1,
      .day = local.tm_mday,
      .hour = local.tm_hour,
      .minute = local.tm_min,
  };
}

std::string localTime(std::int64_t unixSeconds, const TimeFormat& format) {
  if (unixSeconds < 1) return kMissing;
  const std::optional<LocalMoment> moment = localMoment(unixSeconds);
  return moment ? format.dateAndTime(*moment) : kMissing;
}

std::string localTimeOfDay(std::int64_t unixSeconds, const TimeFormat& format) {
  const std::optional<LocalMoment> moment = localMoment(unixSeconds);
  return moment ? format.timeOfDay(*moment) : kMissing;
}

std::string localClock(std::int64_t unixSeconds) {
  const std::optional<LocalMoment> moment = localMoment(unixSeconds);
  if (!moment) return kMissing;
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", moment->hour, moment->minute);
  return text;
}

}  // namespace vk
