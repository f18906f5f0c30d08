// The app's side of the process contract with velmo-desktop-node: the identity run that
// yields the NodeID, the long-running daemon started with the app model's arguments and a
// clean environment, its standard input as the command channel, its output appended to
// node.log, its pid in a pid file, restarts with back-off when it exits on its own, clean-up
// of an orphaned daemon of the same key, and the synchronous stop at quit. Only that stop
// blocks; every other wait runs from the event loop and every wait is bounded. Its files are
// read and written on a worker (NodeFiles), so a launch waits for them from the event loop
// too. Publishes the process state. One instance, owned by the app model; main thread only.
#ifndef DESKTOP_MODEL_NODE_SUPERVISOR_H_
#define DESKTOP_MODEL_NODE_SUPERVISOR_H_

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/core/supervisor_state.h"
#include "desktop/model/identity_run.h"
#include "desktop/model/node_files.h"
#include "desktop/platform/child_process.h"

namespace vk {

class Clock;
class ProcessHandle;
class ProcessTable;
class SystemLog;
struct Bundle;
struct DataPaths;

// The files of the daemon.
struct NodeLayout {
  std::string binary;   // the daemon in the bundle
  std::string nodeDir;  // the node folder, also the daemon's working folder
  std::string wallet;   // nodeDir/wallet
  std::string pidFile;  // nodeDir/v2/velmo-desktop-node.pid
  std::string log;      // nodeDir/v2/node.log

  static NodeLayout app(const Bundle& bundle, const DataPaths& paths);
};

// The daemon's whole environment: HOME, PATH "/usr/bin:/bin" and TMPDIR, nothing else (in
// particular never VELMO_WALLET_PASSWORD).
std::map<std::string, std::string> nodeEnvironment();

// Whether `text` is a NodeID as the identity run prints it: "0x" and 64 lowercase hex digits.
bool isNodeID(std::string_view text);

// Every wait of the supervisor; tests shorten them.
struct SupervisorPeriods {
  std::chrono::milliseconds firstRestartDelay{5000};  // doubles while launches fail…
  std::chrono::milliseconds maxRestartDelay{60000};   // …up to this
  std::chrono::milliseconds terminateLimit{5000};     // SIGTERM, then SIGKILL (restart)
  std::chrono::milliseconds stopLimit{5000};          // the same at quit
  // After SIGKILL: a child the kernel still holds then is let go (and reaped when it ends).
  std::chrono::milliseconds killGrace{1000};
  // An orphaned daemon of this key: SIGTERM, then SIGKILL at this limit; the launch goes on.
  std::chrono::milliseconds orphanLimit{3000};
  std::chrono::milliseconds identityLimit{60000};  // the identity run
  std::chrono::milliseconds sendLimit{1000};       // one command line
  // How long the quit waits for the daemon's files (the pid file's removal, node.log's
  // close) on a file system that no longer answers, before it goes on without them.
  std::chrono::milliseconds fileLimit{2000};
};

struct SupervisorDeps {
  ProcessTable& processes;
  SystemLog& log;
  const Clock& clock;
  // The file name of the app's executable, which a live parent of our daemon runs.
  std::string appExecutableName = "velmo-korvex";
  // How a signal reaches a child of the supervisor; none: through the child's pidfd. Tests
  // stand in a kernel that holds a killed child (a process in uninterruptible sleep).
  std::function<bool(ChildProcess& child, int signal)> signalChild = {};
  // Runs on the file worker before each of its calls; tests hold it to stand in a file
  // system that does not answer.
  NodeFiles::Gate fileGate = {};
};

class NodeSupervisor final : public QObject {
  Q_OBJECT

 public:
  NodeSupervisor(NodeLayout layout, std::map<std::string, std::string> environment,
                 SupervisorDeps deps, SupervisorPeriods periods = {}, QObject* parent = nullptr);
  ~NodeSupervisor() override;

  using Identity = NodeIdentity;
  // Runs the daemon once with -identity, without blocking: `done` gets its NodeID (or why
  // there is none) from the event loop once the run has ended; a run that takes longer than
  // identityLimit is killed and reported as unreadable. When the run cannot start at all
  // (the binary is missing, the platform refuses it) the reason comes back at once and
  // `done` never runs. stopSync ends a run in progress; its `done` then never runs.
  std::optional<std::string> identity(std::function<void(Identity)> done);

  // Wants the daemon running with exactly these arguments. Returns at once.
  void start(std::vector<std::string> arguments);
  // Stops the current daemon and starts it again if it is wanted; `done` runs when that is
  // over. While one restart runs, later calls join it: their `done` runs when it ends.
  void restartNow(std::function<void()> done = {});
  // Stops the daemon before returning (SIGTERM, up to stopLimit, then SIGKILL and up to
  // killGrace), and with it an identity run, an orphan stop or a launch in progress; no
  // restart follows. Then waits up to fileLimit for the pid file's removal. For the quit
  // path.
  void stopSync();
  // Hands one whole command line (with its newline) to the daemon; false when no daemon
  // runs or the line could not be written within sendLimit.
  [[nodiscard]] bool send(std::string_view line);

  // Cuts node.log back, on the worker, when the daemon's output has grown it past its limit.
  // The app model asks when node.log was written since it last asked.
  void checkLog();

  SupervisorState state() const { return m_state; }
  std::optional<std::int32_t> lastExitStatus() const { return m_lastExitStatus; }
  const NodeLayout& layout() const { return m_layout; }
  // Calls on the daemon's files have been asked for and have not come back yet.
  bool busyWithFiles() const { return m_files.busy(); }

 Q_SIGNALS:
  void stateChanged(vk::SupervisorState state);

 private:
  void onIdentityEnded(ExitStatus status);
  void onIdentityLimit();
  // Launches the daemon if it is still wanted, as a restart (`failure` begins the log line
  // of a launch that fails) that later requests join.
  void launchIfWanted(std::string failure);
  // Starts the daemon with the stored arguments once its files were looked at and an
  // orphan of this key has gone; `then` gets the user-facing reason when it could not, or
  // none (also when a stop came meanwhile and nothing was started).
  void launch(std::function<void(std::optional<std::string>)> then);
  // Ends the launch in progress with its outcome; later steps of it do nothing.
  void endLaunch(std::optional<std::string> error);
  std::optional<std::string> spawn(bool stale, int logFd);
  void scheduleRestart(std::int32_t afterExit);
  void onRestartDue();
  // SIGTERM to the current daemon, SIGKILL after terminateLimit; `then` runs once it has
  // gone, or was let go killGrace after the SIGKILL (at once when none runs).
  void terminateChild(std::function<void()> then);
  void onTerminateLimit();
  void finishTerminate();
  void finishRestart();
  void onChildExited(std::int64_t generation, ChildProcess* child, ExitStatus status);
  // `done(true)` when the daemon of this key that `pid` names (as the pid file recorded it)
  // runs under a live copy of the app; an orphaned one is stopped first, from the event
  // loop (SIGTERM, SIGKILL at orphanLimit), and then `done(false)`. Runs `done` at once when
  // there is nothing to stop.
  void killStaleDaemon(std::optional<std::int32_t> pid, std::function<void(bool stale)> done);
  void onOrphanRound();
  // Ends the orphan stop; `clearPidFile`: the pid file named it and is done with.
  void finishOrphanStop(bool clearPidFile);
  bool signalChild(ChildProcess& child, int signal);
  void logLetGo(pid_t pid);
  bool isNodeOfThisKey(const std::vector<std::string>& argv) const;
  bool parentIsLiveApp(pid_t parent) const;
  // Closes the child's command channel and keeps the object until no signal of it is
  // being delivered (an exit handler may not destroy the sender it runs in).
  void retire(std::unique_ptr<ChildProcess> child);
  void setState(SupervisorState state);

  NodeLayout m_layout;
  std::map<std::string, std::string> m_environment;
  SupervisorDeps m_deps;
  SupervisorPeriods m_periods;
  SupervisorState m_state;
  std::optional<std::int32_t> m_lastExitStatus;

  std::unique_ptr<ChildProcess> m_process;
  bool m_wantRunning = false;
  std::vector<std::string> m_arguments;
  std::chrono::milliseconds m_restartDelay;
  QTimer m_restartTimer;
  // Raised at every launch and every stop the supervisor asks for: an exit that carries an
  // older value belongs to a daemon it stopped or replaced.
  std::int64_t m_generation = 0;

  // The launch in progress and what it ends with; a step that comes back with another
  // serial belongs to a launch that a stop has ended.
  std::function<void(std::optional<std::string>)> m_launchDone;
  std::uint64_t m_launchSerial = 0;

  // The one restart in flight; later requests wait for it.
  bool m_restarting = false;
  std::vector<std::function<void()>> m_restartWaiters;
  // The daemon being stopped by terminateChild, and what follows its exit.
  ChildProcess* m_terminating = nullptr;
  bool m_terminateKilled = false;
  std::function<void()> m_afterTerminate;
  QTimer m_terminateTimer;

  // The identity run in progress, and who waits for its result.
  std::unique_ptr<ChildProcess> m_identityRun;
  std::function<void(Identity)> m_identityDone;
  QTimer m_identityTimer;

  // The orphaned daemon being stopped before a launch, and the launch that waits for it.
  std::unique_ptr<ProcessHandle> m_orphan;
  QDeadlineTimer m_orphanDeadline;
  std::function<void(bool)> m_afterOrphan;
  QTimer m_orphanTimer;

  // Children let go, kept until they have exited so that each is reaped.
  std::vector<std::unique_ptr<ChildProcess>> m_retired;
  QTimer m_retireTimer;

  // Declared last: its end waits (within fileLimit) for the calls asked for before it.
  NodeFiles m_files;
};

}  // namespace vk

#endif  // DESKTOP_MODEL_NODE_SUPERVISOR_H_
