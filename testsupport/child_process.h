// A child process for whole-program tests: a program started with explicit arguments and
// environment (never through a shell), its standard input on a pipe, its standard output and
// error gathered by a reader thread, waits with a time limit, and signals. One thread owns a
// ChildProcess (Start, Write, CloseStdin, Wait, the destructor); Signal, Output and the
// WaitFor* calls may come from any thread.
#ifndef TESTSUPPORT_CHILD_PROCESS_H_
#define TESTSUPPORT_CHILD_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "node/base/error.h"

namespace testsupport {

enum class Stream { kStdout, kStderr };

// Where a standard stream of the child goes.
enum class StreamMode {
  kPipe,     // stdin: written with Write; stdout/stderr: gathered, read with Output
  kNull,     // /dev/null
  kInherit,  // the test program's own stream
};

struct ChildOptions {
  // A path; a name without a slash is looked up in PATH.
  std::string program;
  // The arguments after the program's name (argv[1] …).
  std::vector<std::string> args;
  // The environment: the test program's own when inherit_env, then set_env added or
  // replaced and unset_env removed.
  bool inherit_env = true;
  std::map<std::string, std::string> set_env;
  std::vector<std::string> unset_env;
  // The child's working folder; empty: the test program's.
  std::string working_dir;
  StreamMode stdin_mode = StreamMode::kPipe;
  StreamMode stdout_mode = StreamMode::kPipe;
  StreamMode stderr_mode = StreamMode::kPipe;
  // Starts the child in a process group of its own (its id is the child's pid), so that a
  // terminal's Ctrl-C reaches the test program only.
  bool new_process_group = false;
};

// How a child ended.
struct ExitStatus {
  bool exited = false;  // ended by exit(code); otherwise killed by signal
  int code = -1;
  int signal = 0;

  bool ExitedWith(int c) const { return exited && code == c; }
  bool KilledBy(int sig) const { return !exited && signal == sig; }
  // "exit 3" or "signal 9", for test messages.
  std::string ToString() const;
};

class ChildProcess {
 public:
  // Starts the program. The child gets an empty signal mask and default dispositions for
  // the usual signals (a test program that ignores SIGPIPE or blocks SIGTERM does not pass
  // that on). Ignores SIGPIPE in this process, so that writing to a child that has gone is
  // a failed Write rather than the end of the test program. Errors: the pipes or the spawn
  // failed (a program that cannot be executed is reported here).
  static base::Result<std::unique_ptr<ChildProcess>> Start(ChildOptions options);

  // Kills the child (SIGKILL) when it still runs, reaps it, closes the pipes and joins the
  // reader thread.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Writes all of bytes to the child's standard input; false when stdin is not a pipe, is
  // closed, the child stopped reading (broken pipe), or limit passed before all was taken.
  bool Write(std::string_view bytes,
             std::chrono::milliseconds limit = std::chrono::milliseconds(10000));
  // Closes the child's standard input (it then reads end of input). Idempotent.
  void CloseStdin();

  // Sends sig to the child (to its process group with new_process_group). False once the
  // child has been reaped, so that a reused pid is never signalled.
  bool Signal(int sig);

  // Waits up to limit for the child to end and reaps it; then waits for its output pipes to
  // reach end of input within what is left of limit, so that Output holds everything it
  // wrote. Empty when the child still runs at the limit. Once reaped, returns its status at
  // once.
  std::optional<ExitStatus> Wait(std::chrono::milliseconds limit);
  // The status when the child has ended (reaps it if it just did); empty while it runs.
  std::optional<ExitStatus> Poll();
  // Signal(SIGKILL) and Wait.
  std::optional<ExitStatus> Kill(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

  // What the child wrote to the stream so far (empty for a stream that is not a pipe).
  std::string Output(Stream stream) const;
  // Waits until pred holds for the stream's output so far, or the stream has ended, or
  // limit passes; true when pred holds.
  bool WaitFor(Stream stream, const std::function<bool(std::string_view)>& pred,
               std::chrono::milliseconds limit) const;
  // WaitFor with "the output contains text".
  bool WaitForText(Stream stream, std::string_view text, std::chrono::milliseconds limit) const;

 private:
  ChildProcess() = default;
  void readLoop();
  void closeReadEnds();
  bool waitOutputsClosed(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  bool own_group_ = false;
  int stdin_fd_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  int pid_fd_ = -1;  // pidfd of the child when the kernel offers one
  int wake_[2] = {-1, -1};

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::string out_, err_;
  bool out_open_ = false;
  bool err_open_ = false;
  std::optional<ExitStatus> status_;  // set once reaped; guarded by mu_

  std::thread reader_;
};

// The result of RunChild.
struct ChildRun {
  base::Error error;                 // the start failed
  pid_t pid = -1;                    // the child's process id once started
  std::optional<ExitStatus> status;  // empty: it overran the limit and was killed
  std::string out;
  std::string err;
};

// Starts options, writes input to its standard input (when that is a pipe) and closes it,
// waits up to limit for the end and returns everything it wrote. A child that overruns the
// limit is killed.
ChildRun RunChild(ChildOptions options, std::string_view input, std::chrono::milliseconds limit);

}  // namespace testsupport

#endif  // TESTSUPPORT_CHILD_PROCESS_H_
