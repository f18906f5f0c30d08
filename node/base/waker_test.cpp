#include "node/base/waker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <semaphore>
#include <thread>

#include "node/base/dirty_signal.h"
#include "node/base/fake_clock.h"
#include "node/base/ticker.h"

namespace base {
namespace {

using std::chrono::seconds;

TEST(WakerTest, WakeAfterEpochIsNeverLost) {
  Waker w;
  Context ctx = Context::Background();
  const auto epoch = w.Epoch();
  w.Wake();  // before the wait: Wait must not block
  EXPECT_TRUE(w.Wait(epoch, ctx));
  EXPECT_EQ(w.Epoch(), epoch + 1);
}

TEST(WakerTest, WaitEndsAtLimitOrCancel) {
  FakeClock clock;
  Context root = Context::Background(clock);
  Waker w;
  std::atomic<int> result{-1};
  std::thread t([&] { result = w.Wait(w.Epoch(), root, clock.MonoNow() + seconds(5)); });
  ASSERT_TRUE(clock.AwaitSleepers(1));
  clock.Advance(seconds(5));
  t.join();
  EXPECT_EQ(result, 0);

  std::thread c([&] { result = w.Wait(w.Epoch(), root); });
  ASSERT_TRUE(clock.AwaitSleepers(1));
  root.Cancel();
  c.join();
  EXPECT_EQ(result, 0);
}

// The runtime's wait on four cases (cancellation, follow tick, status tick, dirty signal),
// driven by a fake clock: steps every 30 s, writes every 5 s, writes on a dirty signal.
class MainLoopShape {
 public:
  explicit MainLoopShape(FakeClock& clock)
      : clock_(clock), waker_(std::make_shared<Waker>()), dirty_(waker_) {}

  void Run(const Context& ctx) {
    Ticker follow(clock_, seconds(30));
    Ticker status(clock_, seconds(5));
    ++steps_;
    for (;;) {
      const auto epoch = waker_->Epoch();
      if (ctx.Done()) {
        stopped_ = true;
        return;
      }
      if (follow.TryTick()) {
        ++steps_;
        continue;
      }
      if (status.TryTick() || dirty_.TryTake()) {
        ++writes_;
        if (on_write) on_write();
        continue;
      }
      waker_->Wait(epoch, ctx, std::min(follow.Next(), status.Next()));
    }
  }

  std::function<void()> on_write;  // runs inside each write, on the loop's thread
  DirtySignal& dirty() { return dirty_; }
  int steps() const { return steps_; }
  int writes() const { return writes_; }
  bool stopped() const { return stopped_; }

 private:
  FakeClock& clock_;
  std::shared_ptr<Waker> waker_;
  DirtySignal dirty_;
  std::atomic<int> steps_{0}, writes_{0};
  std::atomic<bool> stopped_{false};
};

TEST(WakerTest, FourCaseLoopWithFakeClock) {
  FakeClock clock;
  Context root = Context::Background(clock);
  MainLoopShape loop(clock);
  std::thread t([&] { loop.Run(root); });

  ASSERT_TRUE(clock.AwaitSleepers(1));
  EXPECT_EQ(loop.steps(), 1);
  EXPECT_EQ(loop.writes(), 0);

  for (int i = 1; i <= 6; ++i) {
    clock.Advance(seconds(5));
    ASSERT_TRUE(clock.AwaitSleepers(1));
  }
  EXPECT_EQ(loop.steps(), 2);   // the 30 s follow tick
  EXPECT_EQ(loop.writes(), 6);  // one per 5 s status tick

  // A mark wakes the loop for a write; any number of marks made while that write runs lead
  // to exactly one more.
  std::binary_semaphore in_write{0}, go_on{0};
  std::atomic<bool> hold{true};
  loop.on_write = [&] {
    if (hold.exchange(false)) {
      in_write.release();
      go_on.acquire();
    }
  };
  loop.dirty().Mark();
  in_write.acquire();
  EXPECT_EQ(loop.writes(), 7);
  for (int i = 0; i < 10; ++i) loop.dirty().Mark();
  go_on.release();
  ASSERT_TRUE(clock.AwaitSleepers(1));
  EXPECT_EQ(loop.writes(), 8);

  root.Cancel();
  t.join();
  EXPECT_TRUE(loop.stopped());
}

}  // namespace
}  // namespace base
