#include "desktop/platform/fd.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace vk {

bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Rounded up, so that a wait never wakes just before its deadline only to wait again.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    struct pollfd p {
      fd, events, 0
    };
    const int n = ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX)));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

}  // namespace vk
