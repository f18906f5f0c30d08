// Child processes of the app: the daemon (long-running, stdin as the command channel,
// output appended to node.log), short runs whose output is read from the event loop (the
// daemon's identity run) and short runs that block their thread (runBounded). Started
// with posix_spawn: exactly the given environment, default signal dispositions and an empty
// signal mask (an ignored SIGTERM in the app must never reach the daemon), no descriptor of
// the app but the ones given. Exits are seen through a pidfd, so no thread waits and a pid
// is never signalled after it was reaped. ChildProcess: main thread only; runBounded: any
// thread.
#ifndef DESKTOP_PLATFORM_CHILD_PROCESS_H_
#define DESKTOP_PLATFORM_CHILD_PROCESS_H_

#include <sys/types.h>

#include <QObject>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/platform/fd.h"

class QSocketNotifier;

namespace vk {

struct ProcessSpec {
  std::string program;                             // an absolute path
  std::vector<std::string> arguments;              // argv[1] …; argv[0] is the program
  std::map<std::string, std::string> environment;  // the child's whole environment
  std::string workingDirectory;                    // empty: the app's
};

// How a child ended, in the app's one number: the exit code, or the number of the signal
// that ended it.
struct ExitStatus {
  bool exited = true;  // false: ended by `signal`
  int code = 0;
  int signal = 0;
  std::int32_t value() const { return exited ? code : signal; }
};

// A running child. Owns its pidfd and the write end of its standard-input pipe; reaps the
// child once it has exited. Destroying it does not stop the child (callers stop it first).
class ChildProcess final : public QObject {
  Q_OBJECT

 public:
  struct Options {
    // Standard output and error both go to this descriptor (it stays the caller's); when it
    // is -1, to the app's own standard output and error with `inheritOutput`, otherwise to
    // /dev/null.
    int outputFd = -1;
    bool inheritOutput = false;
    // Standard input is a pipe whose write end this object keeps (writeLine); otherwise
    // /dev/null.
    bool inputPipe = true;
    // When not 0, standard output and standard error each go to a pipe of their own (and
    // `outputFd` is not used), read from the event loop as they come: up to this many bytes
    // of each are kept, the rest is read and dropped, so a chatty child never stalls.
    std::size_t captureCap = 0;
  };

  // Starts the child, or gives none and the reason in `error` (the program is missing or not
  // executable, a pipe or the spawn failed).
  static std::unique_ptr<ChildProcess> start(const ProcessSpec& spec, const Options& options,
                                             std::string* error);
  // Takes on a child the caller started itself and has not reaped, to be watched and reaped
  // as one started here (it has no pipes of this object). None, and the child killed and
  // reaped, when no pidfd can be had for it.
  static std::unique_ptr<ChildProcess> adopt(pid_t pid, std::string* error);
  ~ChildProcess() override;

  pid_t pid() const { return m_pid; }
  // Not yet seen to exit. Also notices an exit whose notification has not been delivered.
  bool running();
  // How it ended, once it has.
  std::optional<ExitStatus> exitStatus() const { return m_status; }
  // What it wrote to standard output and standard error (with `captureCap`): complete, up
  // to the cap, when `exited` comes.
  const std::string& output() const { return m_out; }
  const std::string& errorOutput() const { return m_err; }

  // Sends a signal through the pidfd; false when the child has already exited (or was
  // seen to exit just now).
  bool signal(int sig);
  // Blocks up to `limit` for the exit; true when the child has exited (and was reaped).
  bool waitForExit(std::chrono::milliseconds limit);

  // Writes one whole command line into the child's standard input without ever blocking for
  // longer than `limit`. False when there is no input pipe, the child has gone or stopped
  // reading, or the time ran out. A line that could only be written in part is finished
  // with a newline before the next line goes out, so two lines never merge (the daemon
  // refuses the broken one); until that newline is out every write fails. `error`, when
  // given, receives why a write failed. SIGPIPE never reaches the app from here: a child
  // that has gone is an error (EPIPE) whatever the app's disposition of SIGPIPE.
  [[nodiscard]] bool writeLine(std::string_view bytes, std::chrono::milliseconds limit,
                               std::string* error = nullptr);
  // Closes the write end of the input pipe (the child reads end of file).
  void closeInput();

 Q_SIGNALS:
  // Once, from the event loop, after the child has exited and was reaped.
  void exited(vk::ExitStatus status);

 private:
  ChildProcess(pid_t pid, Fd pidfd, Fd inputFd, Fd outFd, Fd errFd, std::size_t captureCap);
  // Collects the exit status once the pidfd reports the end; `block` when it is known to
  // have ended. True once the status is known.
  bool reap(bool block);
  // The exit became known outside the notifier: `exited` still comes from the event loop.
  void announceLater();
  void onPidfdReadable();
  void announce();
  // Reads what one captured stream holds now; at its end, or after the `last` read, the
  // pipe is closed.
  void readCaptured(Fd& fd, std::string& sink, QSocketNotifier*& notifier, bool last);

  pid_t m_pid;
  Fd m_pidfd;
  Fd m_inputFd;
  bool m_brokenLine = false;
  bool m_announced = false;
  std::optional<ExitStatus> m_status;
  QSocketNotifier* m_notifier = nullptr;
  Fd m_outFd;
  Fd m_errFd;
  std::size_t m_captureCap = 0;
  std::string m_out;
  std::string m_err;
  QSocketNotifier* m_outNotifier = nullptr;
  QSocketNotifier* m_errNotifier = nullptr;
};

// A spec's argument and environment vectors as execve takes them, made before a child is
// started (they point into this object and into the spec, which must outlive it).
class ExecVectors {
 public:
  explicit ExecVectors(const ProcessSpec& spec);
  ExecVectors(const ExecVectors&) = delete;
  ExecVectors& operator=(const ExecVectors&) = delete;
  char* const* argv() const { return m_argv.data(); }
  char* const* envp() const { return m_envp.data(); }

 private:
  std::vector<std::string> m_entries;
  std::vector<char*> m_argv;
  std::vector<char*> m_envp;
};

// A short child run to its end and read whole while it runs, bounded in time and output.
struct BoundedRun {
  bool started = false;
  std::string startError;  // when not started
  bool timedOut = false;   // killed (SIGKILL) when the limit passed
  ExitStatus status;       // when started and not timed out
  std::string out;         // standard output, at most `outputCap` bytes kept
  std::string err;         // standard error, the same
};

// Runs the program with standard input from /dev/null and both outputs on pipes. Blocks
// the caller for at most `limit` and then, for a child killed at the limit, up to a second
// for it to go: one that the kernel holds longer is not waited for (nor ever reaped).
BoundedRun runBounded(const ProcessSpec& spec, std::chrono::milliseconds limit,
                      std::size_t outputCap);

// The app's own environment, for a child that runs as the app does. Read it on the thread
// that may change the environment (the main thread), never while another thread changes it.
std::map<std::string, std::string> currentEnvironment();

}  // namespace vk

Q_DECLARE_METATYPE(vk::ExitStatus)

#endif  // DESKTOP_PLATFORM_CHILD_PROCESS_H_
