// The built app from an assembled install tree: its maintenance flags without a display, one
// running copy per user decided by its lock (a second launch hands over to the first and
// exits; many started at once leave one; a killed copy's place is taken and what it left is
// cleared), the requests the running copy answers on its socket, and the install check of a
// copy on a read-only mount.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app_harness.h"
#include "testsupport/child_process.h"
#include "testsupport/local_socket.h"
#include "testsupport/temp_dir.h"

namespace tests {
namespace {

// The request's acknowledgement ("ok\n"), "" when the copy closed without one, or why none
// came.
std::string request(const std::string& socketPath, const std::string& word) {
  return testsupport::LocalExchange(socketPath, word);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Whether another process could take the lock now.
bool lockIsFree(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

void writeFile(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(testsupport::WriteFile(path, bytes)) << path;
}

// The state letter and the parent of a process, from /proc/<pid>/stat.
std::pair<char, pid_t> statOf(pid_t pid) {
  std::string stat;
  testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat", &stat);
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return {'?', 0};
  std::istringstream rest(stat.substr(close + 1));
  char state = '?';
  pid_t parent = 0;
  rest >> state >> parent;
  return {state, parent};
}
pid_t parentOf(pid_t pid) { return statOf(pid).second; }
char stateOf(pid_t pid) { return statOf(pid).first; }

// Pids no process can have: above the kernel's largest.
pid_t firstImpossiblePid() {
  std::string text;
  testsupport::ReadFile("/proc/sys/kernel/pid_max", &text);
  return static_cast<pid_t>(std::atol(text.c_str())) + 1;
}

// A count from the environment, for a heavier run by hand; `fallback` when unset.
int countFromEnv(const char* name, int fallback) {
  const char* value = std::getenv(name);
  const int count = value != nullptr ? std::atoi(value) : 0;
  return count > 0 ? count : fallback;
}

class AppSingleCopyTest : public AppTest {
 protected:
  // Once `app` has ended: whether it exited with status 0.
  ::testing::AssertionResult exitsZero(testsupport::ChildProcess& app) const {
    const auto end = app.Wait(kAppPatience);
    if (!end) return ::testing::AssertionFailure() << "still running";
    if (!end->ExitedWith(0)) {
      return ::testing::AssertionFailure() << end->ToString() << "\n"
                                           << app.Output(testsupport::Stream::kStderr);
    }
    return ::testing::AssertionSuccess();
  }
  // The ordinary quit from outside: SIGTERM, and the app exits with status 0.
  ::testing::AssertionResult quitsOnSigterm(testsupport::ChildProcess& app) const {
    if (!app.Signal(SIGTERM)) return ::testing::AssertionFailure() << "not signalled";
    return exitsZero(app);
  }
  // Once the daemons of this test's data folder are exactly one, started by `app`.
  bool waitForOnlyDaemonOf(pid_t app) const {
    const auto deadline = std::chrono::steady_clock::now() + kAppPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::vector<pid_t> running = daemons();
      if (running.size() == 1 && parentOf(running.front()) == app) return true;
      std::this_thread::sleep_for(milliseconds(50));
    }
    return false;
  }
  // `others` and the running copy's own three names, sorted.
  std::vector<std::string> namesWith(std::vector<std::string> others) const {
    for (const char* own : {".json", ".lock", ".sock"}) others.push_back(bundleId() + own);
    std::sort(others.begin(), others.end());
    return others;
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
  for (const std::string& path : {lockFile(), entryFile()}) {
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << path;
  }
  EXPECT_FALSE(lockIsFree(lockFile()));
  std::string text;
  ASSERT_TRUE(testsupport::ReadFile(entryFile(), &text));
  const auto entry = nlohmann::json::parse(text);
  EXPECT_EQ(entry.at("pid"), app->pid());
  EXPECT_EQ(entry.at("root"), bundle());
  EXPECT_TRUE(entry.at("start").is_number_unsigned());

  EXPECT_EQ(request(socketFile(), "quit\n"), "ok\n");
  EXPECT_TRUE(exitsZero(*app));
  // The ordinary quit path: the daemon went first.
  EXPECT_FALSE(ProcessAlive(*daemon));
  EXPECT_FALSE(exists(entryFile()));
  EXPECT_FALSE(exists(socketFile()));
  EXPECT_TRUE(lockIsFree(lockFile()));
}

TEST_F(AppSingleCopyTest, ASecondLaunchHandsOverToTheFirstAndExitsZero) {
  auto first = StartApp();
  ASSERT_NE(first, nullptr);
  const auto daemon = WaitForDaemon();
  ASSERT_TRUE(daemon) << first->Output(testsupport::Stream::kStderr);
  ASSERT_TRUE(waitListening(first->pid()));

  auto second = StartApp();
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(exitsZero(*second));

  // The first copy and its daemon carry on untouched.
  EXPECT_FALSE(first->Poll());
  EXPECT_TRUE(ProcessAlive(*daemon));
  EXPECT_EQ(WaitForDaemon(milliseconds(100)), daemon);
  EXPECT_EQ(entryPid(), first->pid());

  EXPECT_TRUE(quitsOnSigterm(*first));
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
  EXPECT_TRUE(exitsZero(*second));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));

  ASSERT_TRUE(first->Signal(SIGCONT));
  EXPECT_TRUE(quitsOnSigterm(*first));
}

// Whether `pid` has `sig` pending (a stopped process keeps it so).
bool signalPending(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0) {
      const unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
      if ((mask >> (sig - 1)) & 1) return true;
    }
  }
  return false;
}

TEST_F(AppSingleCopyTest, ACopyStartedWhileTheRunningOneQuitsTakesOverOnceItHasGone) {
  auto first = StartApp();
  ASSERT_NE(first, nullptr);
  const auto daemon = WaitForDaemon();
  ASSERT_TRUE(daemon) << first->Output(testsupport::Stream::kStderr);
  ASSERT_TRUE(waitListening(first->pid()));
  // A daemon that is slow to stop keeps the first copy in its quit for a while.
  ASSERT_EQ(::kill(*daemon, SIGSTOP), 0);
  const auto until = [](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kAppPatience;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(20));
    }
    return done();
  };
  ASSERT_TRUE(until([&] { return stateOf(*daemon) == 'T'; }));
  ASSERT_TRUE(first->Signal(SIGTERM));
  ASSERT_TRUE(until([&] { return signalPending(*daemon, SIGTERM); }))
      << "the first copy is stopping its daemon";

  // Not handed over to a copy that is going: it waits, then runs in its place.
  auto second = StartApp();
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(exitsZero(*first));
  ASSERT_TRUE(waitListening(second->pid())) << second->Output(testsupport::Stream::kStderr);
  EXPECT_TRUE(waitForOnlyDaemonOf(second->pid()));
  EXPECT_FALSE(second->Poll());

  EXPECT_TRUE(quitsOnSigterm(*second));
}

// Copies started together, round after round; each round but the last ends with the running
// copy killed, so the next round's copies find its lock gone, its entry, its socket and its
// daemon left behind. VK_SINGLE_COPY_COPIES and VK_SINGLE_COPY_ROUNDS make it heavier.
TEST_F(AppSingleCopyTest, CopiesStartedTogetherLeaveExactlyOneRunning) {
  const int copies = countFromEnv("VK_SINGLE_COPY_COPIES", 10);
  const int rounds = countFromEnv("VK_SINGLE_COPY_ROUNDS", 2);
  for (int round = 1; round <= rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::unique_ptr<testsupport::ChildProcess>> apps;
    for (int i = 0; i < copies; ++i) {
      apps.push_back(StartApp());
      ASSERT_NE(apps.back(), nullptr);
    }
    // Every copy but one hands over and exits; the one left runs on.
    std::vector<std::optional<testsupport::ExitStatus>> ends(apps.size());
    std::vector<std::size_t> running;
    const auto deadline = std::chrono::steady_clock::now() + 2 * kAppPatience;
    for (;;) {
      running.clear();
      for (std::size_t i = 0; i < apps.size(); ++i) {
        if (!ends[i]) ends[i] = apps[i]->Poll();
        if (!ends[i]) running.push_back(i);
      }
      if (running.size() <= 1 || std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(milliseconds(50));
    }
    ASSERT_EQ(running.size(), 1u) << "copies still running";
    for (const auto& end : ends) {
      if (end) EXPECT_TRUE(end->ExitedWith(0)) << end->ToString();
    }
    testsupport::ChildProcess& survivor = *apps[running.front()];
    ASSERT_TRUE(waitListening(survivor.pid())) << survivor.Output(testsupport::Stream::kStderr);
    EXPECT_TRUE(waitForOnlyDaemonOf(survivor.pid())) << ::testing::PrintToString(daemons());
    EXPECT_FALSE(survivor.Poll()) << survivor.Output(testsupport::Stream::kStderr);
    EXPECT_EQ(testsupport::NamesIn(registry()), namesWith({})) << "nothing else left in the folder";

    if (round < rounds) {
      ASSERT_TRUE(survivor.Kill());
      // Not held on by the daemon it leaves behind.
      EXPECT_TRUE(lockIsFree(lockFile()));
      continue;
    }
    EXPECT_TRUE(quitsOnSigterm(survivor));
    EXPECT_TRUE(daemons().empty());
    EXPECT_EQ(testsupport::NamesIn(registry()), (std::vector<std::string>{bundleId() + ".lock"}));
  }
}

TEST_F(AppSingleCopyTest, AJunkFilledFolderHidesNothingAndIsCleared) {
  ASSERT_EQ(::mkdir(registry().c_str(), 0700), 0);
  const std::string id = bundleId();
  const pid_t dead = firstImpossiblePid();
  // Names that are not the app's stay; what ended copies of this and earlier versions left
  // goes: unparsable entries, entries and sockets of pids that run no process, and a FIFO
  // (which blocks a reader that waits) at the entry's name.
  std::vector<std::string> others;
  for (int i = 0; i < 20000; ++i) others.push_back("junk-" + std::to_string(i));
  for (const std::string& name : others) writeFile(registry() + "/" + name, "");
  for (int i = 0; i < 100; ++i) {
    writeFile(registry() + "/" + id + "." + std::to_string(dead + i) + ".json", "{\"pid\": ");
  }
  for (int i = 100; i < 120; ++i) {
    const std::string pid = std::to_string(dead + i);
    writeFile(registry() + "/" + id + "." + pid + ".json",
              nlohmann::json{{"pid", dead + i}, {"start", 1}, {"root", "/gone"}}.dump());
    ASSERT_TRUE(testsupport::LeaveDeadSocket(registry() + "/" + pid + ".sock"));
  }
  ASSERT_TRUE(testsupport::LeaveDeadSocket(socketFile()));
  ASSERT_EQ(::mkfifo(entryFile().c_str(), 0600), 0);

  auto first = StartApp();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(waitListening(first->pid())) << first->Output(testsupport::Stream::kStderr);
  ASSERT_TRUE(waitForOnlyDaemonOf(first->pid()));
  auto second = StartApp();
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(exitsZero(*second));
  EXPECT_FALSE(first->Poll());
  EXPECT_TRUE(waitForOnlyDaemonOf(first->pid()));
  EXPECT_EQ(testsupport::NamesIn(registry()), namesWith(others));

  EXPECT_TRUE(quitsOnSigterm(*first));
}

TEST_F(AppSingleCopyTest, SilentConnectionsDoNotKeepOutARealRequest) {
  auto first = StartApp();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(waitListening(first->pid())) << first->Output(testsupport::Stream::kStderr);
  std::vector<int> silent;
  for (int i = 0; i < 200; ++i) {
    if (const int fd = testsupport::LocalConnect(socketFile()); fd >= 0) silent.push_back(fd);
  }
  EXPECT_EQ(silent.size(), 200u);
  // While every one of them is still open on this side.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(request(socketFile(), "activate\n"), "ok\n");
  auto second = StartApp();
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(exitsZero(*second));
  EXPECT_FALSE(first->Poll());
  for (const int fd : silent) ::close(fd);

  EXPECT_TRUE(quitsOnSigterm(*first));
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
  // The copy takes the lock as every copy does (creating the lock file), then finds its
  // place read-only and lets it go before it shows the alert. Let go is seen twice in a
  // row, so a copy that has made the file but not yet locked it does not count.
  const auto start = std::chrono::steady_clock::now();
  const auto letGo = [&] {
    return exists(lockFile()) && !exists(entryFile()) && lockIsFree(lockFile());
  };
  int seen = 0;
  while (std::chrono::steady_clock::now() - start < kAppPatience && seen < 2 && !(*app)->Poll()) {
    seen = letGo() ? seen + 1 : 0;
    std::this_thread::sleep_for(milliseconds(100));
  }
  if (const auto early = (*app)->Poll(); early && early->ExitedWith(77)) {
    GTEST_SKIP() << "no read-only bind mount here";
  }
  std::this_thread::sleep_for(milliseconds(300));
  // The alert waits for its Quit; meanwhile nothing of the node has started.
  EXPECT_FALSE((*app)->Poll()) << (*app)->Output(testsupport::Stream::kStderr);
  EXPECT_FALSE(exists(pidFile()));
  EXPECT_FALSE(exists(nodeLog()));
  EXPECT_FALSE(exists(entryFile()));
  EXPECT_FALSE(exists(socketFile()));
  EXPECT_TRUE(lockIsFree(lockFile())) << "others neither wait for it nor hand over to it";
  (*app)->Kill();
}

}  // namespace
}  // namespace tests
