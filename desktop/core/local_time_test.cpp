/*
 * Tests local-time wording under zones set through the fixture. kTimes gives the YYYY-MM-DD HH:MM
 * form that the expected texts show. The rows trace the year limits 1 to 9999 in the local zone,
 * the dash for times below 1 that only localTime shows, and the 24-hour clock that ignores the
 * format.
 */
#include "desktop/core/local_time.h"

#include <gtest/gtest.h>

#include <limits>

#include "desktop/core/testing/local_zone.h"
#include "desktop/core/testing/plain_time_format.h"

namespace vk {
namespace {

using LocalTime = coretest::LocalZoneTest;

const coretest::PlainTimeFormat kTimes;

// 1 and 59 both read 00:00 because seconds are dropped, and 1'700'000'000 is 22:13:20 in UTC.
TEST_F(LocalTime, HandsTheLocalWallClockToTheFormat) {
  const struct {
    std::int64_t seconds;
    std::string text;
  } cases[] = {
      {1, "1970-01-01 00:00"},
      {59, "1970-01-01 00:00"},
      {1'700'000'000, "2023-11-14 22:13"},
      {253402300799LL, "9999-12-31 23:59"},
  };
  for (const auto& c : cases) EXPECT_EQ(localTime(c.seconds, kTimes), c.text) << c.seconds;
}

TEST_F(LocalTime, FollowsTheTimeZone) {
  // In POSIX TZ the sign is reversed, so UTC-2 is two hours ahead: 22:13 becomes 00:13 the next
  // day.
  setZone("UTC-2");  // POSIX: two hours east of UTC
  EXPECT_EQ(localTime(1'700'000'000, kTimes), "2023-11-15 00:13");
  setZone("UTC+5");
  EXPECT_EQ(localTime(1, kTimes), "1969-12-31 19:00");
}

TEST_F(LocalTime, ShowsADashForWhatHasNoDate) {
  const std::int64_t cases[] = {
      0,
      -1,
      std::numeric_limits<std::int64_t>::min(),
      253402300800LL,  // year 10000
      67768036191676800LL,
      std::numeric_limits<std::int64_t>::max(),
  };
  for (const std::int64_t seconds : cases) EXPECT_EQ(localTime(seconds, kTimes), "—") << seconds;
}

// Past 9999 in UTC is still 9999 in a zone west of it, and past it in every zone later on.
TEST_F(LocalTime, YearLimitIsTheLocalYear) {
  setZone("UTC+5");
  // 253402300800 is the first second of the year 10000 in UTC; five hours west it is still
  // 9999-12-31 19:00.
  EXPECT_EQ(localTime(253402300800LL, kTimes), "9999-12-31 19:00");
  EXPECT_EQ(localTime(253402300800LL + 5 * 3600, kTimes), "—");
  setZone("UTC-14");
  // Fourteen hours east, the last UTC second of 9999 is already 10000-01-01 13:59 locally, so it
  // reads as a dash.
  EXPECT_EQ(localTime(253402300799LL, kTimes), "—");
}

TEST_F(LocalTime, ClockIsHoursAndMinutesOnTheTwentyFourHourClock) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const struct {
    std::int64_t at;
    std::string clock;
  } cases[] = {
      {1700000000, "22:13"},     {0, "00:00"}, {-1, "23:59"}, {3600 * 9 + 60 * 5, "09:05"},
      {253402300799LL, "23:59"}, {kMax, "—"},  {kMin, "—"},
  };
  // 0 and -1 read 00:00 and 23:59 here, because localClock has no rule against times below 1.
  for (const auto& c : cases) EXPECT_EQ(localClock(c.at), c.clock) << c.at;
  setZone("UTC-2");
  EXPECT_EQ(localClock(1700000000), "00:13");
}

// The expiry's time of day has no rule for times before 1970, only for times without a date.
TEST_F(LocalTime, TimeOfDayOfAnyTimeWithADate) {
  EXPECT_EQ(localTimeOfDay(1'700'000'000, kTimes), "22:13");
  EXPECT_EQ(localTimeOfDay(0, kTimes), "00:00");
  // -59 is 23:59:01 on 1969-12-31, shown as 23:59.
  EXPECT_EQ(localTimeOfDay(-59, kTimes), "23:59");
  EXPECT_EQ(localTimeOfDay(253402300800LL, kTimes), "—");
  EXPECT_EQ(localTimeOfDay(std::numeric_limits<std::int64_t>::min(), kTimes), "—");
}

}  // namespace
}  // namespace vk
