#include "desktop/platform/thread_wake.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cstdint>

namespace vk {

ThreadWake::ThreadWake(QObject* parent)
    : QObject(parent), m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!m_fd.valid()) return;
  m_notifier = new QSocketNotifier(m_fd.get(), QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &ThreadWake::drain);
}

// The notifier goes before the descriptor it watches.
ThreadWake::~ThreadWake() { delete m_notifier; }

void ThreadWake::wake() {
  if (!m_fd.valid()) return;
  const std::uint64_t one = 1;
  // Only a counter at its maximum refuses the write, and then a wake is waiting anyway.
  [[maybe_unused]] const ssize_t n = ::write(m_fd.get(), &one, sizeof one);
}

void ThreadWake::drain() {
  std::uint64_t count = 0;
  if (::read(m_fd.get(), &count, sizeof count) != sizeof count) return;
  Q_EMIT woken();
}

}  // namespace vk
