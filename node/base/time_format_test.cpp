/*
 * Checks both layouts against fixed times, among them times before 1970, the epoch, century
 * boundaries and the last second of year 9999.
 */
#include "node/base/time_format.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(TimeFormatTest, RFC3339AndLogForms) {
  struct Case {
    std::int64_t unix;
    const char* rfc3339;
    const char* log;
  };
  // 2000-03-01 falls exactly on the start of a 400-year cycle in ToCivilUTC, and 1900 is a century
  // year without a leap day.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z", "1970/01/01 00:00:00"},
      {1136214245, "2006-01-02T15:04:05Z", "2006/01/02 15:04:05"},
      {1709251199, "2024-02-29T23:59:59Z", "2024/02/29 23:59:59"},  // leap day
      {951868800, "2000-03-01T00:00:00Z", "2000/03/01 00:00:00"},
      {-1, "1969-12-31T23:59:59Z", "1969/12/31 23:59:59"},
      {-2208988800, "1900-01-01T00:00:00Z", "1900/01/01 00:00:00"},
      {253402300799, "9999-12-31T23:59:59Z", "9999/12/31 23:59:59"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatRFC3339(c.unix), c.rfc3339) << c.unix;
    if (c.unix < 9'000'000'000) {  // within WallTime's range
      EXPECT_EQ(FormatLogTime(WallTime::FromUnix(c.unix, 999'999'999)), c.log) << c.unix;
    }
  }
  // Fractions are dropped, rounding towards the past.
  EXPECT_EQ(FormatRFC3339(WallTime{-1}), "1969-12-31T23:59:59Z");
}

}  // namespace
}  // namespace base
