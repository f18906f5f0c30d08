/*
 * Tests ChildProcess and runBounded by starting a fake daemon whose behaviour comes from a
 * scenario file written into a temporary directory. That directory is also the child's HOME and
 * working directory. The tests check what the child receives and how its exit is announced, once
 * and from the event loop. They also cover where output goes or how it is captured, how start
 * failures read, and how writeLine behaves with a child that closed its input or stopped reading.
 * Every test that leaves a child running stops it.
 */
#include "desktop/platform/child_process.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "desktop/platform/test_processes.h"
#include "testsupport/fake_daemon/fake_daemon.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testsupport::kFakeDaemon;
using testsupport::readRecords;
using testsupport::writeScenario;

using testprocs::waitUntil;

using testsupport::Lines;
using testsupport::ReadText;

class ChildProcessTest : public ::testing::Test {
 protected:
  // A three-entry environment, so the child's recorded environment shows it got exactly these and
  // none of the test program's own.
  ProcessSpec spec(std::vector<std::string> arguments = {}) const {
    return ProcessSpec{kFakeDaemon,
                       std::move(arguments),
                       {{"HOME", m_dir.path()}, {"PATH", "/usr/bin:/bin"}, {"ONLY", "this"}},
                       m_dir.path()};
  }
  // The scenario file is written before the child starts. The arguments include a space and an
  // empty string, to show each reaches argv unsplit and kept. EXPECT rather than ASSERT is used
  // because this function returns a value.
  std::unique_ptr<ChildProcess> start(const std::string& scenario,
                                      ChildProcess::Options options = {}) {
    writeScenario(m_dir.path(), scenario);
    std::string error;
    auto child = ChildProcess::start(spec({"-wallet=/some where/wallet", ""}), options, &error);
    EXPECT_NE(child, nullptr) << error;
    return child;
  }
  // Stops a child the test left running, so no test leaves a process behind.
  static void stop(ChildProcess& child) {
    // signal is false for a child already reaped, and then there is nothing to wait for.
    if (child.signal(SIGKILL)) child.waitForExit(10s);
  }

  testsupport::TempDir m_dir;
};

// The app may ignore or block signals (SIGTERM is routed through a handler, SIGPIPE is
// ignored); none of that may reach the daemon, nor may any of the app's descriptors.
TEST_F(ChildProcessTest, ChildGetsExactlyItsArgumentsEnvironmentAndCleanSignals) {
  // Ignores SIGTERM and SIGPIPE and blocks SIGTERM and SIGUSR1 only around the start, so any of
  // this state leaking into the child would show in its record. Everything is restored right
  // after, before the assertions.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction oldTerm {
  }, oldPipe{};
  sigaction(SIGTERM, &ignore, &oldTerm);
  sigaction(SIGPIPE, &ignore, &oldPipe);
  sigset_t blocked, oldMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &blocked, &oldMask);
  // A descriptor the app forgot to mark close-on-exec.
  int leaky = ::open("/dev/null", O_RDONLY);

  // The descriptor opened without close-on-exec is still open here; it is closed only after the
  // spawn.
  auto child = start("record rec\n");
  ::close(leaky);
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  sigaction(SIGPIPE, &oldPipe, nullptr);
  ASSERT_NE(child, nullptr);

  // The record appears once the child has run its scenario; until then the file is empty or
  // missing.
  ASSERT_TRUE(waitUntil([&] { return !readRecords(m_dir.File("rec")).empty(); }));
  auto record = readRecords(m_dir.File("rec")).front();
  EXPECT_EQ(record.pid, child->pid());
  EXPECT_EQ(record.parent, ::getpid());
  EXPECT_EQ(record.argv, (std::vector<std::string>{kFakeDaemon, "-wallet=/some where/wallet", ""}));
  EXPECT_EQ(record.environment,
            (std::map<std::string, std::string>{
                {"HOME", m_dir.path()}, {"PATH", "/usr/bin:/bin"}, {"ONLY", "this"}}));
  // Both masks all zero: none of the ignored or blocked signals set above reached the child.
  EXPECT_EQ(record.signals["SigIgn"], "0000000000000000");
  EXPECT_EQ(record.signals["SigBlk"], "0000000000000000");
  // Only 0, 1 and 2 are open in the child: not the leaky descriptor, not the app's pipe ends, not
  // the pidfd.
  EXPECT_THAT(record.fds, ::testing::UnorderedElementsAre(0, 1, 2));
  stop(*child);
}

TEST_F(ChildProcessTest, ExitIsAnnouncedOnceWithItsStatus) {
  struct Case {
    const char* scenario;
    int killWith;
    ExitStatus expected;
  };
  // value() gives the exit code for the first case and the signal number for the two killed ones.
  const Case cases[] = {
      {"exit 7 0\n", 0, {true, 7, 0}},
      {"", SIGKILL, {false, 0, SIGKILL}},
      {"", SIGTERM, {false, 0, SIGTERM}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    auto child = start(c.scenario);
    ASSERT_NE(child, nullptr);
    std::vector<ExitStatus> seen;
    QObject::connect(child.get(), &ChildProcess::exited,
                     [&](ExitStatus status) { seen.push_back(status); });
    if (c.killWith != 0) EXPECT_TRUE(child->signal(c.killWith));
    ASSERT_TRUE(waitUntil([&] { return !seen.empty(); }));
    // A predicate that is never true just lets 30 ms pass, so a second announcement would have
    // time to arrive.
    waitUntil([] { return false; }, 30ms);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].exited, c.expected.exited);
    EXPECT_EQ(seen[0].value(), c.expected.value());
    EXPECT_FALSE(child->running());
    // After the reap, signal refuses rather than reaching whatever process might later get the
    // same pid.
    EXPECT_FALSE(child->signal(SIGTERM)) << "a reaped child is never signalled";
    ASSERT_TRUE(child->exitStatus().has_value());
    EXPECT_EQ(child->exitStatus()->value(), c.expected.value());
  }
}

// Code that looks before the event loop has delivered the exit (send, a stop) learns of it
// at once, and the announcement still comes, once.
TEST_F(ChildProcessTest, ExitSeenBeforeTheNotificationIsStillAnnouncedOnce) {
  auto child = start("exit 0 0\n");
  ASSERT_NE(child, nullptr);
  int announced = 0;
  QObject::connect(child.get(), &ChildProcess::exited, [&](ExitStatus) { ++announced; });
  // waitForExit reaps the child itself, so the pidfd notifier and the queued announcement could
  // both lead to exited; the count below must still be one.
  ASSERT_TRUE(child->waitForExit(10s));
  EXPECT_FALSE(child->running());
  // announceLater queues the emission, so nothing has been delivered yet when waitForExit returns.
  EXPECT_EQ(announced, 0) << "announced from the event loop, not from inside waitForExit";
  ASSERT_TRUE(waitUntil([&] { return announced > 0; }));
  waitUntil([] { return false; }, 30ms);
  EXPECT_EQ(announced, 1);
}

TEST_F(ChildProcessTest, OutputGoesToTheGivenDescriptor) {
  const std::string log = m_dir.File("out.log");
  int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ChildProcess::Options options;
  options.outputFd = fd;
  auto child = start("say hello from the node\nexit 0 0\n", options);
  ::close(fd);
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(child->waitForExit(10s));
  // Expected twice: standard output and standard error both go to this one file.
  EXPECT_EQ(ReadText(log), "hello from the node\nhello from the node\n");
}

TEST_F(ChildProcessTest, StartFailuresAreReported) {
  // The scenario file must exist, because the not-executable case uses it as the program.
  writeScenario(m_dir.path(), "");
  struct Case {
    ProcessSpec spec;
    const char* errorPart;
  };
  ProcessSpec missing = spec();
  missing.program = m_dir.File("no-such-program");
  ProcessSpec relative = spec();
  relative.program = "fake-velmo-desktop-node";
  ProcessSpec noFolder = spec();
  noFolder.workingDirectory = m_dir.File("no-such-folder");
  ProcessSpec notExecutable = spec();
  notExecutable.program = m_dir.File("fake-daemon.scenario");
  // A relative program is refused before any spawn. The other three errors come from posix_spawn:
  // a missing program, a failed chdir to a missing folder, and a file without execute permission.
  const Case cases[] = {
      {missing, "No such file or directory"},
      {relative, "not an absolute path"},
      {noFolder, "No such file or directory"},
      {notExecutable, "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec.program + " in " + c.spec.workingDirectory);
    std::string error;
    EXPECT_EQ(ChildProcess::start(c.spec, {}, &error), nullptr);
    EXPECT_THAT(error, HasSubstr(c.errorPart));
  }
}

TEST_F(ChildProcessTest, LinesReachTheChildInOrder) {
  // The scenario has the child copy its input lines into echo.txt, so their order there is the
  // order they were written.
  auto child = start("echo echo.txt\n");
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(child->writeLine("{\"a\":\"1\"}\n", 1s));
  EXPECT_TRUE(child->writeLine("{\"b\":\"2\"}\n", 1s));
  ASSERT_TRUE(waitUntil([&] { return Lines(ReadText(m_dir.File("echo.txt"))).size() == 2; }));
  EXPECT_EQ(ReadText(m_dir.File("echo.txt")), "{\"a\":\"1\"}\n{\"b\":\"2\"}\n");
  stop(*child);
}

// A child that has closed its input makes the write fail with EPIPE; SIGPIPE (here at its
// default, which would end the test program) never comes.
TEST_F(ChildProcessTest, WritingToAChildThatClosedItsInputFailsWithoutSigpipe) {
  // SIGPIPE at its default would end the test program, so this test fails outright if the write
  // ever raised it.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  struct sigaction old {};
  sigaction(SIGPIPE, &byDefault, &old);
  auto child = start("close-stdin\nrecord rec\n");
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(waitUntil([&] { return !readRecords(m_dir.File("rec")).empty(); }));
  // Leaves a little more time after the record, so the closed input is in effect when the line is
  // written.
  waitUntil([] { return false; }, 50ms);
  std::string error;
  EXPECT_FALSE(child->writeLine("{}\n", 1s, &error));
  // EPIPE reaches the caller as its strerror text.
  EXPECT_EQ(error, "Broken pipe");
  sigset_t pending;
  sigpending(&pending);
  // The shield in writeLine took any raised SIGPIPE off the pending set before unblocking it.
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  sigaction(SIGPIPE, &old, nullptr);
  // Closing its input does not end the child.
  EXPECT_TRUE(child->running());
  stop(*child);
}

// A child that stops reading never holds the app for longer than the limit, and a line that
// went out only in part is ended by a newline before the next line: the child sees the broken
// line on its own (and refuses it), then the next line whole.
TEST_F(ChildProcessTest, StalledChildTimesOutAndABrokenLineNeverMergesWithTheNext) {
  auto child = start("pause-reading-until resume\necho echo.txt\n");
  ASSERT_NE(child, nullptr);
  // 256 KiB is more than a Linux pipe holds by default. Part of the line goes out, the rest times
  // out, and the line is left broken.
  const std::string big(256 * 1024, 'x');
  std::string error;
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(child->writeLine(big + "\n", 50ms, &error));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_THAT(error, HasSubstr("timed out"));
  // With 0 ms the finishing newline cannot go out into the still-full pipe, so this line is
  // refused, and it never reaches the child.
  EXPECT_FALSE(child->writeLine("{\"next\":\"1\"}\n", 0ms))
      << "the pipe is still full, so the line cannot be finished yet";

  testsupport::WriteFile(m_dir.File("resume"), "");
  // The newline goes out first, then this whole line, so the child sees the prefix of the big line
  // and this line apart.
  EXPECT_TRUE(child->writeLine("{\"next\":\"2\"}\n", 10s));
  ASSERT_TRUE(waitUntil([&] { return Lines(ReadText(m_dir.File("echo.txt"))).size() >= 2; }));
  auto received = Lines(ReadText(m_dir.File("echo.txt")));
  ASSERT_EQ(received.size(), 2u);
  EXPECT_FALSE(received[0].empty());
  EXPECT_LT(received[0].size(), big.size());
  // The first line the child got is a nonempty, strict prefix of the big line, which shows the two
  // writes did not merge.
  EXPECT_EQ(received[0], big.substr(0, received[0].size()));
  EXPECT_EQ(received[1], "{\"next\":\"2\"}");
  stop(*child);
}

TEST_F(ChildProcessTest, ClosedInputRefusesLines) {
  auto child = start("");
  ASSERT_NE(child, nullptr);
  child->closeInput();
  // Both a closed input and a child started without an input pipe refuse lines.
  EXPECT_FALSE(child->writeLine("{}\n", 1s));
  ChildProcess::Options noInput;
  noInput.inputPipe = false;
  auto other = start("", noInput);
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(other->writeLine("{}\n", 1s));
  stop(*child);
  stop(*other);
}

// Captured outputs are read from the event loop and are whole when the exit is announced;
// more than a pipe holds still lets the child end, and only the cap is kept.
TEST_F(ChildProcessTest, CapturedOutputsAreCompleteWhenTheExitIsAnnounced) {
  struct Case {
    std::string scenario;
    std::size_t cap;
    std::string out;
    std::string err;
  };
  // The first case shows each stream kept apart. The second writes 300 KiB, more than a pipe
  // holds, and only the first 1000 bytes are kept while the child still ends.
  const Case cases[] = {
      {"identity-out some output\\n\nidentity-err error: identity: broken\\n\n", 4096,
       "some output\n", "error: identity: broken\n"},
      {"identity-out " + std::string(300 * 1024, 'y') + "\n", 1000, std::string(1000, 'y'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cap);
    writeScenario(m_dir.path(), c.scenario);
    ChildProcess::Options options;
    options.inputPipe = false;
    options.captureCap = c.cap;
    std::string error;
    auto child = ChildProcess::start(spec({"-identity"}), options, &error);
    ASSERT_NE(child, nullptr) << error;
    std::optional<std::pair<std::string, std::string>> atExit;
    QObject::connect(child.get(), &ChildProcess::exited,
                     [&](ExitStatus) { atExit.emplace(child->output(), child->errorOutput()); });
    ASSERT_TRUE(waitUntil([&] { return atExit.has_value(); }));
    EXPECT_EQ(atExit->first, c.out);
    EXPECT_EQ(atExit->second, c.err);
  }
}

class BoundedRunTest : public ChildProcessTest {
 protected:
  // Runs the fake daemon with -identity, ten seconds and 4096 bytes of each output unless a test
  // says otherwise.
  BoundedRun run(const std::string& scenario, std::chrono::milliseconds limit = 10s,
                 std::size_t cap = 4096) {
    writeScenario(m_dir.path(), scenario);
    return runBounded(spec({"-identity"}), limit, cap);
  }
};

TEST_F(BoundedRunTest, ReadsBothOutputsAndTheExitStatus) {
  auto result =
      run("identity-out some output\\n\nidentity-err error: identity: broken\\n\n"
          "identity-exit 4\n");
  ASSERT_TRUE(result.started) << result.startError;
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.status.exited);
  EXPECT_EQ(result.status.code, 4);
  EXPECT_EQ(result.out, "some output\n");
  EXPECT_EQ(result.err, "error: identity: broken\n");
}

TEST_F(BoundedRunTest, AHungRunIsKilledAtTheLimit) {
  auto started = std::chrono::steady_clock::now();
  // The child writes to standard error and then hangs, so only the one-second limit and the kill
  // end the run.
  auto result = run("identity-err still thinking\nidentity-hang\n", 1000ms);
  ASSERT_TRUE(result.started);
  EXPECT_TRUE(result.timedOut);
  // Five seconds leaves room for the limit, the kill grace and scheduling delay.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(result.err, "still thinking") << "what it wrote before the limit is kept";
}

// More output than a pipe holds: the run still ends (the outputs are drained while it runs)
// and only the cap is kept.
TEST_F(BoundedRunTest, OutputBeyondTheCapIsReadAndDropped) {
  // 300 KiB is more than a pipe holds; the run ends only because both outputs are drained while it
  // runs.
  auto result = run("identity-out " + std::string(300 * 1024, 'y') + "\n", 10s, 1000);
  ASSERT_TRUE(result.started);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.status.code, 0);
  EXPECT_EQ(result.out, std::string(1000, 'y'));
}

TEST_F(BoundedRunTest, AProgramThatCannotStartIsReported) {
  ProcessSpec missing = spec();
  missing.program = m_dir.File("gone");
  // No child runs, so nothing but started and startError is set.
  auto result = runBounded(missing, 1s, 100);
  EXPECT_FALSE(result.started);
  EXPECT_THAT(result.startError, HasSubstr("No such file or directory"));
}

}  // namespace
}  // namespace vk
