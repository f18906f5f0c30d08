/*
 * Tests of NodeSupervisor built on the SupervisorTest fixture: each test writes a scenario for the
 * fake daemon, drives the supervisor through start, restartNow, stopSync, send or identity, and
 * then checks several things. These are the states collected in m_states, the records the daemon
 * writes of its argv, environment, signal masks and descriptors, the pid file and node log, and
 * the memory log. Every wait goes through waitUntil or pump, so the event loop turns while the
 * supervisor's timers and child watches fire. The fixture's short periods keep limits and backoff
 * under a second, except where a test raises a period before makeSupervisor to read whole seconds
 * in the state.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "desktop/model/node_supervisor_fixture.h"
#include "desktop/platform/bundle.h"
#include "desktop/platform/data_paths.h"

namespace vk::supervisortest {
namespace {

using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The binary sits under the bundle root's libexec folder for the app; every other file lives in
// the data folder's node folder, with the pid file and log in its v2 subfolder.
TEST(NodeLayout, PlacesTheDaemonsFilesInTheBundleAndTheNodeFolder) {
  Bundle bundle;
  bundle.root = "/opt/velmo-korvex";
  auto layout = NodeLayout::app(bundle, DataPaths{"/home/u/.local/share/Velmo Korvex"});
  EXPECT_EQ(layout.binary, "/opt/velmo-korvex/libexec/velmo-korvex/velmo-desktop-node");
  EXPECT_EQ(layout.nodeDir, "/home/u/.local/share/Velmo Korvex/node");
  EXPECT_EQ(layout.wallet, "/home/u/.local/share/Velmo Korvex/node/wallet");
  EXPECT_EQ(layout.pidFile, "/home/u/.local/share/Velmo Korvex/node/v2/velmo-desktop-node.pid");
  EXPECT_EQ(layout.log, "/home/u/.local/share/Velmo Korvex/node/v2/node.log");
}

// The environment is built from scratch: a size of three shows that a variable set in the test's
// own environment is left out. TMPDIR is taken from the parent when set and falls back to /tmp
// when unset.
TEST(NodeEnvironment, IsExactlyHomePathAndTmpdir) {
  setenv("VELMO_WALLET_PASSWORD", "secret", 1);
  const char* oldTmp = getenv("TMPDIR");
  std::string saved = oldTmp ? oldTmp : "";
  setenv("TMPDIR", "/var/tmp/mine", 1);
  auto env = nodeEnvironment();
  EXPECT_EQ(env.size(), 3u);
  EXPECT_FALSE(env["HOME"].empty());
  EXPECT_EQ(env["PATH"], "/usr/bin:/bin");
  EXPECT_EQ(env["TMPDIR"], "/var/tmp/mine");
  unsetenv("TMPDIR");
  EXPECT_EQ(nodeEnvironment()["TMPDIR"], "/tmp");
  // The caller's TMPDIR comes back only if it had one; otherwise it stays unset, as the unsetenv
  // above left it.
  if (oldTmp) setenv("TMPDIR", saved.c_str(), 1);
  unsetenv("VELMO_WALLET_PASSWORD");
}

TEST_F(SupervisorTest, IdentityTakesOnlyACleanNodeIdFromASuccessfulRun) {
  // A valid id is 0x followed by 64 lowercase hex digits; upper has the same length in uppercase,
  // which the cases show is rejected.
  const std::string id = "0x" + std::string(32, '0') + std::string(32, 'f');
  const std::string upper = "0x" + std::string(64, 'F');
  struct Case {
    std::string scenario;
    std::optional<std::string> nodeId;
    std::string error;
  };
  const std::string prefix = "Could not create or read the node identity: ";
  // Escapes in the scenario become real characters in the daemon's output. The cases show the
  // rules: surrounding spaces, tabs and newlines are trimmed; anything else beside the id, a
  // missing prefix or an extra digit fails with the exit status. A nonzero exit fails even with a
  // valid id, and trimmed stderr text replaces the exit status in the error.
  const Case cases[] = {
      {"identity-out " + id + "\\n\n", id, ""},
      {"identity-out  \\t" + id + "\\n\\n\n", id, ""},
      {"identity-out " + upper + "\\n\n", std::nullopt, prefix + "exit 0"},
      {"identity-out " + id.substr(2) + "\\n\n", std::nullopt, prefix + "exit 0"},
      {"identity-out " + id + " extra\\n\n", std::nullopt, prefix + "exit 0"},
      {"identity-out " + id + "0\\n\n", std::nullopt, prefix + "exit 0"},
      {"identity-out \n", std::nullopt, prefix + "exit 0"},
      {"identity-out " + id + "\\n\nidentity-exit 2\n", std::nullopt, prefix + "exit 2"},
      {"identity-out \nidentity-err error: identity: wallet path required\\n\nidentity-exit 1\n",
       std::nullopt, prefix + "error: identity: wallet path required"},
      {"identity-out \nidentity-err \\n  error: a\\tb  \\n\nidentity-exit 1\n", std::nullopt,
       prefix + "error: a\tb"},
  };
  // One supervisor serves every case; scenario rewrites the daemon's script before each run.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    scenario(c.scenario);
    auto identity = runIdentity();
    EXPECT_EQ(identity.nodeId, c.nodeId);
    EXPECT_EQ(identity.error, c.error);
  }
}

TEST_F(SupervisorTest, IdentityRunsWithItsArgumentsInTheNodeFolderAndTheCleanEnvironment) {
  scenario("record rec\n");
  auto identity = runIdentity();
  // With no identity-out line, the fake daemon answers with 0x and 64 'a' digits.
  EXPECT_EQ(identity.nodeId, "0x" + std::string(64, 'a'));
  auto recs = records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].argv,
            (std::vector<std::string>{m_layout.binary, "-identity", "-wallet=" + m_layout.wallet}));
  EXPECT_EQ(recs[0].environment, m_environment);
}

TEST_F(SupervisorTest, AHungIdentityRunEndsAtItsLimit) {
  // Periods are copied when the supervisor is built, hence makeSupervisor after the change. The 5
  // s bound is far below both the fixture's 10 s limit and runIdentity's 20 s wait, so only the
  // 200 ms limit can have ended the hang.
  m_periods.identityLimit = 200ms;
  scenario("identity-hang\n");
  auto started = std::chrono::steady_clock::now();
  makeSupervisor();
  auto identity = runIdentity();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_FALSE(identity.nodeId.has_value());
  EXPECT_THAT(identity.error, StartsWith("Could not create or read the node identity: "));
}

TEST_F(SupervisorTest, MissingBinaryIsReportedByIdentityAndLaunch) {
  removeBinary();
  const std::string missing = "The node is missing from this app bundle (" + m_layout.binary + ").";
  // A missing binary is returned at once, and the callback is never called.
  EXPECT_EQ(supervisor().identity([](NodeSupervisor::Identity) { ADD_FAILURE(); }), missing);
  // The 5 s delay is set before makeSupervisor, so the backoff state reads 5 whole seconds.
  m_periods.firstRestartDelay = 5s;
  makeSupervisor().start(arguments());
  ASSERT_TRUE(waitKind(SupervisorState::Kind::backoff));
  // -1 as the last exit marks that no process ran at all.
  EXPECT_EQ(supervisor().state(), SupervisorState::backoff(5, -1));
  EXPECT_EQ(m_log.lines(), std::vector<std::string>{"velmo-korvex: launch failed: " + missing});
  EXPECT_THAT(m_states, ::testing::Not(Contains(SupervisorState::starting())))
      << "a missing binary fails before the launch begins";
}

// The app ignores SIGTERM (it turns it into a quit) and may block signals; the daemon must
// still stop on SIGTERM, so it starts with every signal at its default and none blocked.
TEST_F(SupervisorTest, StartRunsTheDaemonWithItsArgumentsCleanSignalsAndItsFiles) {
  scenario("record rec\nsay node output\n");
  // The test process ignores SIGTERM and blocks SIGTERM and SIGHUP around the launch, so all-zero
  // SigIgn and SigBlk masks in the record prove that the child reset them.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction oldTerm {};
  sigaction(SIGTERM, &ignore, &oldTerm);
  sigset_t blocked, oldMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &blocked, &oldMask);
  supervisor().start(arguments());
  bool running = waitRunning();
  // Restored before the assert, so a failure cannot leave later tests ignoring or blocking
  // signals.
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  ASSERT_TRUE(running);

  const pid_t pid = supervisor().state().pid;
  ASSERT_TRUE(waitUntil([&] { return !records().empty(); }));
  auto rec = records().front();
  EXPECT_EQ(rec.pid, pid);
  std::vector<std::string> argv{m_layout.binary};
  for (const auto& a : arguments()) argv.push_back(a);
  EXPECT_EQ(rec.argv, argv);
  EXPECT_EQ(rec.environment, m_environment);
  EXPECT_EQ(rec.signals["SigIgn"], "0000000000000000");
  EXPECT_EQ(rec.signals["SigBlk"], "0000000000000000");
  // Only stdin, stdout and stderr reach the child; no other descriptor of the test process leaks
  // into it.
  EXPECT_THAT(rec.fds, ::testing::UnorderedElementsAre(0, 1, 2));

  EXPECT_EQ(ReadText(m_layout.pidFile), std::to_string(pid) + "\n");
  // This waits for the whole expected text below, which needs both copies of the daemon's output
  // after the banner.
  ASSERT_TRUE(waitUntil([&] { return Lines(ReadText(m_layout.log)).size() >= 4; }));
  EXPECT_EQ(ReadText(m_layout.log), std::string(kBanner) + "node output\nnode output\n");
  struct stat st {};
  ::stat(m_layout.log.c_str(), &st);
  // The log is created readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // One launch yields exactly two states, with nothing between starting and running.
  EXPECT_EQ(m_states, (std::vector<SupervisorState>{SupervisorState::starting(),
                                                    SupervisorState::running(pid)}));
  EXPECT_THAT(m_log.lines(), IsEmpty());

  supervisor().stopSync();
  EXPECT_EQ(supervisor().state(), SupervisorState::stopped());
  EXPECT_FALSE(processRuns(pid));
  EXPECT_FALSE(exists(m_layout.pidFile));
}

TEST_F(SupervisorTest, SameArgumentsWhileRunningChangeNothingOthersRestartTheDaemon) {
  scenario("record rec\n");
  supervisor().start(arguments());
  ASSERT_TRUE(waitRunning());
  const pid_t first = supervisor().state().pid;
  supervisor().start(arguments());
  // The pump gives a restart, had one begun, time to change the state.
  pump(100ms);
  EXPECT_EQ(supervisor().state(), SupervisorState::running(first));
  // Exactly one record shows that the repeated start launched no second daemon.
  ASSERT_TRUE(waitUntil([&] { return records().size() == 1; }));

  supervisor().start(arguments("-probe-state=/x"));
  // waitRunning(first) waits for a running state whose pid differs from the first daemon's.
  ASSERT_TRUE(waitRunning(first));
  ASSERT_TRUE(waitUntil([&] { return records().size() == 2; }));
  EXPECT_EQ(records()[1].argv.back(), "-probe-state=/x");
  EXPECT_FALSE(processRuns(first));
  EXPECT_EQ(ReadText(m_layout.pidFile), std::to_string(supervisor().state().pid) + "\n");
}

// Two Restart presses in a row used to launch two daemons, the first of them no longer
// tracked (and holding the runtime lock, so every later daemon exited 3). The second press
// now joins the restart in flight. The daemon ignores SIGTERM, so the stop takes until the
// limit and the second press surely lands while the first restart runs.
TEST_F(SupervisorTest, TwoQuickRestartsLeaveOneReachableDaemon) {
  // lock takes the runtime lock, ignore-term makes each stop run to its limit, and echo copies
  // what the daemon reads on its input into echo.txt.
  scenario("record rec\nlock\nignore-term\necho echo.txt\n");
  supervisor().start(arguments());
  ASSERT_TRUE(waitRunning());
  const pid_t first = supervisor().state().pid;
  ASSERT_TRUE(waitUntil([&] { return records().size() == 1; }));

  int done = 0;
  supervisor().restartNow([&] { ++done; });
  supervisor().restartNow([&] { ++done; });
  // Both callbacks must run, the second press finishing along with the restart it joined.
  ASSERT_TRUE(waitUntil([&] { return done == 2; }));
  ASSERT_TRUE(supervisor().state().isRunning());
  const pid_t second = supervisor().state().pid;
  EXPECT_NE(second, first);
  // The new daemon records itself once it runs; a third one, had it been started, would
  // have recorded itself by the time this one has and a little while after.
  ASSERT_TRUE(waitUntil([&] { return records().size() >= 2; }));
  // The 300 ms pump gives a third daemon, had one been launched, time to record itself.
  pump(300ms);

  std::vector<pid_t> alive;
  for (const auto& rec : records()) {
    if (processRuns(rec.pid)) alive.push_back(rec.pid);
  }
  EXPECT_EQ(alive, std::vector<pid_t>{second});
  EXPECT_EQ(records().size(), 2u);
  EXPECT_EQ(supervisor().state(), SupervisorState::running(second));
  // No exit status means no daemon exited while tracked: neither the killed first one nor one that
  // lost the lock.
  EXPECT_FALSE(supervisor().lastExitStatus().has_value()) << "no daemon exited on the lock";

  // The echo proves that the input pipe the supervisor holds belongs to the daemon it reports.
  EXPECT_TRUE(supervisor().send("{\"kind\":\"after-restart\"}\n"));
  ASSERT_TRUE(waitUntil([&] { return !ReadText(m_layout.nodeDir + "/echo.txt").empty(); }));
  EXPECT_EQ(ReadText(m_layout.nodeDir + "/echo.txt"), "{\"kind\":\"after-restart\"}\n");
  EXPECT_THAT(logLinesWith("node exited"), IsEmpty())
      << "the stopped daemon's exit belongs to an old generation";
}

TEST_F(SupervisorTest, ADaemonThatKeepsExitingIsRelaunchedAfterTheFirstDelay) {
  // Each run exits with status 3, and every relaunch follows after the 20 ms first delay.
  scenario("record rec\nexit 3 0\n");
  supervisor().start(arguments());
  ASSERT_TRUE(waitUntil([&] { return records().size() >= 4; }));
  ASSERT_TRUE(waitUntil([&] { return logLinesWith("node exited").size() >= 3; }));
  EXPECT_EQ(logLinesWith("node exited")[0], "velmo-korvex: node exited (status 3) — restarting");
  EXPECT_EQ(supervisor().lastExitStatus(), 3);
  for (const auto& s : m_states) {
    if (s.kind == SupervisorState::Kind::backoff) {
      // 20 ms, truncated to whole seconds, shows as 0.
      EXPECT_EQ(s, SupervisorState::backoff(0, 3)) << "20 ms, never doubled";
    }
  }
}

// The delays in seconds, driven by restartNow so no test waits through them: every start
// that succeeds resets the delay to the first one; only failing launches let it grow.
TEST_F(SupervisorTest, BackoffGrowsOnlyWhileLaunchesFail) {
  m_periods.firstRestartDelay = 5s;
  m_periods.maxRestartDelay = 60s;
  scenario("exit 3 0\n");
  makeSupervisor().start(arguments());
  ASSERT_TRUE(waitKind(SupervisorState::Kind::backoff));
  EXPECT_EQ(supervisor().state(), SupervisorState::backoff(5, 3));
  EXPECT_FALSE(exists(m_layout.pidFile)) << "the exit removes the daemon's pid file";

  // After restartNow the states run starting, running, backoff, so more than before + 2 states,
  // ending in backoff, means the relaunch ran and exited again.
  const std::size_t before = m_states.size();
  supervisor().restartNow();
  ASSERT_TRUE(waitUntil([&] {
    return m_states.size() > before + 2 && m_states.back().kind == SupervisorState::Kind::backoff;
  }));
  EXPECT_TRUE(m_states[before + 1].isRunning());
  // A launch that ran resets the delay to the first one, 5 s, rather than doubling it.
  EXPECT_EQ(supervisor().state(), SupervisorState::backoff(5, 3));

  // From here every launch fails before starting, so each restart() doubles the delay up to
  // maxRestartDelay.
  removeBinary();
  std::vector<std::int64_t> seconds;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(restart());
    ASSERT_EQ(supervisor().state().kind, SupervisorState::Kind::backoff);
    EXPECT_EQ(supervisor().state().lastExit, -1);
    seconds.push_back(supervisor().state().seconds);
  }
  // The delays go 5 → 10 → 20 → 40 → 60, and then 80 is capped at 60.
  EXPECT_EQ(seconds, (std::vector<std::int64_t>{10, 20, 40, 60, 60}));
  EXPECT_EQ(logLinesWith("launch failed").size(), 5u);
  EXPECT_EQ(logLinesWith("launch failed")[0],
            "velmo-korvex: launch failed: The node is missing from this app bundle (" +
                m_layout.binary + ").");
}

TEST_F(SupervisorTest, RelaunchFailuresAreLoggedAndRetriedUntilTheBinaryReturns) {
  removeBinary();
  // The binary is gone from the start: the first failure logs launch failed, and each timed retry
  // logs relaunch failed.
  scenario("");
  supervisor().start(arguments());
  ASSERT_TRUE(waitUntil([&] { return logLinesWith("relaunch failed").size() >= 2; }));
  EXPECT_EQ(logLinesWith("relaunch failed")[0],
            "velmo-korvex: relaunch failed: The node is missing from this app bundle (" +
                m_layout.binary + ").");
  // "launch failed: " matches both kinds of line and "relaunch" only the retries, so plus one
  // means a single first-launch failure.
  EXPECT_EQ(logLinesWith("launch failed: ").size(), logLinesWith("relaunch").size() + 1);
  // Putting the link back lets the next timed retry succeed with no further call.
  installBinary();
  ASSERT_TRUE(waitRunning());
}

TEST_F(SupervisorTest, QuitWhileARelaunchIsPendingStartsNothing) {
  m_periods.firstRestartDelay = 100ms;
  scenario("record rec\nexit 3 0\n");
  makeSupervisor().start(arguments());
  ASSERT_TRUE(waitKind(SupervisorState::Kind::backoff));
  // stopSync during backoff cancels the pending relaunch; the 300 ms pump is three times its 100
  // ms delay.
  supervisor().stopSync();
  EXPECT_EQ(supervisor().state(), SupervisorState::stopped());
  pump(300ms);
  EXPECT_EQ(records().size(), 1u);
  EXPECT_EQ(supervisor().state(), SupervisorState::stopped());

  bool done = false;
  supervisor().restartNow([&] { done = true; });
  // When stopped, restartNow calls back at once and launches nothing; it never turns a stopped
  // supervisor on.
  EXPECT_TRUE(done) << "nothing to stop and nothing wanted";
  pump(50ms);
  EXPECT_EQ(records().size(), 1u);
  EXPECT_EQ(supervisor().state(), SupervisorState::stopped());
}

// The stop reacts to the exit at once, and a daemon that ignores SIGTERM is killed at the
// limit; either way its exit starts no restart.
TEST_F(SupervisorTest, StopSyncStopsTheDaemonAndNothingFollows) {
  for (bool ignoresTerm : {false, true}) {
    SCOPED_TRACE(ignoresTerm ? "ignores SIGTERM" : "stops on SIGTERM");
    // A 3 s limit on the SIGTERM pass means that an early return proves the exit, not the limit,
    // ended the wait.
    m_periods.stopLimit = ignoresTerm ? 300ms : 3s;
    // Removing rec lets each pass count its records from zero, since makeSupervisor stops the
    // previous pass's supervisor.
    std::filesystem::remove(m_layout.nodeDir + "/rec");
    scenario(std::string("record rec\n") + (ignoresTerm ? "ignore-term\n" : ""));
    makeSupervisor().start(arguments());
    ASSERT_TRUE(waitRunning());
    ASSERT_TRUE(waitUntil([&] { return records().size() == 1; }));
    const pid_t pid = supervisor().state().pid;

    auto started = std::chrono::steady_clock::now();
    supervisor().stopSync();
    auto took = std::chrono::steady_clock::now() - started;
    if (ignoresTerm) {
      // A daemon that ignores SIGTERM is killed only once stopLimit has run out.
      EXPECT_GE(took, 300ms);
    } else {
      EXPECT_LT(took, 2s) << "the exit ends the wait, not the limit";
    }
    EXPECT_FALSE(processRuns(pid));
    EXPECT_EQ(supervisor().state(), SupervisorState::stopped());
    EXPECT_FALSE(exists(m_layout.pidFile));
    EXPECT_FALSE(supervisor().send("{}\n"));
    pump(100ms);
    EXPECT_EQ(records().size(), 1u);
    EXPECT_EQ(supervisor().state(), SupervisorState::stopped());
    // A requested stop logs nothing, not even the node's exit.
    EXPECT_THAT(m_log.lines(), IsEmpty());
  }
}

TEST_F(SupervisorTest, RestartKillsADaemonThatIgnoresSigtermAfterTheLimit) {
  scenario("record rec\nignore-term\n");
  supervisor().start(arguments());
  ASSERT_TRUE(waitRunning());
  const pid_t first = supervisor().state().pid;
  ASSERT_TRUE(waitUntil([&] { return records().size() == 1; }));
  bool done = false;
  auto started = std::chrono::steady_clock::now();
  supervisor().restartNow([&] { done = true; });
  // restartNow returns before the stop finishes, and the state still shows the old daemon.
  EXPECT_EQ(supervisor().state(), SupervisorState::running(first))
      << "the state keeps its value until the next launch";
  ASSERT_TRUE(waitUntil([&] { return done; }));
  // Both terminateLimit and stopLimit are 300 ms in the fixture, so the restart lasts at least
  // that long.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  EXPECT_FALSE(processRuns(first));
  ASSERT_TRUE(supervisor().state().isRunning());
  EXPECT_NE(supervisor().state().pid, first);
  pump(100ms);
  EXPECT_THAT(m_log.lines(), IsEmpty());
  EXPECT_TRUE(supervisor().state().isRunning());
}

TEST_F(SupervisorTest, SendWorksOnlyWhileADaemonRuns) {
  m_periods.firstRestartDelay = 5s;
  scenario("exit 3 0\n");
  EXPECT_FALSE(makeSupervisor().send("{}\n")) << "stopped";
  supervisor().start(arguments());
  ASSERT_TRUE(waitKind(SupervisorState::Kind::backoff));
  EXPECT_FALSE(supervisor().send("{}\n")) << "backoff";
  EXPECT_THAT(m_log.lines(), Contains("velmo-korvex: node exited (status 3) — restarting"));
  // The log is cleared so the final IsEmpty covers only the running phase.
  m_log = MemoryLog();

  // The new scenario applies from the next launch on.
  scenario("echo echo.txt\n");
  supervisor().restartNow();
  ASSERT_TRUE(waitRunning());
  EXPECT_TRUE(supervisor().send("{\"kind\":\"join\"}\n"));
  ASSERT_TRUE(waitUntil([&] { return !ReadText(m_layout.nodeDir + "/echo.txt").empty(); }));
  EXPECT_EQ(ReadText(m_layout.nodeDir + "/echo.txt"), "{\"kind\":\"join\"}\n");
  supervisor().stopSync();
  EXPECT_FALSE(supervisor().send("{}\n")) << "stopped again";
  EXPECT_THAT(m_log.lines(), IsEmpty());
}

// A daemon that stopped reading must not freeze the window: send gives up after about
// sendLimit, and the broken line is ended before the next one, so the daemon sees it alone.
TEST_F(SupervisorTest, SendToADaemonThatStoppedReadingGivesUpAndNeverMergesLines) {
  // The daemon stops reading its input until a file named resume appears; the 256 KiB line is
  // larger than a default Linux pipe buffer, so the write cannot finish.
  scenario("pause-reading-until resume\necho echo.txt\n");
  supervisor().start(arguments());
  ASSERT_TRUE(waitRunning());
  const std::string big = "{\"kind\":\"" + std::string(256 * 1024, 'x') + "\"}\n";
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(supervisor().send(big));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  started = std::chrono::steady_clock::now();
  // The pipe is still full, so the small line fails too, each failure adding one log line.
  EXPECT_FALSE(supervisor().send("{\"kind\":\"small\"}\n"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  ASSERT_EQ(m_log.lines().size(), 2u);
  EXPECT_THAT(m_log.lines()[0], StartsWith("velmo-korvex: could not hand the node an action: "));

  // Creating the resume file lets the daemon drain the pipe.
  testsupport::WriteFile(m_layout.nodeDir + "/resume", "");
  // Until the daemon has drained the pipe a try may time out; a line this short goes out
  // whole or not at all, so trying again is safe.
  ASSERT_TRUE(waitUntil([&] { return supervisor().send("{\"kind\":\"next\"}\n"); }));
  ASSERT_TRUE(
      waitUntil([&] { return Lines(ReadText(m_layout.nodeDir + "/echo.txt")).size() == 2; }));
  auto received = Lines(ReadText(m_layout.nodeDir + "/echo.txt"));
  // The first received line is a proper prefix of big, so the cut line was ended with a newline
  // before "next" was written.
  EXPECT_LT(received[0].size(), big.size() - 1);
  EXPECT_EQ(received[0], big.substr(0, received[0].size()));
  EXPECT_EQ(received[1], "{\"kind\":\"next\"}");
}

TEST_F(SupervisorTest, SendToADaemonThatClosedItsInputLogsTheError) {
  // With SIGPIPE at its default, a write to the closed pipe would end the test process, so the
  // test passes only if send keeps that signal from ending it.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  struct sigaction old {};
  sigaction(SIGPIPE, &byDefault, &old);
  scenario("close-stdin\nrecord rec\n");
  supervisor().start(arguments());
  ASSERT_TRUE(waitRunning());
  ASSERT_TRUE(waitUntil([&] { return !records().empty(); }));
  // The pump gives the daemon time to close its input after recording itself.
  pump(50ms);
  EXPECT_FALSE(supervisor().send("{}\n"));
  sigaction(SIGPIPE, &old, nullptr);
  EXPECT_EQ(m_log.lines(), std::vector<std::string>{
                               "velmo-korvex: could not hand the node an action: Broken pipe"});
  // A failed send leaves the daemon running and still tracked.
  EXPECT_TRUE(supervisor().state().isRunning());
}

}  // namespace
}  // namespace vk::supervisortest
