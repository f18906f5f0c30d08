/*
 * Exercises ChildProcess and RunChild against ordinary system programs (cat, env, pwd, sleep, ls,
 * true, false), checking exit status, captured output, environment, signals and the child's signal
 * mask. Most checks go through RunChild with the shared kLimit; the rest drive a ChildProcess by
 * hand through Start, Write, WaitForText, CloseStdin, Signal, Wait, Poll and the destructor. Each
 * test starts and finishes its own children, so tests share nothing but kLimit and program.
 */
#include "testsupport/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/temp_dir.h"

namespace testsupport {
namespace {

using std::chrono::milliseconds;
// A generous ceiling for children that should end quickly; only the checks that expect a timeout
// use short limits (50 ms, 20 ms).
constexpr milliseconds kLimit(10000);

ChildOptions program(std::string name, std::vector<std::string> args = {}) {
  ChildOptions o;
  o.program = std::move(name);
  o.args = std::move(args);
  return o;
}

TEST(ChildProcessTest, StreamsExitCodesAndEnvironment) {
  TempDir dir;
  ChildOptions clean_env = program("/usr/bin/env");
  clean_env.inherit_env = false;
  // set_env is a std::map, so its keys are held sorted, A before B, whatever order the initializer
  // gives; the expected "A=1\nB=2\n" relies on that order and on nothing being inherited.
  clean_env.set_env = {{"B", "2"}, {"A", "1"}};
  ChildOptions unset = program("/usr/bin/env");
  unset.set_env = {{"VK_CHILD_TEST", "x"}};
  // VK_CHILD_TEST is both set and unset, and the check below expects it absent, so unset_env is
  // applied after set_env.
  unset.unset_env = {"VK_CHILD_TEST", "PATH"};
  ChildOptions in_dir = program("pwd");
  in_dir.working_dir = dir.path();

  struct Case {
    const char* name;
    ChildOptions options;
    std::string input;
    int code;
    std::string out;
    std::string err_part;  // empty: no stderr at all
  } cases[] = {
      {"stdin round trip", program("cat"), std::string("a\nb\0c", 5), 0, std::string("a\nb\0c", 5),
       ""},
      {"exit code", program("false"), "", 1, "", ""},
      {"stderr apart", program("ls", {"/nonexistent-vk"}), "", 2, "", "nonexistent-vk"},
      {"only the given environment", clean_env, "", 0, "A=1\nB=2\n", ""},
      {"working folder", in_dir, "", 0, dir.path() + "\n", ""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildRun run = RunChild(c.options, c.input, kLimit);
    ASSERT_TRUE(run.error.ok()) << run.error.text();
    ASSERT_TRUE(run.status.has_value());
    EXPECT_TRUE(run.status->ExitedWith(c.code)) << run.status->ToString();
    EXPECT_EQ(run.out, c.out);
    if (c.err_part.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(c.err_part), std::string::npos) << run.err;
    }
  }

  ChildRun run = RunChild(unset, "", kLimit);
  ASSERT_TRUE(run.status.has_value());
  // The leading "\n" lets "\nNAME=" match a variable on the first line too, while never matching
  // the tail of a longer name such as "XPATH=".
  const std::string lines = "\n" + run.out;
  EXPECT_EQ(lines.find("\nVK_CHILD_TEST="), std::string::npos);
  EXPECT_EQ(lines.find("\nPATH="), std::string::npos);
  EXPECT_NE(lines.find("\nHOME="), std::string::npos) << "the rest is inherited";
}

TEST(ChildProcessTest, LargeOutputIsCompleteAfterWait) {
  // Far beyond a pipe's buffer both ways: the reader must drain while the writer fills.
  std::string input(3 * 1024 * 1024, 'x');
  ChildRun run = RunChild(program("cat"), input, kLimit);
  ASSERT_TRUE(run.status.has_value());
  EXPECT_TRUE(run.status->ExitedWith(0));
  EXPECT_EQ(run.out.size(), input.size());
}

TEST(ChildProcessTest, MissingProgramFailsToStart) {
  // One name has a slash and is used as a path; the other is searched in PATH and found nowhere.
  // Both must fail in Start, not as an exit code.
  for (const char* name : {"/nonexistent/vk-program", "vk-no-such-program-anywhere"}) {
    auto child = ChildProcess::Start(program(name));
    EXPECT_FALSE(child.ok()) << name;
  }
}

TEST(ChildProcessTest, WaitLimitSignalsAndBlockedMask) {
  // A test thread that blocks SIGTERM must not hand that mask to the child.
  sigset_t term, old;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  // The mask is blocked only around Start; the child can still die of SIGTERM below only if Start
  // reset its mask.
  pthread_sigmask(SIG_BLOCK, &term, &old);
  auto child = ChildProcess::Start(program("sleep", {"30"}));
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_TRUE(child.ok()) << child.error().text();
  ChildProcess& c = **child;

  // Against sleep 30, 50 ms always expires: Wait and Poll both return empty and the child keeps
  // running.
  EXPECT_FALSE(c.Wait(milliseconds(50)).has_value());
  EXPECT_FALSE(c.Poll().has_value());
  ASSERT_TRUE(c.Signal(SIGTERM));
  std::optional<ExitStatus> s = c.Wait(kLimit);
  ASSERT_TRUE(s.has_value());
  EXPECT_TRUE(s->KilledBy(SIGTERM)) << s->ToString();
  EXPECT_FALSE(c.Signal(SIGTERM)) << "a reaped child is never signalled";
  // A zero limit still yields the status, since the child was already reaped.
  EXPECT_TRUE(c.Wait(milliseconds(0)).has_value());
}

TEST(ChildProcessTest, WaitForTextAndWritesAfterExit) {
  auto child = ChildProcess::Start(program("cat"));
  ASSERT_TRUE(child.ok());
  ChildProcess& c = **child;
  ASSERT_TRUE(c.Write("ready\n"));
  EXPECT_TRUE(c.WaitForText(Stream::kStdout, "ready\n", kLimit));
  EXPECT_FALSE(c.WaitForText(Stream::kStdout, "never", milliseconds(20)));
  c.CloseStdin();
  ASSERT_TRUE(c.Wait(kLimit).has_value());
  // Even with kLimit this returns false at once, because stdout has reached end of input.
  EXPECT_FALSE(c.WaitForText(Stream::kStdout, "never", kLimit)) << "returns at end of output";
  EXPECT_FALSE(c.Write("late\n")) << "stdin closed";

  // A child that has gone: the write fails instead of raising SIGPIPE.
  auto gone = ChildProcess::Start(program("true"));
  ASSERT_TRUE(gone.ok());
  ASSERT_TRUE((*gone)->Wait(kLimit).has_value());
  EXPECT_FALSE((*gone)->Write(std::string(1 << 20, 'x')));
}

TEST(ChildProcessTest, ConcurrentStartsDoNotShareDescriptors) {
  // If one child inherited another's stdin pipe end, neither would see end of input.
  constexpr int kChildren = 8;
  // Sized up front so that each thread assigns only its own element and no lock is needed.
  std::vector<ChildRun> runs(kChildren);
  std::vector<std::thread> threads;
  for (int i = 0; i < kChildren; ++i) {
    threads.emplace_back(
        [&runs, i] { runs[i] = RunChild(program("cat"), "child " + std::to_string(i), kLimit); });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kChildren; ++i) {
    ASSERT_TRUE(runs[i].status.has_value()) << i;
    EXPECT_EQ(runs[i].out, "child " + std::to_string(i));
  }
}

TEST(ChildProcessTest, DestructorKillsARunningChild) {
  ChildOptions o = program("sleep", {"30"});
  o.new_process_group = true;
  auto start = std::chrono::steady_clock::now();
  {
    auto child = ChildProcess::Start(o);
    ASSERT_TRUE(child.ok());
  }
  // sleep 30 ending well within 10 s shows that the destructor killed the child instead of waiting
  // for it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace testsupport
