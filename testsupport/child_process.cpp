/*
 * Spawns a program with posix_spawn and connects each standard stream to a pipe, to /dev/null or
 * to the parent's own stream. A reader thread then appends the child's stdout and stderr to
 * buffers under mu_ and notifies cv_ on each change. Write feeds stdin within a deadline, and
 * Poll, Wait and Kill reap the child and cache its status in status_. Output, WaitFor and
 * WaitForText read the buffers. The destructor kills a child that was never reaped, wakes the
 * reader through wake_ and joins it, and RunChild chains these steps for a one-shot run.
 */
#include "testsupport/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// The process's own environment, which is copied into the child only when inherit_env is set.
extern char** environ;

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// Signals whose disposition the child gets back at their default: the ones a test program
// (or its libraries) commonly ignores or handles.
constexpr int kResetSignals[] = {SIGPIPE, SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,
                                 SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM, SIGTTOU};

// Turns a deadline into a poll timeout, where 0 means it has passed. With 2.4 ms left the cast
// gives 2 and the result is 3, and the cap of one hour keeps the value within an int.
int remainingMillis(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  // Rounded up, so that a poll never returns just before the deadline and spins.
  return static_cast<int>(std::min<long long>(left.count() + 1, 60 * 60 * 1000));
}

// Produces a message such as "pipe: " followed by the strerror text for err.
base::Error sysError(std::string_view what, int err) {
  return base::Error::New(std::string(what) + ": " + std::strerror(err));
}

// Sets the fd to -1, so a later call on the same slot, for example from closeAll, closes nothing a
// second time.
void closeFd(int* fd) {
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
}

// "name=value" lines of the child's environment.
std::vector<std::string> buildEnvironment(const ChildOptions& o) {
  // The map keeps one entry per name and sorts the output. emplace keeps the first duplicate from
  // environ, set_env then overrides, and unset_env runs last, so an unset wins over a set.
  std::map<std::string, std::string> env;
  if (o.inherit_env) {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      std::string_view kv(*e);
      std::size_t eq = kv.find('=');
      // Entries with no '=' or with an empty name are dropped.
      if (eq == std::string_view::npos || eq == 0) continue;
      env.emplace(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
    }
  }
  for (const auto& [k, v] : o.set_env) env[k] = v;
  for (const std::string& k : o.unset_env) env.erase(k);
  std::vector<std::string> out;
  out.reserve(env.size());
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

// The pointers point into texts, which must not be destroyed or changed while they are in use; the
// trailing nullptr ends the array as exec requires.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> p;
  p.reserve(texts.size() + 1);
  for (std::string& t : texts) p.push_back(t.data());
  p.push_back(nullptr);
  return p;
}

// A wait status that is neither an exit nor a signal leaves s at its defaults.
ExitStatus fromWaitStatus(int st) {
  ExitStatus s;
  if (WIFEXITED(st)) {
    s.exited = true;
    s.code = WEXITSTATUS(st);
  } else if (WIFSIGNALED(st)) {
    s.signal = WTERMSIG(st);
  }
  return s;
}

}  // namespace

std::string ExitStatus::ToString() const {
  if (exited) return "exit " + std::to_string(code);
  return "signal " + std::to_string(signal);
}

// SIGPIPE is ignored here, so writing to the stdin of a child that has gone returns EPIPE instead
// of killing the test; the child gets the signal's default back through kResetSignals.
base::Result<std::unique_ptr<ChildProcess>> ChildProcess::Start(ChildOptions options) {
  ::signal(SIGPIPE, SIG_IGN);

  // Every descriptor made here is close-on-exec, so children started at the same moment by
  // other threads never inherit each other's pipe ends (which would hold end of input back).
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  auto closeAll = [&] {
    for (int* fd : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1]}) closeFd(fd);
  };
  // Only streams in kPipe mode get a pipe. The others stay -1, and closeAll and the later closeFd
  // calls skip them.
  if ((options.stdin_mode == StreamMode::kPipe && ::pipe2(in, O_CLOEXEC) != 0) ||
      (options.stdout_mode == StreamMode::kPipe && ::pipe2(out, O_CLOEXEC) != 0) ||
      (options.stderr_mode == StreamMode::kPipe && ::pipe2(err, O_CLOEXEC) != 0)) {
    int e = errno;
    closeAll();
    return sysError("pipe", e);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A dup2 target lacks close-on-exec, so the pipe end reaches the child only as fd 0, 1 or 2.
  auto route = [&](StreamMode mode, int child_end, int target, int null_flags) {
    switch (mode) {
      case StreamMode::kPipe:
        posix_spawn_file_actions_adddup2(&actions, child_end, target);
        break;
      case StreamMode::kNull:
        posix_spawn_file_actions_addopen(&actions, target, "/dev/null", null_flags, 0);
        break;
      case StreamMode::kInherit:
        break;
    }
  };
  route(options.stdin_mode, in[0], STDIN_FILENO, O_RDONLY);
  route(options.stdout_mode, out[1], STDOUT_FILENO, O_WRONLY);
  route(options.stderr_mode, err[1], STDERR_FILENO, O_WRONLY);
  if (!options.working_dir.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
  }

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The empty mask unblocks every signal in the child, and SETSIGDEF resets the signals in
  // kResetSignals.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.new_process_group) {
    // A group id of 0 makes the child the leader of a new group, so Signal can target -pid_ and
    // reach its descendants too.
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : kResetSignals) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);

  std::vector<std::string> argv_texts;
  argv_texts.push_back(options.program);
  argv_texts.insert(argv_texts.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env_texts = buildEnvironment(options);
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<char*> envp = pointers(env_texts);

  pid_t pid = -1;
  // A name with no slash, such as "sh", is searched for in PATH; "./sh" or "/bin/sh" is used as
  // given.
  const bool search = options.program.find('/') == std::string::npos;
  int rc =
      search
          ? posix_spawnp(&pid, options.program.c_str(), &actions, &attr, argv.data(), envp.data())
          : posix_spawn(&pid, options.program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The posix_spawn calls return the error number instead of setting errno, so rc goes straight to
  // sysError.
  if (rc != 0) {
    closeAll();
    return sysError("spawn " + options.program, rc);
  }

  std::unique_ptr<ChildProcess> child(new ChildProcess());
  child->pid_ = pid;
  child->own_group_ = options.new_process_group;
  // The parent closes the ends that belong to the child, so the reader sees end of file once the
  // child exits and the child sees end of input after CloseStdin.
  closeFd(&in[0]);
  closeFd(&out[1]);
  closeFd(&err[1]);
  child->stdin_fd_ = in[1];
  // Non-blocking, so that Write can bound its wait with poll instead of blocking in write.
  if (child->stdin_fd_ >= 0) ::fcntl(child->stdin_fd_, F_SETFL, O_NONBLOCK);
  child->out_fd_ = out[0];
  child->err_fd_ = err[0];
  child->out_open_ = out[0] >= 0;
  child->err_open_ = err[0] >= 0;
  // Without a pidfd (old kernels) Wait falls back to polling waitpid.
  child->pid_fd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (child->pid_fd_ >= 0) ::fcntl(child->pid_fd_, F_SETFD, FD_CLOEXEC);
  // If this pipe fails, wake_ stays at -1 and readLoop polls the output pipes alone.
  if (::pipe2(child->wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    child->wake_[0] = child->wake_[1] = -1;
  }
  ChildProcess* raw = child.get();
  // The thread keeps a raw pointer, which is valid because the destructor joins it before any
  // member is destroyed.
  child->reader_ = std::thread([raw] { raw->readLoop(); });
  return child;
}

ChildProcess::~ChildProcess() {
  // A child that is still running is killed and waited for with a blocking waitpid, so it is
  // reaped and its status recorded.
  if (!Poll().has_value()) {
    Signal(SIGKILL);
    int st = 0;
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> lock(mu_);
    status_ = fromWaitStatus(st);
  }
  CloseStdin();
  // One byte on wake_ makes the reader's poll return and the loop end, even while a descendant
  // still holds the output pipes open.
  if (wake_[1] >= 0) {
    char c = 'x';
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &c, 1);
  }
  if (reader_.joinable()) reader_.join();
  closeFd(&pid_fd_);
  closeFd(&wake_[0]);
  closeFd(&wake_[1]);
}

void ChildProcess::readLoop() {
  char buf[65536];
  for (;;) {
    pollfd fds[3];
    int n = 0;
    int out_idx = -1, err_idx = -1;
    if (out_fd_ >= 0) {
      out_idx = n;
      fds[n++] = {out_fd_, POLLIN, 0};
    }
    if (err_fd_ >= 0) {
      err_idx = n;
      fds[n++] = {err_fd_, POLLIN, 0};
    }
    // With neither output piped the thread has nothing to read, so it ends at once.
    if (n == 0) break;
    int wake_idx = -1;
    if (wake_[0] >= 0) {
      wake_idx = n;
      fds[n++] = {wake_[0], POLLIN, 0};
    }
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The wake is checked before any read, so data still in the pipes at shutdown is not read.
    if (wake_idx >= 0 && fds[wake_idx].revents != 0) break;
    for (int idx : {out_idx, err_idx}) {
      if (idx < 0 || fds[idx].revents == 0) continue;
      int* fd = idx == out_idx ? &out_fd_ : &err_fd_;
      ssize_t got = ::read(*fd, buf, sizeof buf);
      // Any other result, end of file (0) or an error, closes that stream and marks it closed for
      // waiters.
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      std::lock_guard<std::mutex> lock(mu_);
      if (got > 0) {
        (idx == out_idx ? out_ : err_).append(buf, static_cast<std::size_t>(got));
      } else {
        closeFd(fd);
        (idx == out_idx ? out_open_ : err_open_) = false;
      }
      cv_.notify_all();
    }
  }
  std::lock_guard<std::mutex> lock(mu_);
  closeFd(&out_fd_);
  closeFd(&err_fd_);
  out_open_ = err_open_ = false;
  cv_.notify_all();
}

// Returns false if stdin is not piped or is already closed, on a write error, on POLLERR or
// POLLHUP, or when the deadline passes; in those cases part of bytes may already have been
// written.
bool ChildProcess::Write(std::string_view bytes, std::chrono::milliseconds limit) {
  if (stdin_fd_ < 0) return false;
  const auto deadline = Clock::now() + limit;
  while (!bytes.empty()) {
    ssize_t n = ::write(stdin_fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    pollfd p{stdin_fd_, POLLOUT, 0};
    int wait = remainingMillis(deadline);
    if (wait == 0) return false;
    if (::poll(&p, 1, wait) < 0 && errno != EINTR) return false;
    if ((p.revents & (POLLERR | POLLHUP)) != 0) return false;
  }
  return true;
}

void ChildProcess::CloseStdin() { closeFd(&stdin_fd_); }

// Once status_ is set, the pid is not signalled at all and the call returns false.
bool ChildProcess::Signal(int sig) {
  std::lock_guard<std::mutex> lock(mu_);
  if (status_.has_value()) return false;
  return ::kill(own_group_ ? -pid_ : pid_, sig) == 0;
}

// The status is cached, because waitpid reports an exit only once.
std::optional<ExitStatus> ChildProcess::Poll() {
  std::lock_guard<std::mutex> lock(mu_);
  if (status_.has_value()) return status_;
  int st = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &st, WNOHANG);
  } while (r < 0 && errno == EINTR);
  // r is 0 while the child is still running; then and on any other failure status_ stays empty.
  if (r == pid_) status_ = fromWaitStatus(st);
  return status_;
}

std::optional<ExitStatus> ChildProcess::Wait(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    // After the exit, Wait waits up to the same deadline for both outputs to reach end of file, so
    // Output holds everything the child wrote; if the deadline passes first, the status is
    // returned anyway.
    if (std::optional<ExitStatus> s = Poll()) {
      waitOutputsClosed(deadline);
      return s;
    }
    int wait = remainingMillis(deadline);
    if (wait == 0) return std::nullopt;
    // The pidfd becomes readable when the child exits. Without one, Wait sleeps at most 2 ms
    // between polls.
    if (pid_fd_ >= 0) {
      pollfd p{pid_fd_, POLLIN, 0};
      ::poll(&p, 1, wait);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(wait, 2)));
    }
  }
}

std::optional<ExitStatus> ChildProcess::Kill(std::chrono::milliseconds limit) {
  Signal(SIGKILL);
  return Wait(limit);
}

bool ChildProcess::waitOutputsClosed(Clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mu_);
  // Returns false if the deadline passes while a stream is still open.
  return cv_.wait_until(lock, deadline, [&] { return !out_open_ && !err_open_; });
}

std::string ChildProcess::Output(Stream stream) const {
  std::lock_guard<std::mutex> lock(mu_);
  return stream == Stream::kStdout ? out_ : err_;
}

// Stops when pred holds, when the stream closes or at the deadline, and then evaluates pred once
// more. A stream that closes without a match therefore returns false. pred runs while mu_ is held.
bool ChildProcess::WaitFor(Stream stream, const std::function<bool(std::string_view)>& pred,
                           std::chrono::milliseconds limit) const {
  const auto deadline = Clock::now() + limit;
  std::unique_lock<std::mutex> lock(mu_);
  const std::string& buf = stream == Stream::kStdout ? out_ : err_;
  const bool& open = stream == Stream::kStdout ? out_open_ : err_open_;
  cv_.wait_until(lock, deadline, [&] { return pred(buf) || !open; });
  return pred(buf);
}

bool ChildProcess::WaitForText(Stream stream, std::string_view text,
                               std::chrono::milliseconds limit) const {
  return WaitFor(
      stream, [text](std::string_view s) { return s.find(text) != std::string_view::npos; }, limit);
}

// Input is written only when stdin is a pipe, and stdin is then closed so the child sees end of
// input. Output is collected whether the child exited or the wait timed out.
ChildRun RunChild(ChildOptions options, std::string_view input, std::chrono::milliseconds limit) {
  ChildRun run;
  const bool piped_stdin = options.stdin_mode == StreamMode::kPipe;
  auto child = ChildProcess::Start(std::move(options));
  if (!child.ok()) {
    run.error = child.error();
    return run;
  }
  ChildProcess& c = **child;
  run.pid = c.pid();
  if (piped_stdin && !input.empty()) c.Write(input, limit);
  c.CloseStdin();
  run.status = c.Wait(limit);
  // Kill's result is discarded, so after a timeout run.status stays empty even once the child is
  // killed.
  if (!run.status.has_value()) c.Kill();
  run.out = c.Output(Stream::kStdout);
  run.err = c.Output(Stream::kStderr);
  return run;
}

}  // namespace testsupport
