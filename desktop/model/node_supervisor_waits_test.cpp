// The supervisor's waits: none of them holds the event loop but the stop at quit, and every
// one of them ends, also for a process that a SIGKILL does not end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <optional>

#include "desktop/model/node_supervisor_fixture.h"

namespace vk::supervisortest {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

const std::string kLetGo = " did not end after SIGKILL; going on without it";

bool reaped(pid_t pid) { return !exists("/proc/" + std::to_string(pid)); }

// Only the event loop can let this run end: a timer of its own makes the file it waits for.
TEST_F(SupervisorTest, TheIdentityRunLeavesTheEventLoopTurning) {
  scenario("identity-after go\n");
  std::optional<NodeSupervisor::Identity> result;
  ASSERT_EQ(supervisor().identity([&](NodeSupervisor::Identity id) { result = id; }), std::nullopt);
  EXPECT_FALSE(result) << "the result comes from the event loop, after the run";
  QTimer::singleShot(20, [&] { testsupport::WriteFile(m_layout.nodeDir + "/go", ""); });
  ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
  EXPECT_EQ(result->nodeId, std::optional<std::string>(testsupport::kFakeNodeID));
  EXPECT_EQ(supervisor().state(), SupervisorState::stopped());
}

TEST_F(SupervisorTest, AQuitDuringTheIdentityRunEndsItAndItsResultNeverComes) {
  m_periods.identityLimit = 60s;
  scenario("record rec\nidentity-hang\n");
  bool called = false;
  ASSERT_EQ(makeSupervisor().identity([&](NodeSupervisor::Identity) { called = true; }),
            std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return !records().empty(); }));
  const pid_t run = records().front().pid;

  supervisor().stopSync();
  EXPECT_TRUE(reaped(run)) << "the run is killed and reaped before the quit goes on";
  pump(50ms);
  EXPECT_FALSE(called);
  EXPECT_EQ(supervisor().state(), SupervisorState::stopped());
}

// An orphan is given its time to stop while the event loop turns; a timer fires between its
// SIGTERM and the launch, and nothing waits on the orphan longer than its limit, not even
// for one that outlives its SIGKILL.
TEST_F(SupervisorTest, TheOrphanStopLetsTheEventLoopTurnAndEndsAtItsLimit) {
  struct Case {
    const char* name;
    bool ignoreTerm;
    bool survivesKill;
    std::vector<int> signals;
    bool waits;  // the orphan is still there after its SIGTERM
  };
  const Case cases[] = {
      {"stops on SIGTERM", false, false, {SIGTERM}, false},
      {"ignores SIGTERM", true, false, {SIGTERM, SIGKILL}, true},
      {"outlives SIGKILL", true, true, {SIGTERM, SIGKILL}, true},
  };
  scenario("");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_log = MemoryLog();
    FakeProcessTable table;
    table.add(ProcessInfo{4242, 1, {m_layout.binary, "-wallet=" + m_layout.wallet}, "", 1, false},
              c.ignoreTerm, c.survivesKill);
    testsupport::WriteFile(m_layout.pidFile, "4242\n");
    makeSupervisor(&table).start(arguments());
    // The first turn of the event loop after the orphan's SIGTERM.
    std::optional<SupervisorState> seenByTimer;
    std::vector<int> signalsByTimer;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
      if (seenByTimer || table.entry(4242)->signals.empty()) return;
      seenByTimer = supervisor().state();
      signalsByTimer = table.entry(4242)->signals;
    });
    look.start(0);
    ASSERT_TRUE(waitRunning());
    ASSERT_TRUE(seenByTimer);
    if (c.waits) {
      EXPECT_EQ(*seenByTimer, SupervisorState::starting()) << "the launch waits for the orphan";
      EXPECT_THAT(signalsByTimer, ElementsAre(SIGTERM)) << "SIGKILL only at the limit";
    }
    EXPECT_EQ(table.entry(4242)->signals, c.signals);
    EXPECT_LE(table.entry(4242)->waited, m_periods.orphanLimit);
    EXPECT_EQ(m_log.lines(),
              std::vector<std::string>{"velmo-korvex: terminating orphaned node daemon pid 4242"});
    EXPECT_EQ(ReadText(m_layout.pidFile), std::to_string(supervisor().state().pid) + "\n");
    supervisor().stopSync();
  }
}

TEST_F(SupervisorTest, AQuitDuringTheOrphanStopLaunchesNothing) {
  FakeProcessTable table;
  table.add(ProcessInfo{4242, 1, {m_layout.binary, "-wallet=" + m_layout.wallet}, "", 1, false},
            true);
  testsupport::WriteFile(m_layout.pidFile, "4242\n");
  scenario("record rec\n");
  bool done = false;
  makeSupervisor(&table).start(arguments());
  supervisor().restartNow([&] { done = true; });
  ASSERT_TRUE(waitUntil([&] { return !table.entry(4242)->signals.empty(); }));
  supervisor().stopSync();
  EXPECT_TRUE(done) << "the restart that waited for the orphan has ended";
  pump(2 * m_periods.orphanLimit);
  EXPECT_EQ(supervisor().state(), SupervisorState::stopped());
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(table.entry(4242)->signals, std::vector<int>{SIGTERM});
  EXPECT_EQ(ReadText(m_layout.pidFile), "4242\n") << "left for the next start to look at";
}

// A daemon that the kernel holds after SIGKILL, simulated through the signal seam.
class HeldDaemonTest : public SupervisorTest {
 protected:
  // A daemon that ignores SIGTERM, started under a new supervisor (with m_signalChild as it
  // is then); its pid once it runs, 0 when it did not.
  pid_t startDaemonThatIgnoresSigterm() {
    scenario("record rec\nignore-term\n");
    makeSupervisor().start(arguments());
    if (!waitRunning() || !waitUntil([&] { return records().size() == 1; })) return 0;
    return supervisor().state().pid;
  }
};

// A daemon the kernel holds after SIGKILL: the restart lets it go once killGrace has passed
// and starts the new daemon; the old one is reaped when it finally ends.
TEST_F(HeldDaemonTest, ARestartGoesOnWithoutADaemonThatOutlivesSigkill) {
  m_signalChild = killOnlyStops;
  const pid_t held = startDaemonThatIgnoresSigterm();
  ASSERT_NE(held, 0);

  bool done = false;
  supervisor().restartNow([&] { done = true; });
  ASSERT_TRUE(waitUntil([&] { return done; })) << "the restart waits for the held daemon";
  ASSERT_TRUE(supervisor().state().isRunning());
  EXPECT_NE(supervisor().state().pid, held);
  EXPECT_THAT(m_log.lines(),
              Contains("velmo-korvex: node process pid " + std::to_string(held) + kLetGo));
  EXPECT_TRUE(processRuns(held));

  ::kill(held, SIGKILL);
  EXPECT_TRUE(waitUntil([&] { return reaped(held); })) << "left a zombie";
  EXPECT_TRUE(supervisor().state().isRunning()) << "its exit belongs to an old generation";
}

// A quit while the restart waits on a daemon it has killed gives that daemon no second
// SIGTERM period, only another SIGKILL (which here, the kernel done with it, ends it).
TEST_F(HeldDaemonTest, AQuitWhileARestartWaitsOnAKilledDaemonKillsItAgainAtOnce) {
  m_periods.killGrace = 2s;
  std::vector<int> sent;
  m_signalChild = [&](ChildProcess& child, int signal) {
    sent.push_back(signal);
    const bool firstKill = signal == SIGKILL && std::count(sent.begin(), sent.end(), SIGKILL) == 1;
    return firstKill ? killOnlyStops(child, signal) : child.signal(signal);
  };
  const pid_t held = startDaemonThatIgnoresSigterm();
  ASSERT_NE(held, 0);

  bool done = false;
  supervisor().restartNow([&] { done = true; });
  ASSERT_TRUE(waitUntil([&] { return sent.size() == 2; }));
  supervisor().stopSync();
  EXPECT_EQ(sent, (std::vector<int>{SIGTERM, SIGKILL, SIGKILL}));
  EXPECT_TRUE(done) << "the restart ends with the quit, launching nothing";
  EXPECT_EQ(supervisor().state(), SupervisorState::stopped());
  EXPECT_EQ(records().size(), 1u);
  EXPECT_TRUE(waitUntil([&] { return reaped(held); })) << "left a zombie";
}

// The quit waits stopLimit after SIGTERM, and then only killGrace more for
// a daemon the kernel holds, however long stopLimit is.
TEST_F(HeldDaemonTest, TheQuitWaitsOnlyBrieflyAfterSigkill) {
  m_periods.stopLimit = 1s;
  m_periods.killGrace = 20ms;
  std::optional<std::chrono::steady_clock::time_point> killedAt;
  m_signalChild = [&](ChildProcess& child, int signal) {
    if (signal == SIGKILL) killedAt = std::chrono::steady_clock::now();
    return killOnlyStops(child, signal);
  };
  const pid_t held = startDaemonThatIgnoresSigterm();
  ASSERT_NE(held, 0);

  supervisor().stopSync();
  ASSERT_TRUE(killedAt);
  EXPECT_LT(std::chrono::steady_clock::now() - *killedAt, m_periods.stopLimit);
  EXPECT_EQ(supervisor().state(), SupervisorState::stopped());
  EXPECT_THAT(m_log.lines(),
              Contains("velmo-korvex: node process pid " + std::to_string(held) + kLetGo));
  ::kill(held, SIGKILL);
  EXPECT_TRUE(waitUntil([&] { return reaped(held); })) << "left a zombie";
}

}  // namespace
}  // namespace vk::supervisortest
