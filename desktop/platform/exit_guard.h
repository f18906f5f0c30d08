// The app's quit work (stopping its daemon), run once: by the ordinary quit, or else by the
// exits that skip it while the process still runs code of its own, namely exit() called
// inside a library (Qt's xcb plugin when the X connection breaks), a fatal Qt message (its
// Wayland plugin when the compositor goes) and std::terminate (an uncaught exception). The
// work runs on the thread that made the guard, the main thread; one of those exits on
// another thread wakes it and waits a bounded time for the work. At most one guard is armed
// at a time; create, run and destroy it on the main thread.
//
// An exit that runs nothing of the process (SIGKILL, a fatal signal's default) is left to
// the orphan clean-up of the next start.
#ifndef DESKTOP_PLATFORM_EXIT_GUARD_H_
#define DESKTOP_PLATFORM_EXIT_GUARD_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <thread>

#include "desktop/platform/thread_wake.h"

namespace vk {

class ExitGuard {
 public:
  // Arms the guard with `work`, which must not throw out (a throw is swallowed). `patience`:
  // how long an exit on another thread waits for the work before it goes on without.
  // Aborts when another guard is armed (a programming error).
  ExitGuard(std::function<void()> work, std::chrono::milliseconds patience);
  // Disarms: from here on those exits run nothing. Waits for an exit on another thread that
  // is still waiting for the work (at most `patience`).
  ~ExitGuard();
  ExitGuard(const ExitGuard&) = delete;
  ExitGuard& operator=(const ExitGuard&) = delete;

  // The ordinary quit: runs the work unless it has run or is running.
  void run();

 private:
  friend struct ExitHooks;
  enum class Phase { idle, running, done };

  std::function<void()> m_work;
  const std::chrono::milliseconds m_patience;
  const std::thread::id m_owner;
  // Under the hooks' lock.
  Phase m_phase = Phase::idle;
  std::size_t m_waiting = 0;
  // How an exit on another thread hands the work to the main thread.
  ThreadWake m_wake;
};

}  // namespace vk

#endif  // DESKTOP_PLATFORM_EXIT_GUARD_H_
