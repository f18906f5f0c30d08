/*
 * Implements the system clock, reading CLOCK_REALTIME for wall time and std::chrono::steady_clock
 * for monotonic time, and SleepFor on top of any Clock's timed wait.
 */
#include "node/base/clock.h"

#include <time.h>

namespace base {
namespace {

class SystemClock final : public Clock {
 public:
  WallTime Now() const override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return WallTime::FromUnix(ts.tv_sec, ts.tv_nsec);
  }

  MonoTime MonoNow() const override {
    // The cast converts steady_clock's native duration to the nanosecond Duration of MonoTime.
    return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
  }

  void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 MonoTime deadline) const override {
    // With kNoDeadline, only a notification or a spurious wake-up ends the wait.
    if (deadline == kNoDeadline) {
      cv.wait(lock);
    } else {
      cv.wait_until(lock, deadline);
    }
  }
};

}  // namespace

const Clock& RealClock() {
  static const SystemClock clock;
  return clock;
}

void SleepFor(const Clock& clock, Duration d) {
  std::mutex mu;
  std::condition_variable cv;  // never notified: only the clock ends the wait
  std::unique_lock lock(mu);
  // Saturating keeps a huge d from overflowing. The loop re-checks the time because WaitUntil may
  // return early.
  const MonoTime until = AddSaturating(clock.MonoNow(), d);
  while (clock.MonoNow() < until) clock.WaitUntil(lock, cv, until);
}

}  // namespace base
