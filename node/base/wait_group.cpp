/*
 * A mutex-guarded counter whose condition variable wakes all waiters once Add or Done brings it to
 * zero.
 */
#include "node/base/wait_group.h"

#include <cstdlib>

namespace base {

void WaitGroup::Add(int n) {
  bool zero;
  {
    std::lock_guard g(mu_);
    count_ += n;
    if (count_ < 0) std::abort();
    zero = count_ == 0;
  }
  if (zero) cv_.notify_all();
}

void WaitGroup::Done() { Add(-1); }

void WaitGroup::Wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return count_ == 0; });
}

}  // namespace base
