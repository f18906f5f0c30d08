// A descriptor the app owns (a file, socket, pipe, eventfd, inotify instance or pidfd),
// closed when its owner goes, and the one bounded wait on a descriptor. Any thread; an `Fd`
// belongs to whoever holds it.
#ifndef DESKTOP_PLATFORM_FD_H_
#define DESKTOP_PLATFORM_FD_H_

#include <unistd.h>

#include <chrono>

namespace vk {

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : m_fd(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      close();
      m_fd = other.release();
    }
    return *this;
  }
  int get() const { return m_fd; }
  bool valid() const { return m_fd >= 0; }
  [[nodiscard]] int release() {
    int fd = m_fd;
    m_fd = -1;
    return fd;
  }
  // Closes now and reports the close's own failure (a write-back error shows up here).
  bool close() {
    int fd = m_fd;
    m_fd = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int m_fd;
};

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT...) or reports an error or hang-up,
// at the latest until `deadline`; a signal does not cut the wait short. False when the time
// is up first (a deadline already past only looks), or the wait itself failed.
[[nodiscard]] bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline);

}  // namespace vk

#endif  // DESKTOP_PLATFORM_FD_H_
