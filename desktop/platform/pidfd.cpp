#include "desktop/platform/pidfd.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace vk::pidfd {
namespace {
constexpr long long kMaxPollMs = 1'000'000;
}  // namespace

int open(pid_t pid) {
  // Every pidfd is close-on-exec by the kernel's own rule.
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

bool sendSignal(int fd, int sig) {
  return ::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0) == 0;
}

bool waitEnded(int fd, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() < 0) left = std::chrono::milliseconds(0);
    if (left.count() > kMaxPollMs) left = std::chrono::milliseconds(kMaxPollMs);
    struct pollfd p {
      fd, POLLIN, 0
    };
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
    if (n == 0 && left.count() == 0) return false;
  }
}

}  // namespace vk::pidfd
