#include "desktop/platform/workspace.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <optional>
#include <string>

#include "desktop/platform/test_env.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using testsupport::Lines;
using testsupport::ReadText;
using testsupport::TempDir;

// Runs the event loop until the answer has come, for at most `limit`.
std::optional<bool> awaitAnswer(const std::optional<bool>& answer,
                                std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!answer && std::chrono::steady_clock::now() < deadline) {
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return answer;
}

// A folder on PATH alone, with an xdg-open that writes its arguments down and then does
// what `behaviour` says.
class FakeOpener {
 public:
  explicit FakeOpener(const std::string& behaviour)
      : m_path("PATH", m_bin.path() + ":/usr/bin:/bin") {
    const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + m_bin.File("args") +
                               "'\necho $$ > '" + m_bin.File("pid") + "'\n" + behaviour + "\n";
    EXPECT_TRUE(testsupport::WriteFile(m_bin.File("xdg-open"), script));
    ::chmod(m_bin.File("xdg-open").c_str(), 0700);
  }
  ~FakeOpener() {
    // One that was still running when the test took its answer.
    if (const auto pid = Lines(ReadText(m_bin.File("pid"))); !pid.empty()) {
      ::kill(std::stoi(pid[0]), SIGKILL);
    }
  }
  // The argument count, then each argument.
  std::vector<std::string> arguments() const { return Lines(ReadText(m_bin.File("args"))); }

 private:
  TempDir m_bin;
  ScopedEnv m_path;
};

TEST(DesktopWorkspaceTest, AnswersByTheExitStatusOfXdgOpen) {
  struct Case {
    const char* behaviour;
    bool opened;
  } const cases[] = {
      {"exit 0", true},
      // xdg-open's way of saying no browser or handler could be found.
      {"exit 3", false},
      {"exit 4", false},
      {"kill -TERM $$", false},
      // A browser started in the foreground keeps xdg-open running: that is an open.
      {"exec sleep 60", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    FakeOpener opener(c.behaviour);
    DesktopWorkspace workspace(200ms);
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
  ScopedEnv path("PATH", empty.path());
  DesktopWorkspace workspace;
  for (const char* url : {"https://127.0.0.1:8446/bind", "not a link", ""}) {
    SCOPED_TRACE(url);
    std::optional<bool> answer;
    workspace.openUrl(url, [&](bool opened) { answer = opened; });
    EXPECT_EQ(awaitAnswer(answer), std::optional(false));
  }
}

}  // namespace
}  // namespace vk
