#include "desktop/platform/pidfd.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "desktop/platform/fd.h"

namespace vk::pidfd {
Fd open(pid_t pid) {
  // Every pidfd is close-on-exec by the kernel's own rule.
  return Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

bool sendSignal(int fd, int sig) {
  return ::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0) == 0;
}

bool waitEnded(int fd, std::chrono::milliseconds limit) {
  return waitFor(fd, POLLIN, std::chrono::steady_clock::now() + limit);
}

}  // namespace vk::pidfd
