// The daemon's files as its supervisor keeps them: the pid file (read, written, removed only
// while it names the pid given) and node.log (opened for each launch, started afresh when a
// launch finds it past its limit, cut back when it passes the limit while the daemon runs).
// Every call on them runs on a worker of its own, one after another in the order asked, so
// that a file system that lags or hangs (a network home) never holds the window; what they
// find comes back from the event loop. The daemon's own O_APPEND writes go on at the end of
// node.log, wherever a cut has left it. Main thread.
#ifndef DESKTOP_MODEL_NODE_FILES_H_
#define DESKTOP_MODEL_NODE_FILES_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/platform/worker_thread.h"

namespace vk {

// What the pid file's bytes record: none when they are no pid. Pure, any thread.
std::optional<std::int32_t> recordedPidIn(std::string_view pidFile);
// The bytes of the pid file that records `pid`. Pure, any thread.
std::string pidFileText(pid_t pid);

class NodeFiles {
 public:
  struct Paths {
    std::string binary;   // the daemon, looked at before each launch
    std::string pidFile;  // its pid file
    std::string log;      // node.log
  };
  // Runs on the worker before each call there; a test holds it to stand in a file system
  // that does not answer. None: nothing.
  using Gate = std::function<void()>;

  // `quitLimit`: how long `finish` and the end wait for calls the file system holds.
  NodeFiles(Paths paths, std::chrono::milliseconds quitLimit, Gate gate = {});
  // Closes node.log on the worker and waits for what was asked within the quit limit.
  ~NodeFiles();
  NodeFiles(const NodeFiles&) = delete;
  NodeFiles& operator=(const NodeFiles&) = delete;

  // What a launch needs to know first.
  struct LaunchCheck {
    bool executable = false;          // the daemon is an executable file
    std::optional<std::int32_t> pid;  // what the pid file records (none: no pid there)
  };
  void checkLaunch(std::function<void(LaunchCheck)> done);
  // `failed` gets why the pid file could not be written, from the event loop.
  void writePidFile(pid_t pid, std::function<void(const std::string& why)> failed);
  void removePidFile(pid_t ownedBy);
  // node.log for a launch at wall time `now` (its banner's): the one held is closed, a file
  // past the limit deleted, a missing one created (0600), and the banner appended. `done`
  // gets the descriptor to hand the daemon, valid until the next openLog or the end; -1 when
  // nothing fit to write into stands there (the daemon's output is then not redirected).
  void openLog(std::chrono::system_clock::time_point now, std::function<void(int fd)> done);
  // Cuts node.log back to nothing, with a banner, when it has passed the limit; one check
  // at a time (a check asked while one runs is that one).
  void checkLog(std::chrono::system_clock::time_point now);
  // The quit: blocks until every call asked for has run, within the quit limit; false when
  // the file system held one beyond it.
  bool finish();
  // Calls asked for that have not come back yet.
  bool busy() const { return m_worker.pending() > 0; }

 private:
  struct Log;
  // Runs `job` on the worker behind the gate; false when it could not be posted.
  [[nodiscard]] bool run(std::function<WorkerThread::Delivery()> job);
  // The same for work that hands nothing back.
  [[nodiscard]] bool post(std::function<void()> work);

  const Paths m_paths;
  const std::chrono::milliseconds m_quitLimit;
  const Gate m_gate;
  // node.log's descriptor; the worker alone opens, writes and closes it.
  const std::shared_ptr<Log> m_log;
  bool m_checking = false;
  WorkerThread m_worker;
};

}  // namespace vk

#endif  // DESKTOP_MODEL_NODE_FILES_H_
