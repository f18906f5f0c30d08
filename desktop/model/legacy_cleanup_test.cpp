/*
 * Tests LegacyCleanup on fake process tables and on real child processes. detect is checked in one
 * fresh folder per case for what counts as a leftover and when owner.json yields an address.
 * stopLegacyDaemon is checked for how the pid file's text is read, which names may be stopped, the
 * SIGTERM-then-SIGKILL rounds, and that its handle is opened before its single lookup, so a reused
 * pid is never signalled.
 */
#include "desktop/model/legacy_cleanup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "desktop/platform/process_table.h"
#include "desktop/platform/system_log.h"
#include "testsupport/child_process.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The pid the fake daemon holds; the cases "4243" and "4242x" name something close to it that must
// not be stopped.
constexpr pid_t kPid = 4242;
// detect must hand this back exactly as owner.json holds it under owner_wallet.
const std::string kWallet = "0xAbCdEf0123456789abcdef0123456789ABCDEF01";

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// A process table entry with parent 1; an empty `executable` leaves argv as the only place a name
// can come from.
ProcessInfo process(pid_t pid, std::string executable, std::vector<std::string> argv = {}) {
  ProcessInfo info;
  info.pid = pid;
  info.parent = 1;
  info.executable = std::move(executable);
  info.argv = std::move(argv);
  return info;
}

class LegacyCleanupTest : public ::testing::Test {
 protected:
  std::string node() const { return m_dir.path(); }
  std::string pidFile() const { return m_dir.File("velmo-storage.pid"); }
  void writePid(const std::string& text) { ASSERT_TRUE(WriteFile(pidFile(), text)); }

  testsupport::TempDir m_dir;
  MemoryLog m_log;
};

TEST_F(LegacyCleanupTest, DetectFindsAnyLeftoverAndAWellFormedOwnerAddress) {
  FakeProcessTable table;
  LegacyCleanup cleanup(table, m_log);
  const std::string address = R"({"owner_wallet":")" + kWallet + R"("})";
  // `found` is what detect should return: whether anything of the earlier install is there, and
  // the owner address when a well-formed one was read.
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
    LegacyInstall found;
  } cases[] = {
      {"an empty node folder", [](const std::string&) {}, {false, std::nullopt}},
      {"only an empty discovery folder",
       [](const std::string& d) { std::filesystem::create_directory(d + "/discovery"); },
       {true, std::nullopt}},
      {"a data folder",
       [](const std::string& d) { std::filesystem::create_directory(d + "/data"); },
       {true, std::nullopt}},
      {"status.json",
       [](const std::string& d) { WriteFile(d + "/status.json", "{}"); },
       {true, std::nullopt}},
      {"the pid file",
       [](const std::string& d) { WriteFile(d + "/velmo-storage.pid", "7"); },
       {true, std::nullopt}},
      {"owner.json with an address",
       [&](const std::string& d) { WriteFile(d + "/owner.json", address); },
       {true, kWallet}},
      {"owner.json without a usable address",
       [](const std::string& d) { WriteFile(d + "/owner.json", R"({"owner_wallet":7})"); },
       {true, std::nullopt}},
      {"owner.json that is a folder",
       [](const std::string& d) { std::filesystem::create_directory(d + "/owner.json"); },
       {true, std::nullopt}},
      // A file far larger than an owner record is not read at all.
      {"owner.json beyond its cap",
       [&](const std::string& d) {
         // Trailing spaces keep the JSON well formed, so only the extra 100 KiB (102,400 bytes)
         // leaves the address unread.
         WriteFile(d + "/owner.json", address + std::string(100 * 1024, ' '));
       },
       {true, std::nullopt}},
      {"only the app's own files",
       [](const std::string& d) {
         // The v2 folder and the wallet file are not leftovers, and status.json counts only at the
         // top of the node folder, not one level down.
         std::filesystem::create_directory(d + "/v2");
         WriteFile(d + "/wallet", "k");
         WriteFile(d + "/v2/status.json", "{}");
       },
       {false, std::nullopt}},
      {"a dangling link named data",
       [](const std::string& d) { std::filesystem::create_symlink(d + "/gone", d + "/data"); },
       {false, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    c.make(dir.path());
    EXPECT_EQ(cleanup.detect(dir.path()), c.found);
  }
}

TEST_F(LegacyCleanupTest, ThePidFileDecidesWhatIsStopped) {
  // Surrounding spaces, a trailing newline and a leading plus are accepted; 0, 1, negatives,
  // letters, blank text, a trailing non-digit and a pid with no process are not.
  const struct {
    const char* text;
    bool stops;
  } cases[] = {
      {"4242", true}, {"4242\n", true}, {" +4242 \n", true}, {"0", false},
      {"1", false},   {"-5", false},    {"abc", false},      {"", false},
      {" \n", false}, {"4243", false},  {"4242x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh table and log per case, so signals and log lines never carry over; the shared pid
    // file is rewritten by writePid each time.
    FakeProcessTable table;
    table.add(process(kPid, "/usr/local/bin/velmo-storage"));
    // Whatever the text names, a process of that pid is there too (pid 1, the app itself…).
    for (pid_t other : {0, 1, -5}) table.add(process(other, "/usr/local/bin/velmo-storage"));
    writePid(c.text);
    MemoryLog log;
    LegacyCleanup cleanup(table, log);
    const auto stopped = cleanup.stopLegacyDaemon(node());
    if (c.stops) {
      EXPECT_EQ(stopped, kPid);
      // Only SIGTERM: the fake process ends on it unless added with ignoreTerm, so the rounds
      // never reach SIGKILL.
      EXPECT_THAT(table.entry(kPid)->signals, ElementsAre(SIGTERM));
      EXPECT_FALSE(exists(pidFile()));
      EXPECT_THAT(log.lines(), ElementsAre("velmo-korvex: stopping the legacy velmo-storage "
                                           "daemon (pid 4242) left by an earlier app"));
    } else {
      EXPECT_EQ(stopped, std::nullopt);
      // A refused text signals none of the four entries, not even those at 0, 1 and -5 that carry
      // the daemon's name.
      for (pid_t pid : {kPid, 0, 1, -5}) EXPECT_TRUE(table.entry(pid)->signals.empty()) << pid;
      EXPECT_TRUE(exists(pidFile()));
      EXPECT_TRUE(log.lines().empty());
    }
  }
  std::filesystem::remove(pidFile());
  FakeProcessTable table;
  EXPECT_EQ(LegacyCleanup(table, m_log).stopLegacyDaemon(node()), std::nullopt);
}

TEST_F(LegacyCleanupTest, OnlyTheEarlierDaemonByNameIsStopped) {
  // The executable's last path part must match whole, and argv's first item is used only when
  // there is no executable, so python3 with velmo-storage as its argument is refused.
  const struct {
    const char* what;
    ProcessInfo info;
    bool stops;
  } cases[] = {
      {"a path ending in the name", process(kPid, "/opt/old/velmo-storage"), true},
      {"the bare name in argv", process(kPid, "", {"velmo-storage", "--serve"}), true},
      {"a longer name", process(kPid, "/opt/old/velmo-storagex"), false},
      {"another program", process(kPid, "/usr/bin/python3", {"velmo-storage"}), false},
      {"no name at all", process(kPid, "", {}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeProcessTable table;
    table.add(c.info);
    writePid("4242\n");
    EXPECT_EQ(LegacyCleanup(table, m_log).stopLegacyDaemon(node()),
              c.stops ? std::optional<std::int32_t>(kPid) : std::nullopt);
    // The signal and the pid file's removal go together: both happen exactly when the daemon is
    // stopped.
    EXPECT_EQ(table.entry(kPid)->signals.empty(), !c.stops);
    EXPECT_EQ(exists(pidFile()), !c.stops);
  }
  // A zombie has ended: nothing is signalled and its pid file stays.
  FakeProcessTable table;
  ProcessInfo zombie = process(kPid, "/opt/old/velmo-storage");
  zombie.zombie = true;
  table.add(zombie);
  writePid("4242");
  EXPECT_EQ(LegacyCleanup(table, m_log).stopLegacyDaemon(node()), std::nullopt);
  EXPECT_TRUE(table.entry(kPid)->signals.empty());
  EXPECT_TRUE(exists(pidFile()));
}

TEST_F(LegacyCleanupTest, ADaemonThatIgnoresTermIsKilledAfterTheRounds) {
  FakeProcessTable table;
  table.add(process(kPid, "/opt/old/velmo-storage"), /*ignoreTerm=*/true);
  writePid("4242");
  // Three rounds of 1 ms: SIGKILL follows after about 3 ms instead of the default 50 × 100 ms = 5
  // s, and the pid is still reported as stopped.
  EXPECT_EQ(LegacyCleanup(table, m_log, {3, 1ms}).stopLegacyDaemon(node()), kPid);
  EXPECT_THAT(table.entry(kPid)->signals, ElementsAre(SIGTERM, SIGKILL));
  EXPECT_FALSE(exists(pidFile()));
}

// A table in which the daemon ends right after it was looked at and its pid goes to another
// program: a stop that looked the pid up again, or opened its handle after the check, would
// signal that program.
class ReusedPidTable final : public ProcessTable {
 public:
  // The first lookup of kPid reports the daemon and at once marks the pid reused; every later
  // lookup reports another program under that pid.
  std::optional<ProcessInfo> lookup(pid_t pid) const override {
    if (pid != kPid) return std::nullopt;
    ++lookups;
    if (reused) return process(kPid, "/usr/bin/innocent");
    reused = true;
    return process(kPid, "/opt/old/velmo-storage");
  }
  // A handle opened before that first lookup is bound to the daemon, one opened after it to the
  // other program.
  std::unique_ptr<ProcessHandle> open(pid_t pid) override {
    if (pid != kPid) return nullptr;
    ++opens;
    return std::make_unique<Handle>(*this, reused ? &innocent : &daemon);
  }

  struct Process {
    std::vector<int> signals;
  };
  mutable bool reused = false;
  mutable int lookups = 0;
  int opens = 0;
  Process daemon;
  Process innocent;

 private:
  class Handle final : public ProcessHandle {
   public:
    Handle(ReusedPidTable& table, Process* process) : m_table(table), m_process(process) {}
    pid_t pid() const override { return kPid; }
    // The other program lives throughout; the daemon lives only until the first lookup, so a
    // handle to it kept across the check finds it gone.
    bool alive() override { return m_process == &m_table.innocent || !m_table.reused; }
    // A dead process takes no signal; a live one records each signal it gets, in order.
    bool signal(int sig) override {
      if (!alive()) return false;
      m_process->signals.push_back(sig);
      return true;
    }
    bool waitGone(std::chrono::milliseconds) override { return !alive(); }

   private:
    ReusedPidTable& m_table;
    Process* m_process;
  };
};

TEST_F(LegacyCleanupTest, AReusedPidIsNeverSignalled) {
  ReusedPidTable table;
  writePid("4242");
  // Open gives the daemon's handle, the one lookup reports velmo-storage and marks the pid reused,
  // the handle then finds the daemon gone, so nothing is signalled and none comes back.
  EXPECT_EQ(LegacyCleanup(table, m_log, {3, 1ms}).stopLegacyDaemon(node()), std::nullopt);
  // One open and one lookup pin that order: opening after the lookup, or looking up twice, would
  // meet the other program.
  EXPECT_EQ(table.opens, 1);
  EXPECT_EQ(table.lookups, 1);
  EXPECT_TRUE(table.innocent.signals.empty());
  EXPECT_TRUE(table.daemon.signals.empty());
}

// Real processes: a copy of sleep under the earlier daemon's name (or a name close to it).
class LegacyCleanupProcessTest : public LegacyCleanupTest {
 protected:
  std::string program(const std::string& name) {
    const std::string path = m_dir.File(name);
    // The copy is then made executable with mode 0755; copy_file throws when that name already
    // exists, so each test makes each name once.
    std::filesystem::copy_file("/bin/sleep", path);
    ::chmod(path.c_str(), 0755);
    return path;
  }
  // Starts it and waits until the process runs that executable.
  std::unique_ptr<testsupport::ChildProcess> start(const std::string& path, bool ignoreTerm) {
    testsupport::ChildOptions options;
    if (ignoreTerm) {
      // An ignored signal stays ignored across exec.
      options.program = "/bin/sh";
      // The path becomes the script's $0, so the exec replaces the shell with the copy, sleeping
      // 30 seconds.
      options.args = {"-c", "trap '' TERM; exec \"$0\" 30", path};
    } else {
      options.program = path;
      options.args = {"30"};
    }
    options.stdin_mode = testsupport::StreamMode::kNull;
    auto child = testsupport::ChildProcess::Start(options);
    EXPECT_TRUE(child.ok());
    if (!child.ok()) return nullptr;
    auto started = std::move(child).value();
    const std::string exe = "/proc/" + std::to_string(started->pid()) + "/exe";
    // Up to 500 polls of 2 ms, about 1 s, until /proc shows the copy running; with the shell in
    // front, the process first runs /bin/sh.
    for (int i = 0; i < 500 && std::filesystem::read_symlink(exe).string() != path; ++i) {
      std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(std::filesystem::read_symlink(exe).string(), path);
    // Written only after the exec, so the stop never sees the shell's name under this pid.
    writePid(std::to_string(started->pid()) + "\n");
    return started;
  }

  std::unique_ptr<ProcessTable> m_table = systemProcessTable();
};

TEST_F(LegacyCleanupProcessTest, TheEarlierDaemonIsStopped) {
  auto daemon = start(program("velmo-storage"), false);
  ASSERT_TRUE(daemon);
  EXPECT_EQ(LegacyCleanup(*m_table, m_log).stopLegacyDaemon(node()), daemon->pid());
  const auto status = daemon->Wait(5s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->KilledBy(SIGTERM)) << status->ToString();
  EXPECT_FALSE(exists(pidFile()));
}

TEST_F(LegacyCleanupProcessTest, AProgramWithALongerNameIsLeftAlone) {
  auto other = start(program("velmo-storagex"), false);
  ASSERT_TRUE(other);
  EXPECT_EQ(LegacyCleanup(*m_table, m_log).stopLegacyDaemon(node()), std::nullopt);
  // No exit status yet: the child still runs.
  EXPECT_FALSE(other->Poll());
  EXPECT_TRUE(exists(pidFile()));
  EXPECT_TRUE(m_log.lines().empty());
}

TEST_F(LegacyCleanupProcessTest, ADaemonThatIgnoresTermIsKilledAtTheLimit) {
  auto daemon = start(program("velmo-storage"), true);
  ASSERT_TRUE(daemon);
  const auto begin = std::chrono::steady_clock::now();
  // Five rounds of 20 ms, so at least 100 ms pass before SIGKILL, which the next line checks.
  EXPECT_EQ(LegacyCleanup(*m_table, m_log, {5, 20ms}).stopLegacyDaemon(node()), daemon->pid());
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 100ms);
  const auto status = daemon->Wait(5s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->KilledBy(SIGKILL)) << status->ToString();
  EXPECT_FALSE(exists(pidFile()));
}

}  // namespace
}  // namespace vk
