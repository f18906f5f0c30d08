// UTC time stamps in the forms the daemon writes: RFC 3339 ("2006-01-02T15:04:05Z") and the
// log's date and time ("2006/01/02 15:04:05"). Pure functions; any thread.
#ifndef NODE_BASE_TIME_FORMAT_H_
#define NODE_BASE_TIME_FORMAT_H_

#include <cstdint>
#include <string>

#include "node/base/clock.h"

namespace base {

// The calendar fields of a time in UTC.
struct CivilTime {
  std::int64_t year;
  int month, day, hour, minute, second;  // 1-12, 1-31, 0-23, 0-59, 0-59
};

CivilTime ToCivilUTC(std::int64_t unix_seconds);

// "2006-01-02T15:04:05Z"; whole seconds (no fraction), as Go's time.RFC3339 in UTC.
std::string FormatRFC3339(std::int64_t unix_seconds);
inline std::string FormatRFC3339(WallTime t) { return FormatRFC3339(t.UnixSeconds()); }

// "2006/01/02 15:04:05", as Go's log with LstdFlags and LUTC (without the trailing blank).
std::string FormatLogTime(WallTime t);

}  // namespace base

#endif  // NODE_BASE_TIME_FORMAT_H_
