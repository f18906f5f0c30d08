// A cancellable context: a stop token plus an optional deadline, passed to every blocking
// call so that one cancellation stops the whole tree below it. A Context is a cheap handle;
// copies share one context. Every operation may be called from any thread.
#ifndef NODE_BASE_CONTEXT_H_
#define NODE_BASE_CONTEXT_H_

#include <memory>
#include <stop_token>

#include "node/base/clock.h"
#include "node/base/error.h"

namespace base {

// Err() of a context that was cancelled: "context canceled".
const Error& ErrCanceled();
// Err() of a context whose deadline passed: "context deadline exceeded".
const Error& ErrDeadlineExceeded();

class Context {
 public:
  // A root that never ends by itself; its deadlines are measured by clock, which must
  // outlive the context and every context derived from it.
  static Context Background(const Clock& clock = RealClock());

  // A child that ends when this context ends or when the child is cancelled. Cancelling a
  // child never affects its parent.
  Context WithCancel() const;
  // A child that also ends at deadline (or at this context's deadline, if earlier).
  Context WithDeadline(MonoTime deadline) const;
  Context WithTimeout(Duration timeout) const;

  // Ends this context and its descendants with ErrCanceled (unless it already ended).
  void Cancel() const;

  // True once the context was cancelled or its deadline passed.
  bool Done() const;
  // None while running; else ErrCanceled or ErrDeadlineExceeded, whichever came first.
  Error Err() const;
  // kNoDeadline when there is none.
  MonoTime Deadline() const;
  // Time left until the deadline (zero once passed); Duration::max() without a deadline.
  Duration Remaining() const;

  // Blocks until the context ends or until (by its clock), whichever comes first. Returns
  // Done(). Waits on a condition variable; the fake clock drives the time limit in tests.
  bool WaitUntil(MonoTime until) const;
  bool WaitFor(Duration timeout) const;
  // Blocks until the context ends.
  void Wait() const { WaitUntil(kNoDeadline); }

  // Requested when the context is cancelled; its deadline alone does not request it until
  // someone observes the deadline (Done, Err, a wait). Register std::stop_callback on it to be
  // told of cancellation.
  std::stop_token token() const;
  const Clock& clock() const;

 private:
  struct State;
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  Context Child(MonoTime deadline) const;

  std::shared_ptr<State> state_;
};

}  // namespace base

#endif  // NODE_BASE_CONTEXT_H_
