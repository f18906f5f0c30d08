// The task that runs a step's network work away from the main loop: one piece of work at a
// time on a thread of its own, its result handed back through a one-slot mailbox that wakes
// the loop's Waker. So the loop goes on writing the status while a refresh or a peer pass
// waits on the network, and stays the one owner of what the result is applied to. Start,
// TryTake, Join and busy are for the main loop only; the work runs on the task.
#ifndef NODE_DESKTOPNODE_STEP_TASK_H_
#define NODE_DESKTOPNODE_STEP_TASK_H_

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "node/base/waker.h"

namespace desktopnode {

template <class R>
class StepTask {
 public:
  explicit StepTask(std::shared_ptr<base::Waker> waker) : waker_(std::move(waker)) {}
  // Waits for running work: the work must end by itself (its context cancelled).
  ~StepTask() { Join(); }
  StepTask(const StepTask&) = delete;
  StepTask& operator=(const StepTask&) = delete;

  // Work was started and its result not yet taken.
  bool busy() const { return thread_.joinable(); }

  // Runs work on a new thread. Precondition: !busy() (the loop never runs two at once).
  void Start(std::function<R()> work) {
    Join();
    thread_ = std::thread([this, work = std::move(work)] {
      R result = work();
      {
        std::lock_guard g(mu_);
        result_.emplace(std::move(result));
      }
      waker_->Wake();
    });
  }

  // The result once the work has ended (the task is then done), else nullopt.
  std::optional<R> TryTake() {
    {
      std::lock_guard g(mu_);
      if (!result_) return std::nullopt;
    }
    thread_.join();
    std::lock_guard g(mu_);
    std::optional<R> out = std::move(result_);
    result_.reset();
    return out;
  }

  // Waits until running work has ended and drops its result.
  void Join() {
    if (thread_.joinable()) thread_.join();
    std::lock_guard g(mu_);
    result_.reset();
  }

 private:
  const std::shared_ptr<base::Waker> waker_;
  std::mutex mu_;
  std::optional<R> result_;
  std::thread thread_;
};

}  // namespace desktopnode

#endif  // NODE_DESKTOPNODE_STEP_TASK_H_
