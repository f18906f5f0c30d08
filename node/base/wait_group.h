// Counts running tasks so one thread can wait until all of them have finished (Go's
// sync.WaitGroup). Any thread may call Add, Done and Wait.
#ifndef NODE_BASE_WAIT_GROUP_H_
#define NODE_BASE_WAIT_GROUP_H_

#include <condition_variable>
#include <mutex>

namespace base {

class WaitGroup {
 public:
  WaitGroup() = default;
  WaitGroup(const WaitGroup&) = delete;
  WaitGroup& operator=(const WaitGroup&) = delete;

  // Counts n more tasks. Call it before starting them, not inside them.
  void Add(int n = 1);
  // One task has finished. More Done calls than added tasks abort the program: that is a
  // bug that would otherwise release a waiter early.
  void Done();
  // Blocks until the count is zero.
  void Wait();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int count_ = 0;
};

}  // namespace base

#endif  // NODE_BASE_WAIT_GROUP_H_
