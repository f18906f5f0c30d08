// The built app from an assembled install tree: its maintenance flags without a display, one
// running copy per user (a second launch hands over to the first and exits), the requests a
// copy answers on its socket, and the install check of a copy on a read-only mount.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "tests/app_harness.h"
#include "testsupport/child_process.h"
#include "testsupport/temp_dir.h"

namespace tests {
namespace {

// The request's acknowledgement ("ok\n"), "" when the copy closed without one, or why none
// came.
std::string request(const std::string& socketPath, const std::string& word) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    answer = "(no connection)";
  } else if (::send(fd, word.data(), word.size(), MSG_NOSIGNAL) < 0) {
    answer = "(send failed)";
  } else {
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) {
        answer = "(timeout)";
        break;
      }
      char buf[16];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      answer.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return answer;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

class AppSingleCopyTest : public AppTest {
 protected:
  std::string bundleId() const {
    std::string text;
    testsupport::ReadFile(bundle() + "/share/velmo-korvex/info.json", &text);
    return nlohmann::json::parse(text).at("CFBundleIdentifier").get<std::string>();
  }
  std::string entryOf(pid_t pid) const {
    return registry() + "/" + bundleId() + "." + std::to_string(pid) + ".json";
  }
};

TEST(AppMaintenanceFlags, VersionNeedsNoDisplay) {
  testsupport::TempDir home;
  testsupport::ChildOptions o;
  o.program = std::string(VK_STAGE_DIR) + "/bin/velmo-korvex";
  o.args = {"--version"};
  o.inherit_env = false;
  // No DISPLAY, no WAYLAND_DISPLAY and no QT_QPA_PLATFORM: a QApplication could not start.
  o.set_env = {{"HOME", home.path()}, {"PATH", "/usr/bin:/bin"}};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = getenv(name)) o.set_env[name] = value;
  }
  o.stdin_mode = testsupport::StreamMode::kNull;
  const testsupport::ChildRun run = testsupport::RunChild(std::move(o), "", kAppPatience);
  ASSERT_TRUE(run.status) << run.err;
  EXPECT_TRUE(run.status->ExitedWith(0)) << run.status->ToString() << "\n" << run.err;
  EXPECT_EQ(run.out.rfind("Velmo Korvex", 0), 0u) << run.out;
  EXPECT_NE(run.out.find(" · node "), std::string::npos) << run.out;
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line";
}

TEST_F(AppSingleCopyTest, ACopyRegistersAndQuitsWhenAnotherCopyAsks) {
  auto app = StartApp();
  ASSERT_NE(app, nullptr);
  const auto daemon = WaitForDaemon();
  ASSERT_TRUE(daemon) << app->Output(testsupport::Stream::kStderr);
  ASSERT_TRUE(waitListening(app->pid()));

  struct stat st {};
  ASSERT_EQ(::stat(registry().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat(entryOf(app->pid()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  std::string text;
  ASSERT_TRUE(testsupport::ReadFile(entryOf(app->pid()), &text));
  const auto entry = nlohmann::json::parse(text);
  EXPECT_EQ(entry.at("pid"), app->pid());
  EXPECT_EQ(entry.at("root"), bundle());
  EXPECT_TRUE(entry.at("start").is_number_unsigned());

  EXPECT_EQ(request(socketOf(app->pid()), "quit\n"), "ok\n");
  const auto status = app->Wait(kAppPatience);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ExitedWith(0)) << status->ToString();
  // The ordinary quit path: the daemon went first.
  EXPECT_FALSE(ProcessAlive(*daemon));
  EXPECT_FALSE(exists(entryOf(app->pid())));
  EXPECT_FALSE(exists(socketOf(app->pid())));
}

TEST_F(AppSingleCopyTest, ASecondLaunchHandsOverToTheFirstAndExitsZero) {
  auto first = StartApp();
  ASSERT_NE(first, nullptr);
  const auto daemon = WaitForDaemon();
  ASSERT_TRUE(daemon) << first->Output(testsupport::Stream::kStderr);
  ASSERT_TRUE(waitListening(first->pid()));

  auto second = StartApp();
  ASSERT_NE(second, nullptr);
  const auto status = second->Wait(kAppPatience);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ExitedWith(0)) << status->ToString() << "\n"
                                     << second->Output(testsupport::Stream::kStderr);
  EXPECT_FALSE(exists(entryOf(second->pid())));

  // The first copy and its daemon carry on untouched.
  EXPECT_FALSE(first->Poll());
  EXPECT_TRUE(ProcessAlive(*daemon));
  EXPECT_EQ(WaitForDaemon(milliseconds(100)), daemon);
  EXPECT_TRUE(exists(entryOf(first->pid())));

  ASSERT_TRUE(first->Signal(SIGTERM));
  const auto end = first->Wait(kAppPatience);
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->ExitedWith(0)) << end->ToString();
}

TEST_F(AppSingleCopyTest, AStoppedFirstCopyDoesNotHoldUpASecondLaunch) {
  auto first = StartApp();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(WaitForDaemon()) << first->Output(testsupport::Stream::kStderr);
  ASSERT_TRUE(waitListening(first->pid()));
  ASSERT_TRUE(first->Signal(SIGSTOP));

  // The first copy cannot answer; the second brings it forward as best it can and steps
  // back after its short time-out.
  const auto started = std::chrono::steady_clock::now();
  auto second = StartApp();
  ASSERT_NE(second, nullptr);
  const auto status = second->Wait(kAppPatience);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ExitedWith(0)) << status->ToString();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));

  ASSERT_TRUE(first->Signal(SIGCONT));
  ASSERT_TRUE(first->Signal(SIGTERM));
  const auto end = first->Wait(kAppPatience);
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->ExitedWith(0)) << end->ToString();
}

TEST_F(AppSingleCopyTest, ACopyOnAReadOnlyMountOnlyShowsTheInstallAlert) {
  if (::geteuid() != 0 || !exists("/usr/bin/unshare")) GTEST_SKIP() << "needs root and unshare";
  // The tree mounted read-only over itself, in a mount namespace that ends with the app.
  const std::string script =
      "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" || exit 77\n"
      "exec \"$1/bin/velmo-korvex\"\n";
  testsupport::ChildOptions o;
  o.program = "/usr/bin/unshare";
  o.args = {"--mount", "--propagation", "private", "/bin/sh", "-c", script, "sh", bundle()};
  o.inherit_env = false;
  o.set_env = {{"HOME", dir().File("home")},
               {"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"},
               {"TMPDIR", dir().path()},
               {"XDG_DATA_HOME", dir().File("xdg-data")},
               {"XDG_CONFIG_HOME", dir().File("xdg-config")},
               {"XDG_RUNTIME_DIR", dir().File("runtime")},
               {"QT_QPA_PLATFORM", "offscreen"}};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = getenv(name)) o.set_env[name] = value;
  }
  o.stdin_mode = testsupport::StreamMode::kNull;
  auto app = testsupport::ChildProcess::Start(std::move(o));
  ASSERT_TRUE(app.ok()) << app.error().text();
  // The copy registers as every copy does, then finds its place read-only and withdraws its
  // entry before it shows the alert; on a loaded machine that may take longer than the
  // two seconds given at least.
  const pid_t pid = (*app)->pid();
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < kAppPatience &&
         (std::chrono::steady_clock::now() - start < milliseconds(2000) || exists(entryOf(pid))) &&
         !(*app)->Poll()) {
    std::this_thread::sleep_for(milliseconds(50));
  }
  if (const auto early = (*app)->Poll(); early && early->ExitedWith(77)) {
    GTEST_SKIP() << "no read-only bind mount here";
  }
  std::this_thread::sleep_for(milliseconds(300));
  // The alert waits for its Quit; meanwhile nothing of the node has started.
  EXPECT_FALSE((*app)->Poll()) << (*app)->Output(testsupport::Stream::kStderr);
  EXPECT_FALSE(exists(pidFile()));
  EXPECT_FALSE(exists(nodeLog()));
  EXPECT_FALSE(exists(entryOf(pid)));
  EXPECT_FALSE(exists(socketOf(pid)));
  (*app)->Kill();
}

}  // namespace
}  // namespace tests
