/*
 * Checks Ticker on a fake clock: the ticks taken and the next due time step by step, Stop and
 * Reset, and Wait ended by a tick or a cancel.
 */
#include "node/base/ticker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "node/base/fake_clock.h"

namespace base {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(TickerTest, HoldsBackOneMissedTickAndDropsTheRest) {
  FakeClock clock;
  const MonoTime start = clock.MonoNow();
  Ticker t(clock, seconds(5));
  struct Step {
    Duration advance;
    bool tick;
    Duration next;  // from start
  };
  // Trace of the 17 s step: now is 22 s, so 22 / 5 + 1 = 5 periods and the next tick is at 25 s.
  const Step steps[] = {
      {milliseconds(4999), false, seconds(5)},
      {milliseconds(1), true, seconds(10)},
      {Duration::zero(), false, seconds(10)},
      // Busy for 17 s: the tick of 10 s is held back, those of 15 and 20 are dropped and
      // the next one stays on the 5 s grid.
      {seconds(17), true, seconds(25)},
      {Duration::zero(), false, seconds(25)},
      {seconds(3), true, seconds(30)},  // exactly on a grid point
  };
  for (const Step& s : steps) {
    clock.Advance(s.advance);
    EXPECT_EQ(t.TryTick(), s.tick) << (clock.MonoNow() - start).count();
    EXPECT_EQ(t.Next() - start, s.next) << (clock.MonoNow() - start).count();
  }
}

TEST(TickerTest, StopAndReset) {
  FakeClock clock;
  Ticker t(clock, seconds(1));
  t.Stop();
  clock.Advance(seconds(10));
  EXPECT_FALSE(t.TryTick());
  EXPECT_EQ(t.Next(), kNoDeadline);
  t.Reset(seconds(2));
  // A new grid starts at the current time.
  EXPECT_EQ(t.Next(), clock.MonoNow() + seconds(2));
  clock.Advance(seconds(2));
  EXPECT_TRUE(t.TryTick());
}

TEST(TickerTest, WaitBlocksUntilTickOrCancel) {
  FakeClock clock;
  Context root = Context::Background(clock);
  Ticker t(clock, seconds(30));
  std::atomic<int> result{-1};
  std::thread w([&] { result = t.Wait(root); });
  // Waiting for the sleeper makes the advance and the cancel reach a thread that is already
  // blocked.
  ASSERT_TRUE(clock.AwaitSleepers(1));
  clock.Advance(seconds(30));
  w.join();
  EXPECT_EQ(result, 1);

  // The next tick is now at 60 s and the clock stays put, so only the cancel can end this wait.
  std::thread c([&] { result = t.Wait(root); });
  ASSERT_TRUE(clock.AwaitSleepers(1));
  root.Cancel();
  c.join();
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace base
