// A wake-up of the main thread from any other thread: `wake` writes to an eventfd that a
// socket notifier reads on the thread that made the object, where `woken` is emitted. Data
// travels beside it (under the caller's own lock), never inside Qt's event queue, so a
// thread's hand-over stays plain to the race detector. Create and destroy it on the main
// thread; `wake` may be called from any thread while the object lives.
#ifndef DESKTOP_PLATFORM_THREAD_WAKE_H_
#define DESKTOP_PLATFORM_THREAD_WAKE_H_

#include <QObject>

#include "desktop/platform/fd.h"

class QSocketNotifier;

namespace vk {

class ThreadWake : public QObject {
  Q_OBJECT

 public:
  // Without an eventfd (no descriptors left) `ok` is false and `wake` does nothing.
  explicit ThreadWake(QObject* parent = nullptr);
  ~ThreadWake() override;
  ThreadWake(const ThreadWake&) = delete;
  ThreadWake& operator=(const ThreadWake&) = delete;

  bool ok() const { return m_fd.valid(); }
  // Any thread. Wakes that come before the main thread reads are emitted once.
  void wake();

 Q_SIGNALS:
  void woken();

 private:
  void drain();

  Fd m_fd;
  QSocketNotifier* m_notifier = nullptr;
};

}  // namespace vk

#endif  // DESKTOP_PLATFORM_THREAD_WAKE_H_
