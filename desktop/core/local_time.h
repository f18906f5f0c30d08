// Unix seconds as the user reads them: in the local time zone and, for month names, the
// process's LC_TIME locale. A value with no date in the years 1 to 9999 of the local zone
// reads as "—", so no 64-bit value is ever handed to the C library beyond what it converts.
// Thread-safe (localtime_r; the C library guards its zone).
#ifndef DESKTOP_CORE_LOCAL_TIME_H_
#define DESKTOP_CORE_LOCAL_TIME_H_

#include <cstdint>
#include <string>

namespace vk {

// The medium date and the short time, e.g. "16 Dec 2026, 02:17"; "—" also below 1 (a time
// the daemon has not set).
std::string localTime(std::int64_t unixSeconds);

// The time of day, "HH:MM" on the 24-hour clock.
std::string localClock(std::int64_t unixSeconds);

}  // namespace vk

#endif  // DESKTOP_CORE_LOCAL_TIME_H_
