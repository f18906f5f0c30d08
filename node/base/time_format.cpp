/*
 * Turns Unix seconds into UTC calendar fields and writes them in two fixed layouts; ToCivilUTC
 * does the arithmetic and format only pads and joins the fields.
 */
#include "node/base/time_format.h"

#include <cstdio>

namespace base {
namespace {

// Division rounded towards minus infinity, unlike C++'s /: floorDiv(-1, 86400) is -1, so -1 s
// becomes day -1 at 86399 s, that is 23:59:59.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Years 0 to 9999 in four digits, as Go writes them; others in as many digits as they need.
void appendYear(std::string& out, std::int64_t year) {
  char buf[32];
  if (year >= 0 && year <= 9999) {
    std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(year));
  } else {
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(year));
  }
  out += buf;
}

void append2(std::string& out, int v) {
  out += static_cast<char>('0' + v / 10);
  out += static_cast<char>('0' + v % 10);
}

std::string format(std::int64_t unix_seconds, char date_sep, char mid, const char* end) {
  const CivilTime c = ToCivilUTC(unix_seconds);
  std::string out;
  // 20 is the length of the RFC 3339 form with a four-digit year.
  out.reserve(20);
  appendYear(out, c.year);
  out += date_sep;
  append2(out, c.month);
  out += date_sep;
  append2(out, c.day);
  out += mid;
  append2(out, c.hour);
  out += ':';
  append2(out, c.minute);
  out += ':';
  append2(out, c.second);
  out += end;
  return out;
}

}  // namespace

CivilTime ToCivilUTC(std::int64_t unix_seconds) {
  const std::int64_t days = floorDiv(unix_seconds, 86400);
  const std::int64_t secs = unix_seconds - days * 86400;
  // Days to civil date in the proleptic Gregorian calendar (H. Hinnant's algorithm).
  const std::int64_t z = days + 719468;
  const std::int64_t era = floorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Trace of 951868800: days is 11017 and z is 730485 = 5 * 146097, so doe, yoe, doy and mp are
  // all 0, giving 2000-03-01.
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return CivilTime{year,
                   month,
                   day,
                   static_cast<int>(secs / 3600),
                   static_cast<int>(secs / 60 % 60),
                   static_cast<int>(secs % 60)};
}

std::string FormatRFC3339(std::int64_t unix_seconds) { return format(unix_seconds, '-', 'T', "Z"); }

std::string FormatLogTime(WallTime t) { return format(t.UnixSeconds(), '/', ' ', ""); }

}  // namespace base
