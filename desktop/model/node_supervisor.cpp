#include "desktop/model/node_supervisor.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "desktop/platform/bundle.h"
#include "desktop/platform/clock.h"
#include "desktop/platform/data_paths.h"
#include "desktop/platform/files.h"
#include "desktop/platform/process_table.h"
#include "desktop/platform/system_log.h"

namespace vk {
namespace {

// How often an orphaned daemon is looked at while it is given time to stop.
constexpr std::chrono::milliseconds kOrphanRound(100);

std::string baseName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string binaryMissing(const std::string& path) {
  return "The node is missing from this app bundle (" + path + ").";
}

std::string durationText(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  return std::to_string(d.count()) + " ms";
}

}  // namespace

bool isNodeID(std::string_view text) {
  if (text.size() != 66 || !text.starts_with("0x")) return false;
  return std::all_of(text.begin() + 2, text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

NodeLayout NodeLayout::app(const Bundle& bundle, const DataPaths& paths) {
  return NodeLayout{bundle.daemonPath(), paths.nodeDir(), paths.wallet(), paths.pidFile(),
                    paths.nodeLog()};
}

std::map<std::string, std::string> nodeEnvironment() {
  const char* tmp = std::getenv("TMPDIR");
  return {
      {"HOME", homeFolder()},
      {"PATH", "/usr/bin:/bin"},
      {"TMPDIR", tmp != nullptr && *tmp != '\0' ? tmp : "/tmp"},
  };
}

NodeSupervisor::NodeSupervisor(NodeLayout layout, std::map<std::string, std::string> environment,
                               SupervisorDeps deps, SupervisorPeriods periods, QObject* parent)
    : QObject(parent),
      m_layout(std::move(layout)),
      m_environment(std::move(environment)),
      m_deps(std::move(deps)),
      m_periods(periods),
      m_restartDelay(periods.firstRestartDelay),
      m_files(NodeFiles::Paths{m_layout.binary, m_layout.pidFile, m_layout.log}, periods.fileLimit,
              m_deps.fileGate) {
  m_restartTimer.setSingleShot(true);
  connect(&m_restartTimer, &QTimer::timeout, this, &NodeSupervisor::onRestartDue);
  m_terminateTimer.setSingleShot(true);
  // A coarse timer may fire up to 5 % early; the daemon is owed its whole time to stop.
  m_terminateTimer.setTimerType(Qt::PreciseTimer);
  connect(&m_terminateTimer, &QTimer::timeout, this, &NodeSupervisor::onTerminateLimit);
  m_identityTimer.setSingleShot(true);
  connect(&m_identityTimer, &QTimer::timeout, this, &NodeSupervisor::onIdentityLimit);
  m_orphanTimer.setInterval(std::min(kOrphanRound, m_periods.orphanLimit));
  m_orphanTimer.setTimerType(Qt::PreciseTimer);
  connect(&m_orphanTimer, &QTimer::timeout, this, &NodeSupervisor::onOrphanRound);
  m_retireTimer.setSingleShot(true);
  m_retireTimer.setInterval(0);
  connect(&m_retireTimer, &QTimer::timeout, this, [this] {
    // One that the kernel still holds stays until it has ended, so that it is reaped.
    std::erase_if(m_retired,
                  [](const std::unique_ptr<ChildProcess>& child) { return !child->running(); });
  });
}

NodeSupervisor::~NodeSupervisor() {
  // The daemon is left running: the quit path stops it with stopSync first.
  m_retired.clear();
  m_process.reset();
  m_identityRun.reset();
}

std::optional<std::string> NodeSupervisor::identity(std::function<void(Identity)> done) {
  if (!isExecutableFile(m_layout.binary)) return binaryMissing(m_layout.binary);
  ProcessSpec spec{m_layout.binary,
                   {"-identity", "-wallet=" + m_layout.wallet},
                   m_environment,
                   m_layout.nodeDir};
  ChildProcess::Options options;
  options.inputPipe = false;
  options.captureCap = kIdentityOutputCap;
  std::string error;
  auto child = ChildProcess::start(spec, options, &error);
  if (!child) return error;
  // One run at a time: a run still going is let go in favour of this one.
  if (m_identityRun) retire(std::move(m_identityRun));
  connect(child.get(), &ChildProcess::exited, this, &NodeSupervisor::onIdentityEnded);
  m_identityRun = std::move(child);
  m_identityDone = std::move(done);
  m_identityTimer.start(m_periods.identityLimit);
  return std::nullopt;
}

void NodeSupervisor::onIdentityEnded(ExitStatus status) {
  m_identityTimer.stop();
  Identity result = identityOfRun(status, m_identityRun->output(), m_identityRun->errorOutput());
  retire(std::move(m_identityRun));
  auto done = std::move(m_identityDone);
  m_identityDone = nullptr;
  if (done) done(std::move(result));
}

void NodeSupervisor::onIdentityLimit() {
  if (!m_identityRun) return;
  signalChild(*m_identityRun, SIGKILL);
  retire(std::move(m_identityRun));
  Identity result;
  result.error = identityUnreadable("no answer within " + durationText(m_periods.identityLimit));
  auto done = std::move(m_identityDone);
  m_identityDone = nullptr;
  if (done) done(std::move(result));
}

void NodeSupervisor::start(std::vector<std::string> arguments) {
  m_wantRunning = true;
  if (m_state.isRunning() && arguments == m_arguments) return;
  m_arguments = std::move(arguments);
  QMetaObject::invokeMethod(
      this, [this] { restartNow(); }, Qt::QueuedConnection);
}

void NodeSupervisor::restartNow(std::function<void()> done) {
  if (done) m_restartWaiters.push_back(std::move(done));
  // A second restart while one runs would start a second daemon beside the first (which
  // then exits on the runtime lock over and over); it waits for the running one instead.
  if (m_restarting) return;
  m_restarting = true;
  m_restartTimer.stop();
  terminateChild([this] { launchIfWanted("velmo-korvex: launch failed: "); });
}

void NodeSupervisor::launchIfWanted(std::string failure) {
  if (!m_wantRunning) {
    setState(SupervisorState::stopped());
    finishRestart();
    return;
  }
  launch([this, failure = std::move(failure)](std::optional<std::string> error) {
    if (error) {
      m_deps.log.log(failure + *error);
      scheduleRestart(-1);
    }
    finishRestart();
  });
}

void NodeSupervisor::finishRestart() {
  m_restarting = false;
  auto waiters = std::move(m_restartWaiters);
  m_restartWaiters.clear();
  for (auto& waiter : waiters) waiter();
}

void NodeSupervisor::stopSync() {
  m_wantRunning = false;
  m_restartTimer.stop();
  ++m_generation;
  if (m_identityRun) {
    // Its result is no longer wanted; it is not left running behind the app.
    m_identityTimer.stop();
    m_identityDone = nullptr;
    signalChild(*m_identityRun, SIGKILL);
    if (!m_identityRun->waitForExit(m_periods.killGrace)) logLetGo(m_identityRun->pid());
    retire(std::move(m_identityRun));
  }
  if (m_process) {
    ChildProcess& child = *m_process;
    if (child.running()) {
      // A daemon the restart has killed already gets no second time to stop.
      bool gone = false;
      if (m_terminating != &child || !m_terminateKilled) {
        signalChild(child, SIGTERM);
        gone = child.waitForExit(m_periods.stopLimit);
      }
      if (!gone) {
        signalChild(child, SIGKILL);
        if (!child.waitForExit(m_periods.killGrace)) logLetGo(child.pid());
      }
    }
    m_files.removePidFile(child.pid());
    retire(std::move(m_process));
  }
  if (m_terminating) {
    // A restart was waiting for this daemon to go: it ends now, launching nothing.
    m_terminateTimer.stop();
    m_terminating = nullptr;
    auto then = std::move(m_afterTerminate);
    m_afterTerminate = nullptr;
    if (then) then();
  }
  // An orphan got its SIGTERM; the pid file stays for the next start to look at again.
  if (m_orphan) finishOrphanStop(false);
  // A launch still waiting for its files starts nothing.
  endLaunch(std::nullopt);
  // Bounded: a hung file system leaves the pid file to the next start's orphan check.
  m_files.finish();
  setState(SupervisorState::stopped());
}

void NodeSupervisor::checkLog() { m_files.checkLog(m_deps.clock.now()); }

bool NodeSupervisor::send(std::string_view line) {
  if (!m_process || !m_process->running()) return false;
  std::string error;
  if (m_process->writeLine(line, m_periods.sendLimit, &error)) return true;
  m_deps.log.log("velmo-korvex: could not hand the node an action: " + error);
  return false;
}

void NodeSupervisor::launch(std::function<void(std::optional<std::string>)> then) {
  m_launchDone = std::move(then);
  const std::uint64_t serial = ++m_launchSerial;
  m_files.checkLaunch([this, serial](NodeFiles::LaunchCheck check) {
    if (serial != m_launchSerial) return;
    if (!check.executable) return endLaunch(binaryMissing(m_layout.binary));
    // The launch has begun: an orphan stopped first can take seconds, and until the new
    // daemon runs the state before (stopped at the app's start) would say nothing is coming.
    setState(SupervisorState::starting());
    killStaleDaemon(check.pid, [this, serial](bool stale) {
      if (serial != m_launchSerial) return;
      // A stop that came during the orphan stop wants no daemon any more.
      if (!m_wantRunning) return endLaunch(std::nullopt);
      // node.log is the daemon's output, so it is open before the daemon starts.
      m_files.openLog(m_deps.clock.now(), [this, serial, stale](int logFd) {
        if (serial != m_launchSerial) return;
        endLaunch(m_wantRunning ? spawn(stale, logFd) : std::nullopt);
      });
    });
  });
}

void NodeSupervisor::endLaunch(std::optional<std::string> error) {
  ++m_launchSerial;
  auto done = std::move(m_launchDone);
  m_launchDone = nullptr;
  if (done) done(std::move(error));
}

std::optional<std::string> NodeSupervisor::spawn(bool stale, int logFd) {
  ProcessSpec spec{m_layout.binary, m_arguments, m_environment, m_layout.nodeDir};
  ChildProcess::Options options;
  options.outputFd = logFd;
  // Without node.log the daemon's output is not lost: it goes where the app's goes.
  options.inheritOutput = true;
  options.inputPipe = true;
  const std::int64_t generation = ++m_generation;
  std::string error;
  auto child = ChildProcess::start(spec, options, &error);
  if (!child) return error;
  ChildProcess* raw = child.get();
  connect(raw, &ChildProcess::exited, this,
          [this, generation, raw](ExitStatus status) { onChildExited(generation, raw, status); });
  // Every way here has let the previous daemon go already; were one still held, it is
  // retired rather than destroyed, as it may be delivering a signal.
  if (m_process) retire(std::move(m_process));
  m_process = std::move(child);
  if (!stale) {
    m_files.writePidFile(raw->pid(), [this](const std::string& why) {
      m_deps.log.log("velmo-korvex: could not write the pid file " + m_layout.pidFile + ": " + why);
    });
  }
  setState(SupervisorState::running(raw->pid()));
  m_restartDelay = m_periods.firstRestartDelay;
  return std::nullopt;
}

void NodeSupervisor::onChildExited(std::int64_t generation, ChildProcess* child,
                                   ExitStatus status) {
  if (child == m_terminating) {
    finishTerminate();
    return;
  }
  if (generation != m_generation || child != m_process.get()) return;
  const pid_t pid = child->pid();
  retire(std::move(m_process));
  m_lastExitStatus = status.value();
  m_files.removePidFile(pid);
  if (m_wantRunning) {
    m_deps.log.log("velmo-korvex: node exited (status " + std::to_string(status.value()) +
                   ") — restarting");
    scheduleRestart(status.value());
  } else {
    setState(SupervisorState::stopped());
  }
}

void NodeSupervisor::scheduleRestart(std::int32_t afterExit) {
  const auto delay = m_restartDelay;
  m_restartDelay = std::min(delay * 2, m_periods.maxRestartDelay);
  setState(SupervisorState::backoff(delay.count() / 1000, afterExit));
  m_restartTimer.start(delay);
}

void NodeSupervisor::onRestartDue() {
  // A restart in flight launches anyway.
  if (!m_wantRunning || m_restarting) return;
  m_restarting = true;
  launchIfWanted("velmo-korvex: relaunch failed: ");
}

void NodeSupervisor::terminateChild(std::function<void()> then) {
  if (!m_process) {
    then();
    return;
  }
  if (!m_process->running()) {
    m_files.removePidFile(m_process->pid());
    retire(std::move(m_process));
    then();
    return;
  }
  ++m_generation;
  m_terminating = m_process.get();
  m_terminateKilled = false;
  m_afterTerminate = std::move(then);
  signalChild(*m_terminating, SIGTERM);
  m_terminateTimer.start(m_periods.terminateLimit);
}

void NodeSupervisor::onTerminateLimit() {
  if (!m_terminating) return;
  if (!m_terminateKilled) {
    // The exit notification that follows the kill finishes the stop.
    m_terminateKilled = true;
    signalChild(*m_terminating, SIGKILL);
    m_terminateTimer.start(m_periods.killGrace);
    return;
  }
  // Held by the kernel: the restart goes on without it; it stays retired until it ends.
  logLetGo(m_terminating->pid());
  finishTerminate();
}

void NodeSupervisor::finishTerminate() {
  m_terminateTimer.stop();
  ChildProcess* child = m_terminating;
  m_terminating = nullptr;
  auto then = std::move(m_afterTerminate);
  m_afterTerminate = nullptr;
  // Only the daemon this stop was for is let go; a newer one stays tracked.
  if (child != nullptr && m_process.get() == child) {
    m_files.removePidFile(child->pid());
    retire(std::move(m_process));
  }
  if (then) then();
}

void NodeSupervisor::killStaleDaemon(std::optional<std::int32_t> pid,
                                     std::function<void(bool stale)> done) {
  if (!pid || *pid <= 1) return done(false);
  // The handle is taken before the checks, so the signals below reach the process that was
  // checked or nothing, never a later process that got the same pid.
  auto handle = m_deps.processes.open(*pid);
  if (handle && handle->alive()) {
    auto info = m_deps.processes.lookup(*pid);
    if (info && !info->zombie && isNodeOfThisKey(info->argv)) {
      if (parentIsLiveApp(info->parent)) return done(true);
      m_deps.log.log("velmo-korvex: terminating orphaned node daemon pid " + std::to_string(*pid));
      handle->signal(SIGTERM);
      if (!handle->alive()) {
        m_files.removePidFile(*pid);
        return done(false);
      }
      m_orphan = std::move(handle);
      m_afterOrphan = std::move(done);
      m_orphanDeadline = QDeadlineTimer(m_periods.orphanLimit, Qt::PreciseTimer);
      m_orphanTimer.start();
      return;
    }
  }
  m_files.removePidFile(*pid);
  done(false);
}

void NodeSupervisor::onOrphanRound() {
  if (m_orphan->alive() && !m_orphanDeadline.hasExpired()) return;
  // Whether SIGKILL ends it at once or the kernel holds it, the launch goes on now: a
  // daemon that meets its runtime lock still held exits and is relaunched after the delay.
  if (m_orphan->alive()) m_orphan->signal(SIGKILL);
  finishOrphanStop(true);
}

void NodeSupervisor::finishOrphanStop(bool clearPidFile) {
  m_orphanTimer.stop();
  const pid_t pid = m_orphan->pid();
  m_orphan.reset();
  if (clearPidFile) m_files.removePidFile(pid);
  auto done = std::move(m_afterOrphan);
  m_afterOrphan = nullptr;
  if (done) done(false);
}

bool NodeSupervisor::signalChild(ChildProcess& child, int signal) {
  return m_deps.signalChild ? m_deps.signalChild(child, signal) : child.signal(signal);
}

void NodeSupervisor::logLetGo(pid_t pid) {
  m_deps.log.log("velmo-korvex: node process pid " + std::to_string(pid) +
                 " did not end after SIGKILL; going on without it");
}

bool NodeSupervisor::isNodeOfThisKey(const std::vector<std::string>& argv) const {
  if (argv.empty()) return false;
  const std::string name = baseName(m_layout.binary);
  const std::string& program = argv.front();
  const bool namesDaemon =
      program == name || (program.size() > name.size() && program.ends_with(name) &&
                          program[program.size() - name.size() - 1] == '/');
  if (!namesDaemon) return false;
  // Whole elements only: "-wallet=<path>2" is another key's daemon.
  const std::string walletFlag = "-wallet=" + m_layout.wallet;
  return std::find(argv.begin() + 1, argv.end(), walletFlag) != argv.end();
}

bool NodeSupervisor::parentIsLiveApp(pid_t parent) const {
  // An orphan is handed to pid 1 or to the nearest subreaper (a user's service manager, a
  // terminal's session): only a running copy of this app counts as its owner.
  if (parent <= 1) return false;
  auto info = m_deps.processes.lookup(parent);
  if (!info || info->zombie) return false;
  std::string program = info->executable;
  if (program.empty() && !info->argv.empty()) program = info->argv.front();
  return !program.empty() && baseName(program) == m_deps.appExecutableName;
}

void NodeSupervisor::retire(std::unique_ptr<ChildProcess> child) {
  if (!child) return;
  child->closeInput();
  disconnect(child.get(), nullptr, this, nullptr);
  // A child that has not ended yet is looked at again when it does.
  connect(child.get(), &ChildProcess::exited, &m_retireTimer, qOverload<>(&QTimer::start));
  m_retired.push_back(std::move(child));
  m_retireTimer.start();
}

void NodeSupervisor::setState(SupervisorState state) {
  m_state = state;
  Q_EMIT stateChanged(state);
}

}  // namespace vk
