#include "node/base/dirty_signal.h"

#include <utility>

namespace base {

DirtySignal::DirtySignal(std::shared_ptr<Waker> waker)
    : waker_(waker ? std::move(waker) : std::make_shared<Waker>()) {}

void DirtySignal::Mark() {
  // Only the empty-to-full change needs a wake-up: a full slot is already being waited for.
  if (!pending_.exchange(true, std::memory_order_acq_rel)) waker_->Wake();
}

bool DirtySignal::TryTake() { return pending_.exchange(false, std::memory_order_acq_rel); }

bool DirtySignal::Wait(const Context& ctx) {
  for (;;) {
    const auto epoch = waker_->Epoch();
    if (ctx.Done()) return false;
    if (TryTake()) return true;
    waker_->Wait(epoch, ctx);
  }
}

}  // namespace base
