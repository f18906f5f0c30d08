// What the app's tests wait with: the event loop runs (so notifiers, timers and deliveries
// from other threads come in) until a condition holds or a limit passes. Main thread.
#ifndef DESKTOP_TESTING_WAIT_UNTIL_H_
#define DESKTOP_TESTING_WAIT_UNTIL_H_

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <functional>

namespace vk {

// Whether `done` came to hold within `limit`.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

}  // namespace vk

#endif  // DESKTOP_TESTING_WAIT_UNTIL_H_
