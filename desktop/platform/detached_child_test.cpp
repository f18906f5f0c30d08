#include "desktop/platform/detached_child.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "desktop/platform/test_processes.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using testprocs::FakeOpener;
using testprocs::waitUntil;

// Starts the opener detached and waits for the intermediate's verdict.
std::optional<DetachedVerdict> runDetached(const std::string& program,
                                           std::chrono::milliseconds patience) {
  std::string error;
  auto child = startDetached(
      ProcessSpec{program, {"file:///tmp/x"}, {{"PATH", "/usr/bin:/bin"}}, {}}, patience, &error);
  EXPECT_NE(child, nullptr) << error;
  if (!child) return std::nullopt;
  std::optional<DetachedVerdict> verdict;
  QObject::connect(child.get(), &ChildProcess::exited,
                   [&](ExitStatus status) { verdict = detachedVerdict(status); });
  waitUntil([&] { return verdict.has_value(); });
  return verdict;
}

TEST(DetachedChildTest, TellsHowTheProgramEndedOrThatItStillRuns) {
  struct Case {
    const char* behaviour;
    std::chrono::milliseconds patience;
    DetachedVerdict verdict;
  } const cases[] = {
      {"exit 0", 10s, DetachedVerdict::succeeded},
      {"exit 3", 10s, DetachedVerdict::failed},
      {"kill -TERM $$", 10s, DetachedVerdict::failed},
      // Ends after a while, yet within the patience: judged by how it ended.
      {"sleep 0.3; exit 0", 10s, DetachedVerdict::succeeded},
      {"sleep 0.3; exit 4", 10s, DetachedVerdict::failed},
      {"exec sleep 60", 200ms, DetachedVerdict::stillRunning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    FakeOpener opener(c.behaviour);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(runDetached(opener.program(), c.patience), std::optional(c.verdict));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "the verdict came late";
    // A start writes itself down as it begins, which on a loaded machine may come late.
    EXPECT_TRUE(waitUntil([&] { return opener.starts().size() == 1; }, 5s));
    EXPECT_EQ(opener.arguments(), (std::vector<std::string>{"1", "file:///tmp/x"}));
    EXPECT_THAT(testprocs::childrenOf(::getpid()), ::testing::IsEmpty())
        << "the intermediate is reaped, and the program was never the app's child";
  }
}

TEST(DetachedChildTest, AProgramThatCannotRunFails) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.File("not-executable"), "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(runDetached(dir.File("not-executable"), 10s), std::optional(DetachedVerdict::failed));
  EXPECT_EQ(runDetached(dir.File("missing"), 10s), std::optional(DetachedVerdict::failed));
  std::string error;
  EXPECT_EQ(startDetached(ProcessSpec{"xdg-open", {}, {}, {}}, 10s, &error), nullptr);
  EXPECT_THAT(error, ::testing::HasSubstr("not an absolute path"));
}

// The app ignores SIGPIPE, routes SIGTERM through a handler and holds its lock, sockets and
// pipes, some without close-on-exec: a program let go holds none of that, and once the
// verdict is in the app holds nothing of the program's.
TEST(DetachedChildTest, AProgramLetGoHoldsNothingOfTheApps) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction handled {};
  handled.sa_handler = [](int) {};
  struct sigaction oldPipe {};
  struct sigaction oldTerm {};
  sigaction(SIGPIPE, &ignore, &oldPipe);
  sigaction(SIGTERM, &handled, &oldTerm);
  sigset_t blocked;
  sigset_t oldMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &blocked, &oldMask);
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);  // neither end close-on-exec
  const std::size_t descriptors = testprocs::ownDescriptorCount();

  FakeOpener opener("exec sleep 60");
  const auto verdict = runDetached(opener.program(), 200ms);
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  sigaction(SIGPIPE, &oldPipe, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);

  EXPECT_EQ(verdict, std::optional(DetachedVerdict::stillRunning));
  EXPECT_TRUE(waitUntil([&] { return testprocs::ownDescriptorCount() == descriptors; }, 2s))
      << "the intermediate's pidfd is closed once it is reaped";
  ASSERT_TRUE(waitUntil([&] { return opener.starts().size() == 1; }, 5s));
  const pid_t program = opener.starts()[0];
  ASSERT_TRUE(testprocs::alive(program));
  EXPECT_NE(testprocs::statusField(program, "PPid"), std::to_string(::getpid()));
  EXPECT_THAT(testprocs::childrenOf(::getpid()), ::testing::IsEmpty());
  // Until the script has become `sleep`, the shell also holds the script open.
  const std::map<int, std::string> onlyNull{{0, "/dev/null"}, {1, "/dev/null"}, {2, "/dev/null"}};
  waitUntil([&] { return testprocs::descriptorsOf(program) == onlyNull; }, 5s);
  EXPECT_EQ(testprocs::descriptorsOf(program), onlyNull);
  EXPECT_EQ(testprocs::statusField(program, "SigIgn"), "0000000000000000");
  EXPECT_EQ(testprocs::statusField(program, "SigBlk"), "0000000000000000");
  ::close(pipe[0]);
  ::close(pipe[1]);
}

}  // namespace
}  // namespace vk
