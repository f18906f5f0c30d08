/*
 * Drives DesktopWorkspace against a FakeOpener given a shell behaviour for xdg-open, and checks
 * both the answers and the arguments the opener received. The cases cover the verdict for each
 * exit status, a target kept as one argument, a missing xdg-open or a bad link, repeated presses
 * merged into one xdg-open per target, and a child that never reports being given up after the
 * grace. Answers can come later from the event loop, so every check waits for them through
 * testprocs::waitUntil.
 */
#include "desktop/platform/workspace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "desktop/platform/test_env.h"
#include "desktop/platform/test_processes.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using testprocs::FakeOpener;
using testsupport::TempDir;

// Runs the event loop until the answer has come, for at most `limit`.
std::optional<bool> awaitAnswer(const std::optional<bool>& answer,
                                std::chrono::milliseconds limit = 10s) {
  // The wait's own result is dropped: an answer that never came is returned as nullopt, which the
  // caller's comparison then reports.
  testprocs::waitUntil([&] { return answer.has_value(); }, limit);
  return answer;
}

TEST(DesktopWorkspaceTest, AnswersByTheExitStatusOfXdgOpen) {
  struct Case {
    const char* behaviour;
    bool opened;
    // Only the case that keeps running lowers this, so it is judged at 200ms instead of after 10s.
    std::chrono::milliseconds patience = 10s;
  } const cases[] = {
      {"exit 0", true},
      // xdg-open's way of saying no browser or handler could be found.
      {"exit 3", false},
      {"exit 4", false},
      {"kill -TERM $$", false},
      // A browser started in the foreground keeps xdg-open running: that is an open.
      {"exec sleep 60", true, 200ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    // Each case gets its own opener and workspace, so no pending target carries over between
    // cases.
    FakeOpener opener(c.behaviour);
    DesktopWorkspace workspace(c.patience);
    std::optional<bool> answer;
    workspace.openUrl("https://127.0.0.1:8446/bind", [&](bool opened) {
      EXPECT_FALSE(answer.has_value()) << "answered twice";
      answer = opened;
    });
    EXPECT_EQ(awaitAnswer(answer), std::optional(c.opened));
    EXPECT_EQ(opener.arguments(), (std::vector<std::string>{"1", "https://127.0.0.1:8446/bind"}));
  }
}

TEST(DesktopWorkspaceTest, PassesTheTargetAsOneArgumentNeverThroughAShell) {
  struct Case {
    const char* name;
    std::function<void(Workspace&, Workspace::Answer)> open;
    std::string argument;
  } const cases[] = {
      {"url",
       [](Workspace& w, Workspace::Answer a) {
         // Shell syntax in the query must reach xdg-open unchanged, as a single argument.
         w.openUrl("https://127.0.0.1:8446/bind?a=1&b=$(touch%20x);c='d'", std::move(a));
       },
       "https://127.0.0.1:8446/bind?a=1&b=$(touch%20x);c='d'"},
      {"file",
       [](Workspace& w, Workspace::Answer a) {
         w.openFile("/tmp/a b/$(x)/node.log", std::move(a));
       },
       "file:///tmp/a%20b/$(x)/node.log"},
      {"folder",
       [](Workspace& w, Workspace::Answer a) { w.revealFolder("/tmp/-n v2", std::move(a)); },
       "file:///tmp/-n%20v2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOpener opener("exit 0");
    DesktopWorkspace workspace(10s);
    std::optional<bool> answer;
    c.open(workspace, [&](bool opened) { answer = opened; });
    EXPECT_EQ(awaitAnswer(answer), std::optional(true));
    EXPECT_EQ(opener.arguments(), (std::vector<std::string>{"1", c.argument}));
  }
}

TEST(DesktopWorkspaceTest, WithoutXdgOpenOrWithANonsenseLinkNothingOpens) {
  TempDir empty;
  // PATH names an empty directory, so the first URL fails for want of xdg-open while the other two
  // fail as links before any search.
  ScopedEnv path("PATH", empty.path());
  DesktopWorkspace workspace;
  for (const char* url : {"https://127.0.0.1:8446/bind", "not a link", ""}) {
    SCOPED_TRACE(url);
    std::optional<bool> answer;
    workspace.openUrl(url, [&](bool opened) { answer = opened; });
    EXPECT_EQ(awaitAnswer(answer), std::optional(false));
  }
}

// The three targets the app's buttons open, each pressed again and again while the desktop
// has not answered: one xdg-open per target, and every press hears how that one went.
TEST(DesktopWorkspaceTest, ATargetBeingOpenedIsOpenedOnceForEveryPress) {
  struct Case {
    const char* behaviour;
    std::chrono::milliseconds patience;
    bool opened;
  } const cases[] = {
      {"exec sleep 60", 300ms, true},
      {"sleep 0.5; exit 3", 10s, false},
  };
  const std::vector<std::function<void(Workspace&, Workspace::Answer)>> targets = {
      [](Workspace& w, Workspace::Answer a) { w.openUrl("https://127.0.0.1:8446/bind", a); },
      [](Workspace& w, Workspace::Answer a) { w.openFile("/tmp/v2/node.log", a); },
      [](Workspace& w, Workspace::Answer a) { w.revealFolder("/tmp/v2", a); },
  };
  constexpr int kPresses = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    // Taken before the opener exists, so once the opens are judged the count must return to this
    // value.
    const std::size_t descriptors = testprocs::ownDescriptorCount();
    FakeOpener opener(c.behaviour);
    DesktopWorkspace workspace(c.patience);
    std::vector<int> told(targets.size() * kPresses, 0);
    int opened = 0;
    for (int press = 0; press < kPresses; ++press) {
      for (std::size_t t = 0; t < targets.size(); ++t) {
        // Each press has its own slot: target 2 on press 5 writes told[2 * 60 + 5], that is
        // told[125], of 180.
        targets[t](workspace, [&, slot = t * kPresses + press](bool yes) {
          ++told[slot];
          opened += yes ? 1 : 0;
        });
      }
    }
    ASSERT_TRUE(testprocs::waitUntil([&] {
      return std::all_of(told.begin(), told.end(), [](int n) { return n > 0; });
    })) << "every press is answered";
    EXPECT_THAT(told, ::testing::Each(1)) << "each once";
    // With a child that keeps running, all 180 presses hear true once the patience runs out; with
    // exit 3 none of them does.
    EXPECT_EQ(opened, c.opened ? static_cast<int>(told.size()) : 0);
    // A start writes itself down as it begins, which on a loaded machine may come late.
    testprocs::waitUntil([&] { return opener.starts().size() >= targets.size(); }, 5s);
    EXPECT_EQ(opener.starts().size(), targets.size()) << "one xdg-open per target";
    EXPECT_TRUE(
        testprocs::waitUntil([&] { return testprocs::ownDescriptorCount() == descriptors; }, 2s))
        << "nothing of the opens is held once they are judged";
    EXPECT_THAT(testprocs::childrenOf(::getpid()), ::testing::IsEmpty());

    // Judged, the target is free: the next press asks the desktop again.
    std::optional<bool> again;
    // Only the URL target is pressed again, so the number of starts must grow from three to four.
    targets[0](workspace, [&](bool yes) { again = yes; });
    EXPECT_EQ(awaitAnswer(again), std::optional(c.opened));
    EXPECT_TRUE(
        testprocs::waitUntil([&] { return opener.starts().size() == targets.size() + 1; }, 5s));
  }
}

// An intermediate that never tells (here: stopped) does not keep its target busy for good.
TEST(DesktopWorkspaceTest, AVerdictThatNeverComesFreesTheTargetAfterTheGrace) {
  FakeOpener opener("exec sleep 60");
  DesktopWorkspace workspace(100ms, 200ms);
  std::optional<bool> answer;
  workspace.openUrl("https://127.0.0.1:8446/bind", [&](bool opened) { answer = opened; });
  // Right after the call, the only child of the test process is the intermediate of this open.
  const std::vector<pid_t> intermediates = testprocs::childrenOf(::getpid());
  ASSERT_EQ(intermediates.size(), 1u);
  ::kill(intermediates[0], SIGSTOP);
  // Stopped, the intermediate never exits, so only the timer at 100ms patience plus 200ms grace
  // settles the target, and it counts as opened.
  EXPECT_EQ(awaitAnswer(answer), std::optional(true));
  EXPECT_TRUE(testprocs::waitUntil([] { return testprocs::childrenOf(::getpid()).empty(); }))
      << "the stopped intermediate is ended and reaped";
  std::optional<bool> again;
  // The same URL opened again is answered, which shows that the target was freed.
  workspace.openUrl("https://127.0.0.1:8446/bind", [&](bool opened) { again = opened; });
  EXPECT_EQ(awaitAnswer(again), std::optional(true));
}

}  // namespace
}  // namespace vk
