// Unix seconds as the user reads them: in the local time zone, worded by the user's locale
// through a `TimeFormat` the caller passes in (the platform's, as core knows no locale). A
// value with no date in the years 1 to 9999 of the local zone reads as "—", so no 64-bit value
// is ever handed to the C library beyond what it converts. Thread-safe (localtime_r; the C
// library guards its zone), as long as the format is.
#ifndef DESKTOP_CORE_LOCAL_TIME_H_
#define DESKTOP_CORE_LOCAL_TIME_H_

#include <cstdint>
#include <optional>
#include <string>

namespace vk {

// A moment on the local wall clock, to the minute: year 1 to 9999, month 1 to 12, day 1 to 31,
// hour 0 to 23, minute 0 to 59.
struct LocalMoment {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  friend bool operator==(const LocalMoment&, const LocalMoment&) = default;
};

// `unixSeconds` on the local wall clock; none when it has no date in the years 1 to 9999 there.
std::optional<LocalMoment> localMoment(std::int64_t unixSeconds);

// How the user's locale words a moment. Implementations are immutable once built, so any
// thread may call them. A text in a right-to-left script comes isolated (U+2068 … U+2069), so
// callers may set it inside lines of their own.
class TimeFormat {
 public:
  virtual ~TimeFormat() = default;
  // The medium date and the short time, e.g. "Nov 14, 2023, 10:13 PM" in American English.
  virtual std::string dateAndTime(const LocalMoment& moment) const = 0;
  // The short time of day, e.g. "10:13 PM" in American English.
  virtual std::string timeOfDay(const LocalMoment& moment) const = 0;
};

// The medium date and the short time in `format`; "—" also below 1 (a time the daemon has not
// set).
std::string localTime(std::int64_t unixSeconds, const TimeFormat& format);

// The short time of day in `format`, of any time with a date.
std::string localTimeOfDay(std::int64_t unixSeconds, const TimeFormat& format);

// The time of day, "HH:MM" on the 24-hour clock in every locale.
std::string localClock(std::int64_t unixSeconds);

}  // namespace vk

#endif  // DESKTOP_CORE_LOCAL_TIME_H_
