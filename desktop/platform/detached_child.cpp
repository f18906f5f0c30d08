#include "desktop/platform/detached_child.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "desktop/platform/pidfd.h"

namespace vk {
namespace {

// The intermediate's exit codes; anything else (a signal among them) is a failure.
constexpr int kSucceeded = 0;
constexpr int kFailed = 1;
constexpr int kStillRunning = 2;
// The program's own code when it could not be started.
constexpr int kNotExecuted = 127;

long long monotonicMs() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Closes every descriptor from 3 on.
void closeInherited() {
  if (::close_range(3, ~0U, 0) == 0) return;
  struct rlimit limit {};
  rlim_t last = 65536;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    last = limit.rlim_cur;
  }
  for (rlim_t fd = 3; fd < last; ++fd) ::close(static_cast<int>(fd));
}

// The intermediate: a fork of a multi-threaded app, so until it ends it makes only
// async-signal-safe calls and allocates nothing. Every signal is blocked on entry.
[[noreturn]] void runIntermediate(const char* program, char* const* argv, char* const* envp,
                                  const char* directory, long long patienceMs) {
  // The app's handlers must never run here, and what the app ignores (SIGPIPE) must not
  // stay ignored in the program, where an exec keeps it so.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &byDefault, nullptr);
  // Nothing of the app's outlives this point: not its lock, sockets or pipes, whatever
  // their close-on-exec flags say.
  closeInherited();
  const int null = ::open("/dev/null", O_RDWR);
  if (null < 0) ::_exit(kFailed);
  for (int fd = 0; fd < 3; ++fd) {
    if (fd != null && ::dup2(null, fd) < 0) ::_exit(kFailed);
  }
  if (null > 2) ::close(null);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  const pid_t pid = ::_Fork();
  if (pid < 0) ::_exit(kFailed);
  if (pid == 0) {
    if (directory == nullptr || ::chdir(directory) == 0) ::execve(program, argv, envp);
    ::_exit(kNotExecuted);
  }
  const Fd pidfd = pidfd::open(pid);
  // Without one it cannot be waited for with a bound: as when it outlasts the patience.
  if (!pidfd.valid()) ::_exit(kStillRunning);
  const long long deadline = monotonicMs() + patienceMs;
  for (;;) {
    const long long left = std::clamp<long long>(deadline - monotonicMs(), 0, INT_MAX);
    struct pollfd ended {
      pidfd.get(), POLLIN, 0
    };
    const int ready = ::poll(&ended, 1, static_cast<int>(left));
    if (ready > 0) break;
    if (ready == 0 || errno != EINTR) ::_exit(kStillRunning);
  }
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED) != 0) {
    if (errno != EINTR) ::_exit(kFailed);
  }
  ::_exit(info.si_code == CLD_EXITED && info.si_status == 0 ? kSucceeded : kFailed);
}

}  // namespace

std::unique_ptr<ChildProcess> startDetached(const ProcessSpec& spec,
                                            std::chrono::milliseconds patience,
                                            std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  if (spec.program.empty() || spec.program.front() != '/') {
    *error = "not an absolute path (" + spec.program + ")";
    return nullptr;
  }
  // All the intermediate needs is made here: after the fork it may not allocate.
  const ExecVectors vectors(spec);
  const char* directory = spec.workingDirectory.empty() ? nullptr : spec.workingDirectory.c_str();
  const long long patienceMs = std::max<long long>(0, patience.count());

  // No signal reaches the intermediate before it has put the app's handlers aside.
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &old);
  const pid_t pid = ::fork();
  if (pid == 0) {
    runIntermediate(spec.program.c_str(), vectors.argv(), vectors.envp(), directory, patienceMs);
  }
  const int forkError = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) {
    *error = std::strerror(forkError);
    return nullptr;
  }
  return ChildProcess::adopt(pid, error);
}

DetachedVerdict detachedVerdict(const ExitStatus& intermediate) {
  if (!intermediate.exited) return DetachedVerdict::failed;
  switch (intermediate.code) {
    case kSucceeded:
      return DetachedVerdict::succeeded;
    case kStillRunning:
      return DetachedVerdict::stillRunning;
    default:
      return DetachedVerdict::failed;
  }
}

}  // namespace vk
