// The fixture of the node supervisor's tests: a node folder in a temporary folder, the fake
// daemon linked in as the bundle's velmo-desktop-node, short periods, a memory log, a fixed
// clock, and waits that run the event loop. Main thread of a test program.
#ifndef DESKTOP_MODEL_NODE_SUPERVISOR_FIXTURE_H_
#define DESKTOP_MODEL_NODE_SUPERVISOR_FIXTURE_H_

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <functional>
#include <ostream>

#include "desktop/model/node_supervisor.h"
#include "desktop/platform/clock.h"
#include "desktop/platform/process_table.h"
#include "desktop/platform/system_log.h"
#include "desktop/testing/wait_until.h"
#include "testsupport/fake_daemon/fake_daemon.h"
#include "testsupport/temp_dir.h"

namespace vk {

// Readable failures: "backoff(5, 3)" rather than the value's bytes.
inline void PrintTo(const SupervisorState& s, std::ostream* out) {
  switch (s.kind) {
    case SupervisorState::Kind::stopped:
      *out << "stopped";
      break;
    case SupervisorState::Kind::starting:
      *out << "starting";
      break;
    case SupervisorState::Kind::running:
      *out << "running(" << s.pid << ")";
      break;
    case SupervisorState::Kind::backoff:
      *out << "backoff(" << s.seconds << ", " << s.lastExit << ")";
      break;
  }
}

namespace supervisortest {

using namespace std::chrono_literals;
using testsupport::kFakeDaemon;

inline constexpr const char* kBanner = "\n──── Velmo Korvex app start 2026-03-01T09:15:02Z ────\n";

inline void pump(std::chrono::milliseconds d) {
  waitUntil([] { return false; }, d);
}

using testsupport::Lines;
using testsupport::ReadText;

inline bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Alive and not a zombie.
inline bool processRuns(pid_t pid) {
  auto info = systemProcessTable()->lookup(pid);
  return info && !info->zombie;
}

class SupervisorTest : public ::testing::Test {
 protected:
  SupervisorTest() {
    ::mkdir(m_dir.File("bin").c_str(), 0700);
    m_layout.binary = m_dir.File("bin/velmo-desktop-node");
    m_layout.nodeDir = m_dir.File("node");
    m_layout.wallet = m_layout.nodeDir + "/wallet";
    m_layout.pidFile = m_layout.nodeDir + "/v2/velmo-desktop-node.pid";
    m_layout.log = m_layout.nodeDir + "/v2/node.log";
    ::mkdir(m_layout.nodeDir.c_str(), 0700);
    ::mkdir((m_layout.nodeDir + "/v2").c_str(), 0700);
    installBinary();
    m_environment = {{"HOME", m_dir.path()}, {"PATH", "/usr/bin:/bin"}, {"TMPDIR", m_dir.path()}};
    m_periods.firstRestartDelay = 20ms;
    m_periods.maxRestartDelay = 160ms;
    m_periods.terminateLimit = 300ms;
    m_periods.stopLimit = 300ms;
    m_periods.killGrace = 100ms;
    m_periods.orphanLimit = 300ms;
    m_periods.identityLimit = 10s;
    m_periods.sendLimit = 100ms;
  }
  ~SupervisorTest() override {
    if (m_supervisor) m_supervisor->stopSync();
  }

  // The daemon in the "bundle" is a link to the fake daemon, so a test can take it away.
  void installBinary() { ::symlink(kFakeDaemon, m_layout.binary.c_str()); }
  void removeBinary() { ::unlink(m_layout.binary.c_str()); }

  NodeSupervisor& makeSupervisor(ProcessTable* table = nullptr,
                                 std::string appName = "velmo-korvex") {
    if (m_supervisor) m_supervisor->stopSync();
    m_supervisor.reset();
    m_states.clear();
    SupervisorDeps deps{table ? *table : *m_processes,
                        m_log,
                        m_clock,
                        std::move(appName),
                        m_signalChild,
                        m_fileGate};
    m_supervisor = std::make_unique<NodeSupervisor>(m_layout, m_environment, deps, m_periods);
    QObject::connect(m_supervisor.get(), &NodeSupervisor::stateChanged,
                     [this](SupervisorState s) { m_states.push_back(s); });
    return *m_supervisor;
  }
  NodeSupervisor& supervisor() { return m_supervisor ? *m_supervisor : makeSupervisor(); }

  // The identity run to its end, the event loop turning meanwhile.
  NodeSupervisor::Identity runIdentity() {
    std::optional<NodeSupervisor::Identity> result;
    if (auto error = supervisor().identity([&](NodeSupervisor::Identity id) { result = id; })) {
      return {std::nullopt, *error};
    }
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, 20s)) << "no identity result";
    return result.value_or(NodeSupervisor::Identity{});
  }

  void scenario(const std::string& text) { testsupport::writeScenario(m_layout.nodeDir, text); }
  std::vector<testsupport::DaemonRecord> records() const {
    return testsupport::readRecords(m_layout.nodeDir + "/rec");
  }
  std::vector<std::string> arguments(const std::string& extra = "-bind-confirm") const {
    return {"-wallet=" + m_layout.wallet, "-network=/b/network.json", "-control=stdin", extra};
  }
  // Running, with the launch's files written (the pid file's record).
  bool waitRunning(pid_t notPid = 0) {
    return waitUntil([&] {
      return supervisor().state().isRunning() && supervisor().state().pid != notPid &&
             !supervisor().busyWithFiles();
    });
  }
  bool waitKind(SupervisorState::Kind kind) {
    return waitUntil(
        [&] { return supervisor().state().kind == kind && !supervisor().busyWithFiles(); });
  }
  // A restart to its end, the event loop turning meanwhile.
  bool restart() {
    bool done = false;
    supervisor().restartNow([&] { done = true; });
    return waitUntil([&] { return done; });
  }
  std::vector<std::string> logLinesWith(const std::string& part) const {
    std::vector<std::string> out;
    for (const auto& line : m_log.lines()) {
      if (line.find(part) != std::string::npos) out.push_back(line);
    }
    return out;
  }

  testsupport::TempDir m_dir;
  NodeLayout m_layout;
  std::map<std::string, std::string> m_environment;
  SupervisorPeriods m_periods;
  std::unique_ptr<ProcessTable> m_processes = systemProcessTable();
  MemoryLog m_log;
  FakeClock m_clock{std::chrono::system_clock::time_point(std::chrono::seconds(1772356502))};
  // How the supervisor's signals reach its children; none: as they are.
  std::function<bool(ChildProcess&, int)> m_signalChild;
  // What each call on the daemon's files meets first; none: nothing.
  NodeFiles::Gate m_fileGate;
  std::unique_ptr<NodeSupervisor> m_supervisor;
  std::vector<SupervisorState> m_states;
};

// A kernel that holds a killed child, as it holds a process in uninterruptible sleep: the
// SIGKILL only stops it, so it stays until the test ends it for real.
inline bool killOnlyStops(ChildProcess& child, int signal) {
  return child.signal(signal == SIGKILL ? SIGSTOP : signal);
}

}  // namespace supervisortest
}  // namespace vk

#endif  // DESKTOP_MODEL_NODE_SUPERVISOR_FIXTURE_H_
