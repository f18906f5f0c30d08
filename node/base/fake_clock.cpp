#include "node/base/fake_clock.h"

#include <algorithm>

namespace base {

FakeClock::FakeClock(WallTime start)
    : wall_(start), mono_(MonoTime(std::chrono::hours(24 * 365))) {}

WallTime FakeClock::Now() const {
  std::lock_guard g(mu_);
  return wall_;
}

MonoTime FakeClock::MonoNow() const {
  std::lock_guard g(mu_);
  return mono_;
}

void FakeClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                          MonoTime deadline) const {
  auto self = std::make_shared<Sleeper>(Sleeper{lock.mutex(), &cv, deadline});
  {
    std::lock_guard g(mu_);
    if (mono_ >= deadline) return;
    sleepers_.push_back(self);
  }
  changed_.notify_all();
  // Advance takes the caller's mutex before it notifies, and we hold that mutex from the
  // registration above until wait() releases it, so no wake-up falls between the two.
  cv.wait(lock);
  // Advance may still be about to lock our mutex and notify our cv: let go of the mutex and
  // wait until it is done, so both outlive its use of them.
  lock.unlock();
  {
    std::unique_lock g(mu_);
    changed_.wait(g, [&] { return self->notifying == 0; });
    sleepers_.erase(std::remove(sleepers_.begin(), sleepers_.end(), self), sleepers_.end());
  }
  changed_.notify_all();
  lock.lock();
}

void FakeClock::Advance(Duration d) {
  std::vector<std::shared_ptr<Sleeper>> due;
  {
    std::lock_guard g(mu_);
    mono_ += d;
    wall_ = wall_ + d;
    for (const auto& s : sleepers_) {
      if (s->deadline <= mono_) {
        ++s->notifying;
        due.push_back(s);
      }
    }
  }
  for (const auto& s : due) {
    { std::lock_guard g(*s->mu); }
    s->cv->notify_all();
  }
  {
    std::lock_guard g(mu_);
    for (const auto& s : due) --s->notifying;
  }
  changed_.notify_all();
}

void FakeClock::SetWall(WallTime t) {
  std::lock_guard g(mu_);
  wall_ = t;
}

std::size_t FakeClock::sleepingLocked() const {
  return static_cast<std::size_t>(std::count_if(
      sleepers_.begin(), sleepers_.end(), [&](const auto& s) { return s->deadline > mono_; }));
}

std::size_t FakeClock::Sleepers() const {
  std::lock_guard g(mu_);
  return sleepingLocked();
}

bool FakeClock::AwaitSleepers(std::size_t n, std::chrono::milliseconds real_limit) const {
  std::unique_lock g(mu_);
  return changed_.wait_for(g, real_limit, [&] { return sleepingLocked() >= n; });
}

}  // namespace base
