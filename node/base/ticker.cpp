#include "node/base/ticker.h"

#include <algorithm>

namespace base {

Ticker::Ticker(const Clock& clock, Duration period) : clock_(clock) { Reset(period); }

void Ticker::Reset(Duration period) {
  period_ = std::max(period, Duration(1));
  start_ = clock_.MonoNow();
  next_ = AddSaturating(start_, period_);
}

bool Ticker::TryTick() {
  if (next_ == kNoDeadline) return false;
  const MonoTime now = clock_.MonoNow();
  if (now < next_) return false;
  // Ticks stay on the grid start + k * period, like the timer behind a Go ticker: the next
  // one is the first grid point after now, every one in between is dropped.
  const auto periods = (now - start_) / period_ + 1;
  next_ = AddSaturating(start_, period_ * periods);
  return true;
}

bool Ticker::Wait(const Context& ctx) {
  while (!ctx.Done()) {
    if (TryTick()) return true;
    ctx.WaitUntil(next_);
  }
  return false;
}

}  // namespace base
