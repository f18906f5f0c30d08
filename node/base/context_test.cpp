/*
 * Tests Context: cancellation flowing to descendants but not to parents or siblings, and deadlines
 * measured on an injected FakeClock. Other tests cover lazy deadline observation reaching stop
 * callbacks, inheritance of the parent's cause, and waits ended by time, deadline or cancellation.
 * Threads that block are started first, and AwaitSleepers confirms they are waiting before the
 * clock moves or a cancel is made. A final test runs many threads that derive, cancel and drop
 * contexts at once.
 */
#include "node/base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "node/base/fake_clock.h"

namespace base {
namespace {

using std::chrono::seconds;

TEST(ContextTest, BackgroundRunsUntilCancelled) {
  Context root = Context::Background();
  EXPECT_FALSE(root.Done());
  EXPECT_TRUE(root.Err().ok());
  EXPECT_EQ(root.Deadline(), kNoDeadline);
  EXPECT_EQ(root.Remaining(), Duration::max());
  root.Cancel();
  EXPECT_TRUE(root.Done());
  EXPECT_TRUE(root.Err().Is(ErrCanceled()));
  EXPECT_EQ(root.Err().text(), "context canceled");
  EXPECT_TRUE(root.token().stop_requested());
}

TEST(ContextTest, CancellationFlowsDownNotUp) {
  Context root = Context::Background();
  Context child = root.WithCancel();
  Context grandchild = child.WithTimeout(seconds(100));
  Context sibling = root.WithCancel();

  // The child's end reaches the grandchild through its registered callback, while root and sibling
  // are left running.
  child.Cancel();
  EXPECT_TRUE(child.Done());
  EXPECT_TRUE(grandchild.Done());
  EXPECT_TRUE(grandchild.Err().Is(ErrCanceled()));
  EXPECT_FALSE(root.Done());
  EXPECT_FALSE(sibling.Done());

  root.Cancel();
  EXPECT_TRUE(sibling.Done());
}

TEST(ContextTest, ChildOfEndedParentIsBornEnded) {
  Context root = Context::Background();
  root.Cancel();
  // Both children register on an already-stopped token, so their callbacks run during
  // construction.
  EXPECT_TRUE(root.WithCancel().Done());
  EXPECT_TRUE(root.WithTimeout(seconds(5)).Err().Is(ErrCanceled()));
}

TEST(ContextTest, DeadlineOnTheInjectedClock) {
  FakeClock clock;
  Context root = Context::Background(clock);
  Context ctx = root.WithTimeout(seconds(5));
  // Exactly 5s remain because the fake clock does not move on its own.
  EXPECT_EQ(ctx.Remaining(), seconds(5));
  clock.Advance(seconds(4));
  EXPECT_FALSE(ctx.Done());
  EXPECT_TRUE(ctx.Err().ok());
  clock.Advance(seconds(1));
  EXPECT_TRUE(ctx.Done());
  EXPECT_TRUE(ctx.Err().Is(ErrDeadlineExceeded()));
  EXPECT_EQ(ctx.Err().text(), "context deadline exceeded");
  EXPECT_EQ(ctx.Remaining(), Duration::zero());
  // The first cause stays; the parent is untouched.
  ctx.Cancel();
  EXPECT_TRUE(ctx.Err().Is(ErrDeadlineExceeded()));
  EXPECT_FALSE(root.Done());
}

TEST(ContextTest, ObservedDeadlineRequestsStopForCallbacks) {
  FakeClock clock;
  Context ctx = Context::Background(clock).WithTimeout(seconds(1));
  std::atomic<int> called{0};
  std::stop_callback cb(ctx.token(), [&] { ++called; });
  clock.Advance(seconds(1));
  // Advancing the clock alone requests nothing. Done observes the deadline and runs the callback
  // synchronously, so the count is 1 right after.
  EXPECT_EQ(called, 0);  // nobody looked yet
  EXPECT_TRUE(ctx.Done());
  EXPECT_EQ(called, 1);
}

TEST(ContextTest, ChildDeadlineNeverLaterThanParent) {
  FakeClock clock;
  Context parent = Context::Background(clock).WithTimeout(seconds(2));
  // A 20s request under a 2s parent is capped to the parent's deadline.
  Context longer = parent.WithTimeout(seconds(20));
  Context shorter = parent.WithTimeout(seconds(1));
  EXPECT_EQ(longer.Deadline(), parent.Deadline());
  EXPECT_LT(shorter.Deadline(), parent.Deadline());
  clock.Advance(seconds(2));
  // The child sees the parent's deadline itself and reports it as its own cause.
  EXPECT_TRUE(longer.Err().Is(ErrDeadlineExceeded()));
}

TEST(ContextTest, ChildTakesParentsCause) {
  FakeClock clock;
  Context parent = Context::Background(clock).WithTimeout(seconds(1));
  Context child = parent.WithCancel();
  clock.Advance(seconds(1));
  ASSERT_TRUE(parent.Done());
  // parent.Done records the deadline and stops; the child's callback then ends the child with that
  // same cause.
  EXPECT_TRUE(child.Err().Is(ErrDeadlineExceeded()));
}

TEST(ContextTest, WaitEndsAtTimeOrCancel) {
  FakeClock clock;
  Context root = Context::Background(clock);
  Context ctx = root.WithCancel();

  // Times out on the fake clock without being done.
  std::atomic<int> result{-1};
  // The context itself never ends here, so WaitFor returns false once the 30s pass.
  std::thread waiter([&] { result = ctx.WaitFor(seconds(30)) ? 1 : 0; });
  ASSERT_TRUE(clock.AwaitSleepers(1));
  clock.Advance(seconds(30));
  waiter.join();
  EXPECT_EQ(result, 0);

  // Cancellation from another thread ends a wait with no time limit.
  std::thread blocked([&] { result = ctx.WaitFor(Duration::max()) ? 1 : 0; });
  ASSERT_TRUE(clock.AwaitSleepers(1));
  root.Cancel();
  blocked.join();
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(ctx.WaitFor(seconds(1)));  // already done: returns at once
}

TEST(ContextTest, WaitEndsAtDeadline) {
  FakeClock clock;
  Context ctx = Context::Background(clock).WithTimeout(seconds(2));
  std::atomic<bool> done{false};
  // The wait is limited to the earlier 2s deadline, so advancing 2s ends it, and it returns true.
  std::thread waiter([&] { done = ctx.WaitFor(seconds(30)); });
  ASSERT_TRUE(clock.AwaitSleepers(1));
  clock.Advance(seconds(2));
  waiter.join();
  EXPECT_TRUE(done);
  EXPECT_TRUE(ctx.Err().Is(ErrDeadlineExceeded()));
}

TEST(ContextTest, RealDeadlineEndsWait) {
  // On the real clock, only the 20 ms deadline can end Wait.
  Context ctx = Context::Background().WithTimeout(std::chrono::milliseconds(20));
  ctx.Wait();
  EXPECT_TRUE(ctx.Err().Is(ErrDeadlineExceeded()));
}

// Many threads cancelling, deriving and dropping contexts at once (for the thread sanitizer).
TEST(ContextTest, ConcurrentCancelAndDerive) {
  for (int round = 0; round < 20; ++round) {
    Context root = Context::Background();
    std::vector<std::thread> threads;
    std::atomic<int> ended{0};
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&, i] {
        Context c = root.WithCancel();
        for (int j = 0; j < 50; ++j) {
          Context g = c.WithTimeout(seconds(60));
          if (i == 0 && j == 25) root.Cancel();
          // Keeping an ended grandchild as c lets that thread's final Wait return at once.
          // Otherwise c ends through root's cancellation by thread 0.
          if (g.Done()) c = g;
        }
        c.Wait();
        ++ended;
      });
    }
    for (auto& t : threads) t.join();
    // All 8 waits returned, so every child was ended by the one root Cancel.
    EXPECT_EQ(ended, 8);
  }
}

}  // namespace
}  // namespace base
