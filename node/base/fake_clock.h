// A clock for tests: time stands still until the test advances it, and waits on it end when
// the test moves time past their deadline. Any thread may call it; tests usually advance it
// from the test thread while the code under test waits on another.
#ifndef NODE_BASE_FAKE_CLOCK_H_
#define NODE_BASE_FAKE_CLOCK_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "node/base/clock.h"

namespace base {

class FakeClock final : public Clock {
 public:
  // Starts at the given wall time; the monotonic time starts at an arbitrary fixed point.
  explicit FakeClock(WallTime start = WallTime::FromUnix(1'700'000'000));

  WallTime Now() const override;
  MonoTime MonoNow() const override;
  void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 MonoTime deadline) const override;

  // Moves both clocks forward by d and wakes every waiter whose deadline has come.
  void Advance(Duration d);
  // Sets the wall clock alone (a jump of the system time); waiters are not affected.
  void SetWall(WallTime t);

  // Number of threads now blocked in WaitUntil with a deadline still ahead.
  std::size_t Sleepers() const;
  // Blocks (in real time, at most real_limit) until at least n threads sleep on this clock,
  // so a test advances time only once the code under test waits. False when the limit passed.
  bool AwaitSleepers(std::size_t n,
                     std::chrono::milliseconds real_limit = std::chrono::seconds(10)) const;

 private:
  struct Sleeper {
    std::mutex* mu;
    std::condition_variable* cv;
    MonoTime deadline;
    int notifying = 0;  // Advance is about to touch mu and cv: they must stay alive
  };

  std::size_t sleepingLocked() const;  // mu_ held

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;  // sleepers added, removed or released
  WallTime wall_;
  MonoTime mono_;
  mutable std::vector<std::shared_ptr<Sleeper>> sleepers_;
};

}  // namespace base

#endif  // NODE_BASE_FAKE_CLOCK_H_
