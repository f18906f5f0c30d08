// A gate that code on another thread waits at while the test keeps it closed (as it starts):
// a job held on the worker, a read of a file system that does not answer. It counts who came
// to it, so a test knows how many calls it held. Header only; any thread.
#ifndef DESKTOP_TESTING_HELD_GATE_H_
#define DESKTOP_TESTING_HELD_GATE_H_

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vk {

class HeldGate {
 public:
  // Waits until the gate is open.
  void pass() {
    std::unique_lock lock(m_mutex);
    ++m_entered;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_open; });
  }
  // Once `count` callers have come; false when they did not within the limit.
  bool awaitEntered(int count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_entered >= count; });
  }
  void open() {
    std::lock_guard lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }
  // Holds those who come from now on, until it is opened again.
  void close() {
    std::lock_guard lock(m_mutex);
    m_open = false;
  }
  int entered() {
    std::lock_guard lock(m_mutex);
    return m_entered;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_entered = 0;
  bool m_open = false;
};

}  // namespace vk

#endif  // DESKTOP_TESTING_HELD_GATE_H_
