#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "desktop/platform/files.h"
#include "desktop/testing/held_gate.h"
#include "desktop/testing/node_supervisor_fixture.h"
#include "testsupport/special_files.h"

namespace vk::supervisortest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST_F(SupervisorTest, PidFileThatNamesNoDaemonKillsNothing) {
  FakeProcessTable table;
  // Even a "daemon of this key" at pid 0 or 1 is never signalled.
  for (pid_t pid : {0, 1}) {
    table.add(ProcessInfo{pid, 0, {m_layout.binary, "-wallet=" + m_layout.wallet}, "", 1, false});
  }
  scenario("");
  for (const char* content :
       {"0\n", "1\n", "", "   \n", "garbage\n", "12 13\n", "+1\n", "-7\n", "99999999999\n"}) {
    SCOPED_TRACE(content);
    testsupport::WriteFile(m_layout.pidFile, content);
    makeSupervisor(&table).start(arguments());
    ASSERT_TRUE(waitRunning());
    EXPECT_EQ(ReadText(m_layout.pidFile), std::to_string(supervisor().state().pid) + "\n")
        << "the new daemon's pid overwrites the file";
    supervisor().stopSync();
  }
  EXPECT_THAT(table.entry(0)->signals, IsEmpty());
  EXPECT_THAT(table.entry(1)->signals, IsEmpty());
  EXPECT_THAT(m_log.lines(), IsEmpty());
}

TEST_F(SupervisorTest, OrphanCheckTellsOrphansFromDaemonsOfARunningAppAndOtherProcesses) {
  const std::string wallet = "-wallet=" + m_layout.wallet;
  const ProcessInfo systemd{
      77, 1, {"/usr/lib/systemd/systemd", "--user"}, "/usr/lib/systemd/systemd", 1, false};
  const ProcessInfo app{
      78, 77,   {"/opt/velmo-korvex/bin/velmo-korvex"}, "/opt/velmo-korvex/bin/velmo-korvex",
      1,  false};
  const ProcessInfo appUnreadable{79, 77, {"/opt/velmo-korvex/bin/velmo-korvex"}, "", 1, false};
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    pid_t parent;
    bool ignoreTerm;
    bool zombie;
    std::vector<int> signals;
    bool stays;  // belongs to a running app: the pid file is left to it
  };
  const Case cases[] = {
      {"orphan under pid 1",
       {m_layout.binary, wallet, "-control=stdin"},
       1,
       false,
       false,
       {SIGTERM},
       false},
      {"orphan under a subreaper", {m_layout.binary, wallet}, 77, false, false, {SIGTERM}, false},
      {"orphan that ignores SIGTERM",
       {m_layout.binary, wallet},
       1,
       true,
       false,
       {SIGTERM, SIGKILL},
       false},
      {"named without its folder",
       {"velmo-desktop-node", wallet},
       1,
       false,
       false,
       {SIGTERM},
       false},
      {"daemon of a running app", {m_layout.binary, wallet}, 78, false, false, {}, true},
      {"daemon of an app whose executable is unreadable",
       {m_layout.binary, wallet},
       79,
       false,
       false,
       {},
       true},
      {"daemon of another key", {m_layout.binary, wallet + "2"}, 1, false, false, {}, false},
      {"daemon of a key in a subfolder",
       {m_layout.binary, wallet + "/x"},
       1,
       false,
       false,
       {},
       false},
      {"another program",
       {"/usr/bin/velmo-desktop-node-helper", wallet},
       1,
       false,
       false,
       {},
       false},
      {"the flag inside another argument",
       {m_layout.binary, "-x=" + wallet},
       1,
       false,
       false,
       {},
       false},
      {"a zombie", {m_layout.binary, wallet}, 1, false, true, {}, false},
      {"empty command line", {}, 1, false, false, {}, false},
  };
  scenario("");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_log = MemoryLog();
    FakeProcessTable table;
    table.add(systemd);
    table.add(app);
    table.add(appUnreadable);
    table.add(ProcessInfo{4242, c.parent, c.argv, "", 1, c.zombie}, c.ignoreTerm);
    testsupport::WriteFile(m_layout.pidFile, "4242\n");
    makeSupervisor(&table).start(arguments());
    ASSERT_TRUE(waitRunning());
    EXPECT_EQ(table.entry(4242)->signals, c.signals);
    if (c.signals.empty()) {
      EXPECT_THAT(m_log.lines(), IsEmpty());
    } else {
      EXPECT_EQ(m_log.lines(), std::vector<std::string>{
                                   "velmo-korvex: terminating orphaned node daemon pid 4242"});
    }
    EXPECT_EQ(ReadText(m_layout.pidFile),
              c.stays ? "4242\n" : std::to_string(supervisor().state().pid) + "\n");
    supervisor().stopSync();
    if (c.stays) EXPECT_EQ(ReadText(m_layout.pidFile), "4242\n") << "not the app's to remove";
  }
}

TEST_F(SupervisorTest, PidFileOfAProcessThatIsGoneIsReplaced) {
  FakeProcessTable table;
  scenario("");
  testsupport::WriteFile(m_layout.pidFile, "+4242\n");
  makeSupervisor(&table).start(arguments());
  ASSERT_TRUE(waitRunning());
  EXPECT_EQ(ReadText(m_layout.pidFile), std::to_string(supervisor().state().pid) + "\n");
  EXPECT_THAT(m_log.lines(), IsEmpty());
}

// On Linux an orphan goes to the nearest subreaper (systemd --user, a session manager), not
// to pid 1. This test program becomes one; a fake daemon of this key whose parent (a shell)
// has ended then has this test program for its parent: no copy of the app, so an orphan.
TEST_F(SupervisorTest, OrphanReparentedToASubreaperIsFoundAndStopped) {
  std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  struct Case {
    const char* name;
    std::string appName;
    std::string walletSuffix;
    bool stopped;
    bool pidFileKept;
  };
  const Case cases[] = {
      {"orphan of this key", "velmo-korvex", "", true, false},
      {"daemon under a running app", self, "", false, true},
      {"orphan of another key", "velmo-korvex", "2", false, false},
  };
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  scenario("record rec\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_log = MemoryLog();
    BoundedRun shell = runBounded(
        ProcessSpec{"/bin/sh",
                    {"-c", "\"$0\" \"$@\" </dev/null >/dev/null 2>&1 & echo $!", m_layout.binary,
                     "-wallet=" + m_layout.wallet + c.walletSuffix, "-control=stdin"},
                    m_environment,
                    m_layout.nodeDir},
        10s, 100);
    ASSERT_TRUE(shell.started && !shell.timedOut && shell.status.code == 0);
    const pid_t orphan = std::stoi(shell.out);
    ASSERT_TRUE(waitUntil([&] {
      auto info = m_processes->lookup(orphan);
      return info && info->parent == ::getpid() && info->argv.size() == 3;
    }));
    testsupport::WriteFile(m_layout.pidFile, std::to_string(orphan) + "\n");

    makeSupervisor(nullptr, c.appName).start(arguments());
    ASSERT_TRUE(waitRunning());
    const pid_t fresh = supervisor().state().pid;
    if (c.stopped) {
      EXPECT_EQ(m_log.lines(),
                std::vector<std::string>{"velmo-korvex: terminating orphaned node daemon pid " +
                                         std::to_string(orphan)});
      int status = 0;
      EXPECT_EQ(::waitpid(orphan, &status, WNOHANG), orphan) << "it has ended";
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    } else {
      EXPECT_THAT(m_log.lines(), IsEmpty());
      EXPECT_TRUE(processRuns(orphan));
      ::kill(orphan, SIGKILL);
      ::waitpid(orphan, nullptr, 0);
    }
    EXPECT_EQ(ReadText(m_layout.pidFile),
              (c.pidFileKept ? std::to_string(orphan) : std::to_string(fresh)) + "\n");
    supervisor().stopSync();
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST_F(SupervisorTest, NodeLogIsStartedAfreshOnlyWhenLargerThan8MiB) {
  scenario("");
  for (off_t size : {off_t{8 * 1024 * 1024}, off_t{8 * 1024 * 1024 + 1}}) {
    SCOPED_TRACE(size);
    int fd = ::open(m_layout.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    makeSupervisor().start(arguments());
    ASSERT_TRUE(waitRunning());
    const bool kept = size == 8 * 1024 * 1024;
    const std::string banner = kBanner;
    EXPECT_EQ(std::filesystem::file_size(m_layout.log),
              kept ? size + banner.size() : banner.size());
    if (!kept) EXPECT_EQ(ReadText(m_layout.log), banner);
    supervisor().stopSync();
  }
}

// Where the daemon's standard output goes, as /proc names it.
std::string outputOf(pid_t pid) {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/1", ec).string();
}

// node.log is the app's own file in its own folder, handed to the daemon for its output: a
// FIFO there would stall the launch for good, and through a link the app and the daemon
// would write into another file (and the size check would look at that file). Whatever
// stands there, the daemon starts without blocking, its output is not redirected, no banner
// is written and what was there stays as it was.
TEST_F(SupervisorTest, NodeLogThatIsNoRegularFileOfTheAppIsNotOpened) {
  using testsupport::Planted;
  const std::string elsewhere = m_dir.File("elsewhere.log");
  struct Case {
    Planted kind;
    std::uintmax_t elsewhereSize;  // of the file a link leads to
  };
  const Case cases[] = {
      {Planted::kFifo, 0},
      {Planted::kFolder, 0},
      {Planted::kDanglingLink, 0},
      {Planted::kLinkToFile, 15},
      {Planted::kLinkToFile, 8 * 1024 * 1024 + 1},
      {Planted::kLinkToDevice, 0},
  };
  scenario("");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(testsupport::NameOf(c.kind)) +
                 (c.elsewhereSize > 0 ? " of " + std::to_string(c.elsewhereSize) + " bytes" : ""));
    testsupport::Unplant(m_layout.log);
    testsupport::Unplant(elsewhere);
    if (c.kind == Planted::kLinkToFile) {
      ASSERT_TRUE(testsupport::WriteFile(elsewhere, "someone else's\n"));
      std::filesystem::resize_file(elsewhere, c.elsewhereSize);
    }
    ASSERT_TRUE(testsupport::Plant(c.kind, m_layout.log, elsewhere));
    std::error_code noLink;
    const std::string target = std::filesystem::read_symlink(m_layout.log, noLink).string();
    const std::string log = testsupport::Describe(m_layout.log);
    const std::string other = testsupport::Describe(elsewhere);
    {
      testsupport::Watchdog dog([&] { testsupport::ReleaseFifo(m_layout.log); });
      makeSupervisor().start(arguments());
      ASSERT_TRUE(waitRunning());
      EXPECT_FALSE(dog.Fired()) << "the launch blocked on it";
    }
    const std::string output = outputOf(supervisor().state().pid);
    EXPECT_NE(output, m_layout.log);
    if (!target.empty()) EXPECT_NE(output, target);
    EXPECT_EQ(testsupport::Describe(m_layout.log), log);
    EXPECT_EQ(testsupport::Describe(elsewhere), other);
    supervisor().stopSync();
  }
}

// The test program's own standard output and error sent to a file for a while, as a
// terminal or the journal takes the app's.
class OutputCapture {
 public:
  explicit OutputCapture(const std::string& path) {
    std::fflush(nullptr);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    for (int i : {1, 2}) {
      m_saved[i - 1] = ::fcntl(i, F_DUPFD_CLOEXEC, 3);
      ::dup2(fd, i);
    }
    ::close(fd);
  }
  ~OutputCapture() {
    std::fflush(nullptr);
    for (int i : {1, 2}) {
      ::dup2(m_saved[i - 1], i);
      ::close(m_saved[i - 1]);
    }
  }
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

 private:
  int m_saved[2] = {-1, -1};
};

// Where node.log cannot be opened (a folder or a dangling link stands there), the daemon's
// output is not lost: it goes where the app's own output goes.
TEST_F(SupervisorTest, NodeLogThatCannotBeOpenedLeavesTheDaemonsOutputWithTheApps) {
  using testsupport::Planted;
  scenario("say from the node\n");
  const std::string captured = m_dir.File("app-output");
  for (const Planted kind : {Planted::kFolder, Planted::kDanglingLink}) {
    SCOPED_TRACE(testsupport::NameOf(kind));
    testsupport::Unplant(m_layout.log);
    ASSERT_TRUE(testsupport::Plant(kind, m_layout.log, m_dir.File("elsewhere.log")));
    bool said = false;
    {
      const OutputCapture capture(captured);
      makeSupervisor().start(arguments());
      said = waitRunning() &&
             waitUntil([&] { return ReadText(captured) == "from the node\nfrom the node\n"; });
      supervisor().stopSync();
    }
    EXPECT_TRUE(said) << "the app's output: \"" << ReadText(captured) << "\"";
  }
}

// The pid file is written by renaming a file of the app's own into place. A link there is
// not its record, and so names no daemon to stop; nothing else there blocks the read. Each
// is replaced by the new daemon's pid (a folder cannot be, and the app's log says why), and
// what a link led to is left.
TEST_F(SupervisorTest, PidFileThatIsNoRegularFileNamesNoDaemon) {
  using testsupport::Planted;
  const std::string elsewhere = m_dir.File("elsewhere.pid");
  FakeProcessTable table;
  table.add(ProcessInfo{4242, 1, {m_layout.binary, "-wallet=" + m_layout.wallet}, "", 1, false});
  scenario("");
  for (const Planted kind : testsupport::kEveryPlanted) {
    SCOPED_TRACE(testsupport::NameOf(kind));
    testsupport::Unplant(m_layout.pidFile);
    testsupport::Unplant(elsewhere);
    if (kind == Planted::kLinkToFile) ASSERT_TRUE(testsupport::WriteFile(elsewhere, "4242\n"));
    ASSERT_TRUE(testsupport::Plant(kind, m_layout.pidFile, elsewhere));
    const std::string before = testsupport::Describe(m_layout.pidFile);
    const std::string other = testsupport::Describe(elsewhere);
    const auto logBefore = static_cast<std::ptrdiff_t>(m_log.lines().size());
    {
      testsupport::Watchdog dog([&] { testsupport::ReleaseFifo(m_layout.pidFile); });
      makeSupervisor(&table).start(arguments());
      ASSERT_TRUE(waitRunning());
      EXPECT_FALSE(dog.Fired()) << "the launch blocked on it";
    }
    EXPECT_THAT(table.entry(4242)->signals, IsEmpty());
    const std::vector<std::string> logged(m_log.lines().begin() + logBefore, m_log.lines().end());
    if (kind == Planted::kFolder) {
      EXPECT_THAT(logged, ElementsAre("velmo-korvex: could not write the pid file " +
                                      m_layout.pidFile + ": Is a directory"));
    } else {
      EXPECT_THAT(logged, IsEmpty());
    }
    EXPECT_EQ(testsupport::Describe(m_layout.pidFile),
              kind == Planted::kFolder ? before
                                       : "file " + std::to_string(supervisor().state().pid) + "\n");
    EXPECT_EQ(testsupport::Describe(elsewhere), other);
    supervisor().stopSync();
  }
}

// A launch waits for its files from the event loop: the window answers meanwhile, nothing is
// started before the pid file was looked at, and a quit then starts nothing and waits no
// longer than its limit for the files. The quit of a running daemon whose pid file cannot be
// removed stops the daemon and goes on.
TEST_F(SupervisorTest, AFileSystemThatDoesNotAnswerHoldsNeitherTheLaunchNorTheQuit) {
  // A network home whose server has gone. The calls a quit leaves behind wait at it on the
  // worker's thread, after the test's end too.
  auto disk = std::make_shared<HeldGate>();
  m_fileGate = [disk] { disk->pass(); };
  m_periods.fileLimit = 200ms;
  scenario("record rec\n");
  for (bool running : {false, true}) {
    SCOPED_TRACE(running ? "at the quit of a running daemon" : "at a launch");
    if (running) disk->open();
    pid_t pid = 0;
    if (running) {
      makeSupervisor().start(arguments());
      ASSERT_TRUE(waitRunning());
      ASSERT_TRUE(waitUntil([&] { return records().size() == 1; }));
      pid = supervisor().state().pid;
      disk->close();
    } else {
      // Lets a launch that waits for the file system go on, to fail rather than hang.
      testsupport::Watchdog dog([&] { disk->open(); });
      makeSupervisor().start(arguments());
      // The event loop turns while the launch's first call waits.
      ASSERT_TRUE(waitUntil([&] { return disk->entered() >= 1; }));
      pump(50ms);
      EXPECT_NE(supervisor().state().kind, SupervisorState::Kind::running);
      EXPECT_FALSE(dog.Fired()) << "the launch waited for the file system";
    }
    const auto started = std::chrono::steady_clock::now();
    {
      testsupport::Watchdog dog([&] { disk->open(); });
      supervisor().stopSync();
      m_supervisor.reset();
      EXPECT_FALSE(dog.Fired()) << "the quit waited for the file system";
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, m_periods.stopLimit + 2s);
    if (running) {
      EXPECT_FALSE(processRuns(pid));
      EXPECT_EQ(ReadText(m_layout.pidFile), std::to_string(pid) + "\n")
          << "left for the next start's orphan check";
      std::filesystem::remove(m_layout.pidFile);
    }
    pump(50ms);
    EXPECT_EQ(records().size(), running ? 1u : 0u) << "started after the quit";
  }
  disk->open();
}

// node.log past its limit while the daemon writes: the check cuts it back to the banner, and
// the daemon's next output lands at the new end (its descriptor appends), leaving no hole.
TEST_F(SupervisorTest, NodeLogPastItsLimitWhileTheDaemonRunsIsCutBack) {
  constexpr std::uintmax_t kLimit = 8 * 1024 * 1024;
  scenario("spew 1048576 20\n");
  supervisor().start(arguments());
  ASSERT_TRUE(waitRunning());
  supervisor().checkLog();
  ASSERT_TRUE(waitUntil([&] { return !supervisor().busyWithFiles(); }));
  EXPECT_THAT(ReadText(m_layout.log), ::testing::StartsWith(kBanner)) << "not past it yet";
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::file_size(m_layout.log) > kLimit; }));
  supervisor().checkLog();
  ASSERT_TRUE(waitUntil([&] { return !supervisor().busyWithFiles(); }));
  // The daemon's output after the cut.
  const std::uintmax_t cut = std::filesystem::file_size(m_layout.log);
  EXPECT_LT(cut, kLimit);
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::file_size(m_layout.log) > cut; }));
  supervisor().stopSync();
  const std::string log = ReadText(m_layout.log);
  EXPECT_LT(log.size(), kLimit);
  EXPECT_EQ(log.find('\0'), std::string::npos) << "written at the old end, past a hole";
  const std::string trimmed = "\n──── Velmo Korvex log trimmed 2026-03-01T09:15:02Z ────\n";
  EXPECT_NE(log.find(trimmed), std::string::npos);
  EXPECT_EQ(log.find(kBanner), std::string::npos) << "the launch's banner went with the rest";
}

}  // namespace
}  // namespace vk::supervisortest
