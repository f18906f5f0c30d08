// A bounded FIFO queue with non-blocking puts, so a producer never waits for its consumer
// (a full queue refuses the item instead). Any thread may put; Get and TryGet may be called
// from any thread, though the daemon gives each queue one consumer.
#ifndef NODE_BASE_BOUNDED_QUEUE_H_
#define NODE_BASE_BOUNDED_QUEUE_H_

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "node/base/context.h"
#include "node/base/waker.h"

namespace base {

template <typename T>
class BoundedQueue {
 public:
  // capacity must be at least 1. waker, when given, is woken on every accepted put, so a
  // consumer can wait on this queue together with other sources; without one the queue
  // makes its own.
  explicit BoundedQueue(std::size_t capacity, std::shared_ptr<Waker> waker = nullptr)
      : capacity_(capacity < 1 ? 1 : capacity),
        waker_(waker ? std::move(waker) : std::make_shared<Waker>()) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Appends item unless the queue is full; false (and item dropped) when full.
  bool TryPut(T item) {
    {
      std::lock_guard g(mu_);
      if (items_.size() >= capacity_) return false;
      items_.push_back(std::move(item));
    }
    waker_->Wake();
    return true;
  }

  // The oldest item, or nullopt when the queue is empty.
  std::optional<T> TryGet() {
    std::lock_guard g(mu_);
    if (items_.empty()) return std::nullopt;
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    return item;
  }

  // Blocks until an item arrives (and returns it) or ctx ends (nullopt; queued items stay).
  // An ended context wins over a waiting item, so a stopping consumer stops at once.
  std::optional<T> Get(const Context& ctx) {
    for (;;) {
      const auto epoch = waker_->Epoch();
      if (ctx.Done()) return std::nullopt;
      if (auto item = TryGet()) return item;
      waker_->Wait(epoch, ctx);
    }
  }

  std::size_t size() const {
    std::lock_guard g(mu_);
    return items_.size();
  }
  std::size_t capacity() const { return capacity_; }

 private:
  const std::size_t capacity_;
  const std::shared_ptr<Waker> waker_;
  mutable std::mutex mu_;
  std::deque<T> items_;
};

}  // namespace base

#endif  // NODE_BASE_BOUNDED_QUEUE_H_
