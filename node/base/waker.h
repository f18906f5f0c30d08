// A wake-up shared by the sources that one thread waits on together (a context, queues,
// signals, tickers): the C++ stand-in for a select over several channels. Wake may be
// called from any thread; Wait is for the one consumer thread.
//
// The consumer's loop:
//   for (;;) {
//     const auto epoch = waker->Epoch();
//     if (ctx.Done()) ...;              // check every source without blocking
//     if (queue.TryGet()) ...;
//     if (ticker.TryTick()) ...;
//     waker->Wait(epoch, ctx, ticker.Next());
//   }
// A Wake that comes after Epoch() was read makes Wait return at once, so no wake-up is lost
// between the checks and the wait.
#ifndef NODE_BASE_WAKER_H_
#define NODE_BASE_WAKER_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "node/base/clock.h"
#include "node/base/context.h"

namespace base {

class Waker {
 public:
  Waker() = default;
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  // Never blocks (takes a mutex for a moment).
  void Wake();
  // The number of Wake calls so far.
  std::uint64_t Epoch() const;
  // Blocks until Wake was called after epoch was read, ctx ended (cancelled or past its
  // deadline), or ctx's clock reached until (so tickers feeding until must run on the same
  // clock as ctx). Returns true when woken by Wake.
  bool Wait(std::uint64_t epoch, const Context& ctx, MonoTime until = kNoDeadline);

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::uint64_t epoch_ = 0;
};

}  // namespace base

#endif  // NODE_BASE_WAKER_H_
