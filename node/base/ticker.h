// A periodic tick on a clock with the behaviour of Go's time.Ticker: ticks fall due every
// period; one that falls due while the consumer is busy is held back and delivered at its
// next look, and further ticks missed meanwhile are dropped. The ticker runs no thread of its
// own: it is computed from the clock. Owned and used by one thread.
#ifndef NODE_BASE_TICKER_H_
#define NODE_BASE_TICKER_H_

#include "node/base/clock.h"
#include "node/base/context.h"

namespace base {

class Ticker {
 public:
  // The first tick falls due one period from now. period must be positive (a non-positive
  // period is taken as 1 ns).
  Ticker(const Clock& clock, Duration period);

  // Takes the pending tick: true when a tick had fallen due. The next tick is then the first
  // scheduled one after now.
  bool TryTick();
  // When the next tick falls due (at or before now when one is pending); kNoDeadline once
  // stopped. Pass it as the time limit of a Waker wait.
  MonoTime Next() const { return next_; }
  // Blocks until a tick is due (takes it, true) or ctx ends (false).
  bool Wait(const Context& ctx);

  // No further ticks.
  void Stop() { next_ = kNoDeadline; }
  // Starts over with a new period: the first tick one period from now.
  void Reset(Duration period);

 private:
  const Clock& clock_;
  Duration period_;
  MonoTime start_;
  MonoTime next_;
};

}  // namespace base

#endif  // NODE_BASE_TICKER_H_
