/*
 * Tests BoundedQueue: refusal when full, FIFO order, and Get ending through a put, a deadline or a
 * cancellation. A FakeClock drives the deadline and cancel cases, with AwaitSleepers making sure
 * the consumer is blocked first. Other tests check that only accepted puts bump the shared waker's
 * epoch, and that many concurrent producers and one consumer lose and duplicate nothing.
 */
#include "node/base/bounded_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "node/base/fake_clock.h"

namespace base {
namespace {

using std::chrono::seconds;

// Capacity 2 refuses "c". One TryGet frees a slot for "d", which then comes out after "b".
TEST(BoundedQueueTest, PutRefusesWhenFullAndKeepsOrder) {
  BoundedQueue<std::string> q(2);
  EXPECT_TRUE(q.TryPut("a"));
  EXPECT_TRUE(q.TryPut("b"));
  EXPECT_FALSE(q.TryPut("c"));
  EXPECT_EQ(q.size(), 2u);
  EXPECT_EQ(q.TryGet(), "a");
  EXPECT_TRUE(q.TryPut("d"));
  EXPECT_EQ(q.TryGet(), "b");
  EXPECT_EQ(q.TryGet(), "d");
  EXPECT_EQ(q.TryGet(), std::nullopt);
}

TEST(BoundedQueueTest, GetWaitsForAPut) {
  BoundedQueue<int> q(8);
  Context ctx = Context::Background();
  std::optional<int> got;
  // The put may happen before or after the consumer starts waiting. Either TryGet finds the item,
  // or the waker's epoch changes and wakes it.
  std::thread consumer([&] { got = q.Get(ctx); });
  EXPECT_TRUE(q.TryPut(42));
  consumer.join();
  EXPECT_EQ(got, 42);
}

TEST(BoundedQueueTest, GetReturnsOnCancellationAndDeadline) {
  FakeClock clock;
  Context root = Context::Background(clock);
  BoundedQueue<int> q(2);

  std::optional<int> got = 1;
  std::thread t([&] { got = q.Get(root.WithTimeout(seconds(60))); });
  ASSERT_TRUE(clock.AwaitSleepers(1));
  clock.Advance(seconds(60));
  t.join();
  EXPECT_EQ(got, std::nullopt);

  got = 1;
  std::thread c([&] { got = q.Get(root); });
  ASSERT_TRUE(clock.AwaitSleepers(1));
  root.Cancel();
  c.join();
  EXPECT_EQ(got, std::nullopt);

  // An ended context wins over a waiting item, which stays queued.
  ASSERT_TRUE(q.TryPut(7));
  EXPECT_EQ(q.Get(root), std::nullopt);
  EXPECT_EQ(q.size(), 1u);
}

TEST(BoundedQueueTest, SharedWakerSeesPuts) {
  auto waker = std::make_shared<Waker>();
  BoundedQueue<int> q(1, waker);
  const auto epoch = waker->Epoch();
  EXPECT_TRUE(q.TryPut(1));
  EXPECT_NE(waker->Epoch(), epoch);
  const auto full = waker->Epoch();
  EXPECT_FALSE(q.TryPut(2));  // refused: no wake-up
  EXPECT_EQ(waker->Epoch(), full);
}

// Producers never block and every accepted item arrives once (for the thread sanitizer).
TEST(BoundedQueueTest, ManyProducersOneConsumer) {
  // A small capacity makes producers meet a full queue often, so refused puts happen; only
  // accepted ones are counted.
  BoundedQueue<int> q(8);
  Context root = Context::Background();
  std::atomic<int> accepted{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    producers.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        if (q.TryPut(1)) ++accepted;
      }
    });
  }
  int received = 0;
  std::thread consumer([&] {
    while (q.Get(root)) ++received;
  });
  for (auto& t : producers) t.join();
  while (q.size() > 0) std::this_thread::yield();
  root.Cancel();
  consumer.join();
  EXPECT_EQ(received, accepted.load());
  EXPECT_GT(received, 0);
}

}  // namespace
}  // namespace base
