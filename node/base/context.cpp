/*
 * Each Context handle shares a State holding the clock, deadline, stop_source and first recorded
 * cause. A child registers a stop_callback on its parent's token that ends it with the parent's
 * cause, so cancellation flows down and never up. Deadlines are checked lazily in Done and Cancel
 * and then become a real stop. Waits block on a local condition variable woken either by a
 * stop_callback or by the clock.
 */
#include "node/base/context.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace base {

// A function-local static gives one shared sentinel that Err().Is can compare against.
const Error& ErrCanceled() {
  static const Error kErr = Error::Sentinel("context canceled");
  return kErr;
}

const Error& ErrDeadlineExceeded() {
  static const Error kErr = Error::Sentinel("context deadline exceeded");
  return kErr;
}

struct Context::State {
  const Clock* clock = nullptr;
  MonoTime deadline = kNoDeadline;
  std::stop_source source;
  std::mutex mu;
  Error cause;  // set once, before source.request_stop(), and never changed afterwards
  // Ends this context when the parent ends; declared last so it goes first, before the
  // members its callback touches.
  std::optional<std::stop_callback<std::function<void()>>> on_parent;

  // Records the first cause and stops; later calls change nothing.
  void End(const Error& why) {
    {
      // The first End to take the lock records its cause, so concurrent ends keep exactly one.
      std::lock_guard g(mu);
      if (cause) return;
      cause = why;
    }
    // request_stop runs after the lock is released. It synchronously runs children's callbacks,
    // which call Cause() on this state and take mu; holding mu here would deadlock.
    source.request_stop();
  }

  // A deadline becomes a real cancellation the first time anyone looks, which also wakes
  // the waiters and children that registered on the token.
  bool CheckDeadline() {
    // For example, a deadline of t0+5s with MonoNow at t0+5s ends the context, because the
    // comparison is >=.
    if (deadline != kNoDeadline && clock->MonoNow() >= deadline) {
      End(ErrDeadlineExceeded());
      return true;
    }
    return false;
  }

  Error Cause() {
    std::lock_guard g(mu);
    return cause;
  }
};

Context Context::Background(const Clock& clock) {
  auto s = std::make_shared<State>();
  s->clock = &clock;
  return Context(std::move(s));
}

Context Context::Child(MonoTime deadline) const {
  auto s = std::make_shared<State>();
  s->clock = state_->clock;
  // A child never outlives its parent's deadline: a parent at 2s and a request for 20s give 2s.
  s->deadline = std::min(deadline, state_->deadline);
  // The parent's callback holds only a weak reference, so it does not keep the child alive. If the
  // parent already stopped, the stop_callback constructor runs the callback at once, and the child
  // is born ended.
  std::weak_ptr<State> weak = s;
  std::shared_ptr<State> parent = state_;
  s->on_parent.emplace(state_->source.get_token(), std::function<void()>([weak, parent] {
                         if (auto child = weak.lock()) child->End(parent->Cause());
                       }));
  return Context(std::move(s));
}

Context Context::WithCancel() const { return Child(kNoDeadline); }

Context Context::WithDeadline(MonoTime deadline) const { return Child(deadline); }

Context Context::WithTimeout(Duration timeout) const {
  // A negative timeout is clamped to zero, since AddSaturating requires a non-negative duration.
  return Child(AddSaturating(state_->clock->MonoNow(), std::max(timeout, Duration::zero())));
}

void Context::Cancel() const {
  // Checking the deadline first keeps deadline-exceeded as the cause when the deadline had already
  // passed.
  if (state_->CheckDeadline()) return;
  state_->End(ErrCanceled());
}

bool Context::Done() const { return state_->source.stop_requested() || state_->CheckDeadline(); }

Error Context::Err() const {
  // Done runs first so that a passed but unobserved deadline is recorded before the cause is read.
  if (!Done()) return Error();
  return state_->Cause();
}

MonoTime Context::Deadline() const { return state_->deadline; }

Duration Context::Remaining() const {
  if (state_->deadline == kNoDeadline) return Duration::max();
  return std::max(Duration::zero(), state_->deadline - state_->clock->MonoNow());
}

bool Context::WaitUntil(MonoTime until) const {
  std::mutex mu;
  std::condition_variable cv;
  bool stopped = false;
  // Setting the flag under mu means the waiter cannot miss the notify between testing stopped and
  // waiting. On an already-stopped token, the callback runs here and the loop never blocks.
  std::stop_callback wake(state_->source.get_token(), [&] {
    {
      std::lock_guard g(mu);
      stopped = true;
    }
    cv.notify_all();
  });
  // Capping the wait at the context's deadline wakes the waiter then, and Done records the
  // deadline.
  const MonoTime limit = std::min(until, state_->deadline);
  std::unique_lock lock(mu);
  while (!stopped && state_->clock->MonoNow() < limit) {
    state_->clock->WaitUntil(lock, cv, limit);
  }
  // Unlocking before Done matters because Done may call End, whose request_stop runs the wake
  // callback, which takes mu.
  lock.unlock();
  return Done();
}

bool Context::WaitFor(Duration timeout) const {
  return WaitUntil(AddSaturating(state_->clock->MonoNow(), std::max(timeout, Duration::zero())));
}

std::stop_token Context::token() const { return state_->source.get_token(); }

const Clock& Context::clock() const { return *state_->clock; }

}  // namespace base
