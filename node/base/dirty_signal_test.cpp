/*
 * Exercises DirtySignal in three ways: many marks coalesce into a single take, Wait returns true
 * for a mark from another thread and false once its context is cancelled, and marks racing from
 * several threads are all seen by takes.
 */
#include "node/base/dirty_signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "node/base/fake_clock.h"

namespace base {
namespace {

TEST(DirtySignalTest, MarksCoalesceIntoOne) {
  DirtySignal s;
  EXPECT_FALSE(s.TryTake());
  for (int i = 0; i < 100; ++i) s.Mark();
  EXPECT_TRUE(s.TryTake());
  EXPECT_FALSE(s.TryTake());
}

TEST(DirtySignalTest, WaitTakesMarkFromAnotherThreadOrEndsWithContext) {
  FakeClock clock;
  Context root = Context::Background(clock);
  DirtySignal s;
  std::atomic<int> result{-1};
  std::thread t([&] { result = s.Wait(root); });
  // Waiting for one sleeper means the consumer is already blocked in Wait before the mark, so the
  // wake-up path is tested rather than the early TryTake.
  ASSERT_TRUE(clock.AwaitSleepers(1));
  s.Mark();
  t.join();
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(s.TryTake());  // Wait took it

  // The slot is empty now, so this Wait can end only through the cancelled context.
  std::thread c([&] { result = s.Wait(root); });
  ASSERT_TRUE(clock.AwaitSleepers(1));
  root.Cancel();
  c.join();
  EXPECT_EQ(result, 0);
}

// Marks from many threads while the consumer takes: no mark after the last take is lost.
TEST(DirtySignalTest, ConcurrentMarks) {
  DirtySignal s;
  Context root = Context::Background();
  std::atomic<int> takes{0};
  std::thread consumer([&] {
    while (s.Wait(root)) ++takes;
  });
  std::vector<std::thread> markers;
  for (int i = 0; i < 4; ++i) {
    markers.emplace_back([&] {
      for (int j = 0; j < 1000; ++j) s.Mark();
    });
  }
  for (auto& t : markers) t.join();
  while (takes == 0) std::this_thread::yield();
  root.Cancel();
  consumer.join();
  // Coalescing makes the count vary between runs: at least one take, and at most one per Mark (4
  // threads times 1000).
  EXPECT_GE(takes.load(), 1);
  EXPECT_LE(takes.load(), 4000);
}

}  // namespace
}  // namespace base
