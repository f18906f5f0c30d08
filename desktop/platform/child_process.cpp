#include "desktop/platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QMetaObject>
#include <QSocketNotifier>
#include <cerrno>
#include <climits>
#include <cstring>

#include "desktop/platform/fd.h"
#include "desktop/platform/pidfd.h"

extern char** environ;

namespace vk {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::string errnoText(int err) { return std::strerror(err); }

int pollTimeout(SteadyClock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
  if (left.count() <= 0) return 0;
  return static_cast<int>(std::min<long long>(left.count(), INT_MAX));
}

// How long a child killed at its limit may take to go before it is let go: SIGKILL ends a
// process at once unless the kernel holds it (uninterruptible sleep).
constexpr std::chrono::milliseconds kKillGrace(1000);

// Reads what the non-blocking `fd` holds now into `sink`, which keeps at most `cap` bytes
// (the rest is read and dropped); false once the stream has ended or failed. A bounded
// number of reads, so a child that writes without pause cannot hold the reader here.
bool readAvailable(int fd, std::string& sink, std::size_t cap) {
  char buffer[16384];
  for (int reads = 0; reads < 16; ++reads) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      const std::size_t room = cap - std::min(cap, sink.size());
      sink.append(buffer, std::min(room, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
  return true;
}

// A pipe's two ends, both close-on-exec.
struct Pipe {
  Fd read;
  Fd write;
};

// A pipe, or none (errno set) on failure.
std::optional<Pipe> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// Makes the descriptor's reads or writes fail with EAGAIN rather than block.
void setNonBlocking(const Fd& fd) {
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
}

// A pipe whose read end does not block; none (errno set) on failure.
std::optional<Pipe> makeReadablePipe() {
  std::optional<Pipe> pipe = makePipe();
  if (pipe) setNonBlocking(pipe->read);
  return pipe;
}

// A stream of the child that is the app's own descriptor of that number.
constexpr int kAppsOwn = -2;

// What the child's standard descriptors 0, 1 and 2 become; -1 is /dev/null, `kAppsOwn` leaves
// the app's own in place.
struct Streams {
  int in = -1;
  int out = -1;
  int err = -1;
};

// Starts the program with exactly the given environment, every signal at its default
// disposition and none blocked, and no descriptor of the app but `streams`.
bool spawnProcess(const ProcessSpec& spec, Streams streams, pid_t* pid, std::string* error) {
  if (spec.program.empty() || spec.program.front() != '/') {
    *error = "not an absolute path (" + spec.program + ")";
    return false;
  }
  // A source descriptor among 0 to 2 could be overwritten by an earlier dup2 of the plan
  // (an app started with its standard input closed hands out 0 for its next file).
  Fd lifted[3];
  int* sources[3] = {&streams.in, &streams.out, &streams.err};
  for (int i = 0; i < 3; ++i) {
    if (*sources[i] >= 0 && *sources[i] < 3) {
      lifted[i] = Fd(::fcntl(*sources[i], F_DUPFD_CLOEXEC, 3));
      if (!lifted[i].valid()) {
        *error = errnoText(errno);
        return false;
      }
      *sources[i] = lifted[i].get();
    }
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int flags[3] = {O_RDONLY, O_WRONLY, O_WRONLY};
  for (int target = 0; target < 3; ++target) {
    int source = *sources[target];
    if (source >= 0) {
      posix_spawn_file_actions_adddup2(&actions, source, target);
    } else if (source != kAppsOwn) {
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null", flags[target], 0);
    }
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!spec.workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, spec.workingDirectory.c_str());
  }

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Every signal, also the two that glibc reserves for its threads (32 and 33): sigfillset
  // leaves those out, and glibc's spawn then sets them to "ignore" in the child, where the
  // ignoring survives the exec.
  sigset_t all;
  std::memset(&all, 0xff, sizeof all);
  posix_spawnattr_setsigdefault(&attr, &all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  const ExecVectors vectors(spec);
  int rc =
      ::posix_spawn(pid, spec.program.c_str(), &actions, &attr, vectors.argv(), vectors.envp());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    *error = errnoText(rc) + " (" + spec.program + ")";
    return false;
  }
  return true;
}

ExitStatus statusFrom(const siginfo_t& info) {
  ExitStatus status;
  if (info.si_code == CLD_EXITED) {
    status.exited = true;
    status.code = info.si_status;
  } else {
    status.exited = false;
    status.signal = info.si_status;
  }
  return status;
}

// Reaps `pid`: the status, or none while it runs (only without `block`).
std::optional<ExitStatus> waitChild(pid_t pid, bool block) {
  siginfo_t info;
  for (;;) {
    std::memset(&info, 0, sizeof info);
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | (block ? 0 : WNOHANG)) == 0) {
      break;
    }
    if (errno == EINTR) continue;
    // Someone else reaped it (an app that lets SIGCHLD auto-reap): it has ended, how is lost.
    return ExitStatus{true, -1, 0};
  }
  if (info.si_pid == 0) return std::nullopt;
  return statusFrom(info);
}

// Keeps SIGPIPE away from the app while this thread writes to a pipe: it is blocked for the
// write, and one that the write raised is taken off the pending set before it is unblocked.
class SigpipeShield {
 public:
  SigpipeShield() {
    sigemptyset(&m_pipe);
    sigaddset(&m_pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
    sigset_t pending;
    sigpending(&pending);
    m_wasPending = sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeShield() {
    if (!m_wasPending) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        struct timespec zero {};
        while (::sigtimedwait(&m_pipe, nullptr, &zero) < 0 && errno == EINTR) {
        }
      }
    }
    pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
  }
  SigpipeShield(const SigpipeShield&) = delete;
  SigpipeShield& operator=(const SigpipeShield&) = delete;

 private:
  sigset_t m_pipe;
  sigset_t m_old;
  bool m_wasPending = false;
};

// Writes what it can of `data` to the non-blocking `fd` before `deadline`; `*written` is how
// much went out.
bool writeBefore(int fd, std::string_view data, SteadyClock::time_point deadline,
                 std::size_t* written, std::string* error) {
  *written = 0;
  while (*written < data.size()) {
    ssize_t n = ::write(fd, data.data() + *written, data.size() - *written);
    if (n > 0) {
      *written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      if (error) *error = errnoText(errno);
      return false;
    }
    if (SteadyClock::now() >= deadline || !waitFor(fd, POLLOUT, deadline)) {
      if (error) *error = "timed out: the input is not being read";
      return false;
    }
    // Writable, or an error that the next write reports (EPIPE once the reader has gone).
  }
  return true;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const ProcessSpec& spec, const Options& options,
                                                  std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  Pipe input;
  if (options.inputPipe) {
    std::optional<Pipe> made = makePipe();
    if (!made) {
      *error = errnoText(errno);
      return nullptr;
    }
    input = std::move(*made);
    // The app's end never blocks: writeLine bounds every wait with poll.
    setNonBlocking(input.write);
  }
  Pipe out;
  Pipe err;
  const bool capture = options.captureCap > 0;
  if (capture) {
    std::optional<Pipe> madeOut = makeReadablePipe();
    std::optional<Pipe> madeErr = madeOut ? makeReadablePipe() : std::nullopt;
    if (!madeErr) {
      *error = errnoText(errno);
      return nullptr;
    }
    out = std::move(*madeOut);
    err = std::move(*madeErr);
  }
  const int output = options.outputFd >= 0   ? options.outputFd
                     : options.inheritOutput ? kAppsOwn
                                             : -1;
  Streams streams{input.read.get(), capture ? out.write.get() : output,
                  capture ? err.write.get() : output};
  pid_t pid = -1;
  bool spawned = spawnProcess(spec, streams, &pid, error);
  // The child's ends are the child's now.
  input.read.close();
  out.write.close();
  err.write.close();
  if (!spawned) return nullptr;
  Fd fd = pidfd::open(pid);
  if (!fd.valid()) {
    // Without a pidfd the child can be neither watched nor signalled safely.
    *error = errnoText(errno);
    ::kill(pid, SIGKILL);
    waitChild(pid, true);
    return nullptr;
  }
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid, std::move(fd), std::move(input.write),
                                                        std::move(out.read), std::move(err.read),
                                                        options.captureCap));
}

std::unique_ptr<ChildProcess> ChildProcess::adopt(pid_t pid, std::string* error) {
  Fd fd = pidfd::open(pid);
  if (!fd.valid()) {
    if (error) *error = errnoText(errno);
    ::kill(pid, SIGKILL);
    waitChild(pid, true);
    return nullptr;
  }
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid, std::move(fd), Fd(), Fd(), Fd(), 0));
}

ChildProcess::ChildProcess(pid_t pid, Fd pidfd, Fd inputFd, Fd outFd, Fd errFd,
                           std::size_t captureCap)
    : m_pid(pid),
      m_pidfd(std::move(pidfd)),
      m_inputFd(std::move(inputFd)),
      m_outFd(std::move(outFd)),
      m_errFd(std::move(errFd)),
      m_captureCap(captureCap) {
  m_notifier = new QSocketNotifier(m_pidfd.get(), QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &ChildProcess::onPidfdReadable);
  if (m_outFd.valid()) {
    m_outNotifier = new QSocketNotifier(m_outFd.get(), QSocketNotifier::Read, this);
    connect(m_outNotifier, &QSocketNotifier::activated, this,
            [this] { readCaptured(m_outFd, m_out, m_outNotifier, false); });
  }
  if (m_errFd.valid()) {
    m_errNotifier = new QSocketNotifier(m_errFd.get(), QSocketNotifier::Read, this);
    connect(m_errNotifier, &QSocketNotifier::activated, this,
            [this] { readCaptured(m_errFd, m_err, m_errNotifier, false); });
  }
}

ChildProcess::~ChildProcess() {
  for (QSocketNotifier** notifier : {&m_notifier, &m_outNotifier, &m_errNotifier}) {
    delete *notifier;
    *notifier = nullptr;
  }
  if (!m_status) reap(false);
}

void ChildProcess::readCaptured(Fd& fd, std::string& sink, QSocketNotifier*& notifier, bool last) {
  if (!fd.valid()) return;
  if (readAvailable(fd.get(), sink, m_captureCap) && !last) return;
  // The notifier goes before its descriptor is closed; it may be the one emitting now.
  notifier->setEnabled(false);
  notifier->deleteLater();
  notifier = nullptr;
  fd.close();
}

bool ChildProcess::reap(bool block) {
  if (m_status) return true;
  auto status = waitChild(m_pid, block);
  if (!status) return false;
  m_status = status;
  // A reaped child's pidfd stays readable for good; the notifier has said all it can.
  if (m_notifier) m_notifier->setEnabled(false);
  return true;
}

void ChildProcess::onPidfdReadable() {
  // A readable pidfd means the child has ended, so the blocking reap returns at once.
  reap(true);
  announce();
}

void ChildProcess::announceLater() {
  QMetaObject::invokeMethod(this, &ChildProcess::announce, Qt::QueuedConnection);
}

void ChildProcess::announce() {
  if (m_announced || !m_status) return;
  m_announced = true;
  // All the child wrote before it ended is in the pipes by now; whatever comes later is a
  // descendant's, and is not waited for.
  readCaptured(m_outFd, m_out, m_outNotifier, true);
  readCaptured(m_errFd, m_err, m_errNotifier, true);
  // The receiver may destroy this object from its slot: nothing of it is touched after.
  Q_EMIT exited(*m_status);
}

bool ChildProcess::running() {
  if (m_status) return false;
  if (!pidfd::waitEnded(m_pidfd.get(), std::chrono::milliseconds(0))) return true;
  reap(true);
  announceLater();
  return false;
}

bool ChildProcess::signal(int sig) {
  if (!running()) return false;
  return pidfd::sendSignal(m_pidfd.get(), sig);
}

bool ChildProcess::waitForExit(std::chrono::milliseconds limit) {
  if (m_status) return true;
  if (!pidfd::waitEnded(m_pidfd.get(), limit)) return false;
  reap(true);
  announceLater();
  return true;
}

bool ChildProcess::writeLine(std::string_view bytes, std::chrono::milliseconds limit,
                             std::string* error) {
  if (!m_inputFd.valid()) {
    if (error) *error = "the input is closed";
    return false;
  }
  const auto deadline = SteadyClock::now() + limit;
  SigpipeShield shield;
  std::size_t written = 0;
  if (m_brokenLine) {
    if (!writeBefore(m_inputFd.get(), "\n", deadline, &written, error)) return false;
    m_brokenLine = false;
  }
  if (writeBefore(m_inputFd.get(), bytes, deadline, &written, error)) return true;
  if (written > 0) m_brokenLine = true;
  return false;
}

void ChildProcess::closeInput() {
  m_inputFd.close();
  m_brokenLine = false;
}

BoundedRun runBounded(const ProcessSpec& spec, std::chrono::milliseconds limit,
                      std::size_t outputCap) {
  BoundedRun run;
  std::optional<Pipe> out = makeReadablePipe();
  std::optional<Pipe> err = out ? makeReadablePipe() : std::nullopt;
  if (!err) {
    run.startError = errnoText(errno);
    return run;
  }
  pid_t pid = -1;
  bool spawned =
      spawnProcess(spec, Streams{-1, out->write.get(), err->write.get()}, &pid, &run.startError);
  out->write.close();
  err->write.close();
  Fd fd = spawned ? pidfd::open(pid) : Fd();
  if (spawned && !fd.valid()) {
    run.startError = errnoText(errno);
    ::kill(pid, SIGKILL);
    waitChild(pid, true);
    spawned = false;
  }
  if (!spawned) return run;
  run.started = true;

  const auto deadline = SteadyClock::now() + limit;
  std::optional<ExitStatus> status;
  Fd* readers[2] = {&out->read, &err->read};
  std::string* sinks[2] = {&run.out, &run.err};
  // Both outputs are drained while the child runs, so a chatty child never stalls on a full
  // pipe; beyond the cap the bytes are read and dropped.
  while (!status || readers[0]->valid() || readers[1]->valid()) {
    struct pollfd fds[3];
    int count = 0;
    int index[3] = {-1, -1, -1};
    for (int i = 0; i < 2; ++i) {
      if (readers[i]->valid()) {
        index[count] = i;
        fds[count++] = {readers[i]->get(), POLLIN, 0};
      }
    }
    int pidSlot = -1;
    if (!status) {
      pidSlot = count;
      fds[count++] = {fd.get(), POLLIN, 0};
    }
    int timeout = pollTimeout(deadline);
    if (timeout == 0) break;
    int ready = ::poll(fds, static_cast<nfds_t>(count), timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    for (int slot = 0; slot < count; ++slot) {
      if (fds[slot].revents == 0) continue;
      if (slot == pidSlot) {
        status = waitChild(pid, true);
        continue;
      }
      int i = index[slot];
      if (!readAvailable(readers[i]->get(), *sinks[i], outputCap)) readers[i]->close();
    }
  }
  if (!status) {
    pidfd::sendSignal(fd.get(), SIGKILL);
    if (pidfd::waitEnded(fd.get(), kKillGrace)) waitChild(pid, true);
    run.timedOut = true;
  } else {
    run.status = *status;
  }
  return run;
}

ExecVectors::ExecVectors(const ProcessSpec& spec) {
  m_argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (const auto& arg : spec.arguments) m_argv.push_back(const_cast<char*>(arg.c_str()));
  m_argv.push_back(nullptr);
  m_entries.reserve(spec.environment.size());
  for (const auto& [key, value] : spec.environment) m_entries.push_back(key + "=" + value);
  for (auto& entry : m_entries) m_envp.push_back(entry.data());
  m_envp.push_back(nullptr);
}

std::map<std::string, std::string> currentEnvironment() {
  std::map<std::string, std::string> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    env.emplace(text.substr(0, eq), text.substr(eq + 1));
  }
  return env;
}

}  // namespace vk
