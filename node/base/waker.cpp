/*
 * An epoch counter under a mutex; Wait sleeps on the clock until the epoch moves, the limit passes
 * or the context stops.
 */
#include "node/base/waker.h"

#include <algorithm>
#include <stop_token>

namespace base {

void Waker::Wake() {
  {
    std::lock_guard g(mu_);
    ++epoch_;
  }
  cv_.notify_all();
}

std::uint64_t Waker::Epoch() const {
  std::lock_guard g(mu_);
  return epoch_;
}

bool Waker::Wait(std::uint64_t epoch, const Context& ctx, MonoTime until) {
  std::stop_callback on_stop(ctx.token(), [this] { Wake(); });
  const Clock& clock = ctx.clock();
  const MonoTime limit = std::min(until, ctx.Deadline());
  std::unique_lock lock(mu_);
  while (epoch_ == epoch && clock.MonoNow() < limit) clock.WaitUntil(lock, cv_, limit);
  // A cancel also bumps the epoch through the stop callback, hence the separate stop check.
  return epoch_ != epoch && !ctx.token().stop_requested();
}

}  // namespace base
