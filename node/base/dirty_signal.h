// A one-slot signal: any number of Mark calls before the consumer looks collapse into one
// pending signal (the runtime's "rewrite the status" request; also a role's poke). Mark never
// blocks and may be called from any thread; the consumer takes the signal on one thread.
#ifndef NODE_BASE_DIRTY_SIGNAL_H_
#define NODE_BASE_DIRTY_SIGNAL_H_

#include <atomic>
#include <memory>

#include "node/base/context.h"
#include "node/base/waker.h"

namespace base {

class DirtySignal {
 public:
  // waker, when given, is woken by every Mark so the consumer can wait on this signal
  // together with other sources; without one the signal makes its own.
  explicit DirtySignal(std::shared_ptr<Waker> waker = nullptr);
  DirtySignal(const DirtySignal&) = delete;
  DirtySignal& operator=(const DirtySignal&) = delete;

  // Fills the slot; a full slot stays as it is.
  void Mark();
  // Empties the slot; true when it was full.
  bool TryTake();
  // Blocks until the slot is full (empties it and returns true) or ctx ends (false).
  bool Wait(const Context& ctx);

 private:
  const std::shared_ptr<Waker> waker_;
  std::atomic<bool> pending_{false};
};

}  // namespace base

#endif  // NODE_BASE_DIRTY_SIGNAL_H_
