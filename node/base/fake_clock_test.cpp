/*
 * Covers WallTime's split into seconds and nanoseconds, RealClock against time(), and FakeClock.
 * Advance moves both clocks while SetWall moves only wall time, a sleep ends only once its
 * deadline is reached, several sleepers wake on one Advance, and AwaitSleepers gives up after its
 * real-time limit.
 */
#include "node/base/fake_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace base {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(WallTimeTest, SecondsRoundDownAsGoDoes) {
  struct Case {
    std::int64_t nanos, seconds;
    std::int32_t rest;
  };
  // Negative times round toward minus infinity: -1 ns is second -1 plus 999999999 ns, so the
  // nanosecond part stays in [0, 1e9).
  for (const Case& c : {Case{0, 0, 0}, Case{1'500'000'000, 1, 500'000'000},
                        Case{-1, -1, 999'999'999}, Case{-1'000'000'000, -1, 0}}) {
    WallTime t{c.nanos};
    EXPECT_EQ(t.UnixSeconds(), c.seconds) << c.nanos;
    EXPECT_EQ(t.Nanos(), c.rest) << c.nanos;
  }
}

TEST(RealClockTest, WallTimeIsNow) {
  // time() reads a coarser clock that may lag a tick behind: allow a second either way.
  const std::int64_t before = std::time(nullptr);
  const std::int64_t now = RealClock().Now().UnixSeconds();
  EXPECT_GE(now, before - 1);
  EXPECT_LE(now, std::time(nullptr) + 1);
}

TEST(FakeClockTest, AdvanceMovesBothClocks) {
  FakeClock clock(WallTime::FromUnix(100));
  const MonoTime m0 = clock.MonoNow();
  clock.Advance(seconds(5));
  EXPECT_EQ(clock.Now().UnixSeconds(), 105);
  EXPECT_EQ(clock.MonoNow() - m0, seconds(5));
  clock.SetWall(WallTime::FromUnix(50));  // a jump of the system time
  EXPECT_EQ(clock.Now().UnixSeconds(), 50);
  EXPECT_EQ(clock.MonoNow() - m0, seconds(5));
}

TEST(FakeClockTest, SleepEndsOnlyWhenTimeReachesItsEnd) {
  FakeClock clock;
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    SleepFor(clock, seconds(30));
    woke = true;
  });
  ASSERT_TRUE(clock.AwaitSleepers(1));
  // One second short of the 30-second deadline, so the sleeper must stay blocked.
  clock.Advance(seconds(29));
  // Still asleep: the thread is back on the clock with its deadline ahead.
  ASSERT_TRUE(clock.AwaitSleepers(1));
  EXPECT_FALSE(woke);
  clock.Advance(seconds(1));
  sleeper.join();
  EXPECT_TRUE(woke);
  EXPECT_EQ(clock.Sleepers(), 0u);
}

TEST(FakeClockTest, ManySleepersWokenTogether) {
  FakeClock clock;
  std::vector<std::thread> threads;
  for (int i = 1; i <= 8; ++i) {
    // Deadlines run from 100 ms to 800 ms, all inside the one-second Advance, so a single Advance
    // must release all eight.
    threads.emplace_back([&clock, i] { SleepFor(clock, milliseconds(100 * i)); });
  }
  ASSERT_TRUE(clock.AwaitSleepers(8));
  clock.Advance(seconds(1));
  for (auto& t : threads) t.join();
}

TEST(FakeClockTest, AwaitSleepersGivesUp) {
  FakeClock clock;
  // No thread sleeps on this clock, so the call waits the full 20 ms of real time and reports
  // false.
  EXPECT_FALSE(clock.AwaitSleepers(1, milliseconds(20)));
}

}  // namespace
}  // namespace base
