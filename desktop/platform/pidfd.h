// Thin wrappers over Linux's process descriptors (pidfd), which name one process for its
// whole life: a signal through one never reaches a later process that reuses the pid. Used
// by the child processes and the process table; any thread.
#ifndef DESKTOP_PLATFORM_PIDFD_H_
#define DESKTOP_PLATFORM_PIDFD_H_

#include <sys/types.h>

#include <chrono>

#include "desktop/platform/fd.h"

namespace vk::pidfd {

// A close-on-exec pidfd for the process, or none (errno set) when it does not exist.
Fd open(pid_t pid);
// Sends `sig` to the process; false when it has gone (or the signal is not permitted).
bool sendSignal(int fd, int sig);
// Waits up to `limit` (0: only looks) for the process to end; true once it has ended. A
// zombie counts as ended.
bool waitEnded(int fd, std::chrono::milliseconds limit);

}  // namespace vk::pidfd

#endif  // DESKTOP_PLATFORM_PIDFD_H_
