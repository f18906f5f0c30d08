/*
 * Tests the stat parser and cmdline splitter on hand-written text, then the system table against a
 * fake daemon that each test spawns into a temporary folder after writing that folder's scenario.
 * The cases cover a live process whose program file was deleted, a zombie and then a reaped
 * process, signalling through a handle, and pids that name no process. A last test checks the fake
 * table's rules for which signals end a process and what it records.
 */
#include "desktop/platform/process_table.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "testsupport/fake_daemon/fake_daemon.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using testsupport::kFakeDaemon;

TEST(ParseProcStat, ReadsTheFieldsAfterTheLastParenthesis) {
  // 22 fields: pid (comm) state ppid and 17 more, the 22nd being the start time.
  const std::string tail = " 1 1 0 -1 4194560 100 0 0 0 3 1 0 0 20 0 1 0 987654 ";
  struct Case {
    std::string text;
    bool ok;
    pid_t pid;
    pid_t parent;
    std::uint64_t startTicks;
    bool zombie;
  };
  // In the second case the name "a) (b) Z 9" holds a ")" and a fake state; parsing from the last
  // ")" reads state R, so it is not a zombie.
  const Case cases[] = {
      {"4242 (velmo-desktop-n) S 17" + tail + "\n", true, 4242, 17, 987654, false},
      {"4242 (a) (b) Z 9) R 17" + tail, true, 4242, 17, 987654, false},
      {"4242 (x y) Z 3" + tail, true, 4242, 3, 987654, true},
      {"4242 () X 3" + tail, true, 4242, 3, 987654, true},
      {"4242 (sh) S" + tail, false, 0, 0, 0, false},      // a field short
      {"4242 sh S 17" + tail, false, 0, 0, 0, false},     // no parentheses
      {"4242 (sh) S x7" + tail, false, 0, 0, 0, false},   // parent not a number
      {"42x (sh) S 17" + tail, false, 0, 0, 0, false},    // pid not a number
      {"4242 (sh) SS 17" + tail, false, 0, 0, 0, false},  // state not one letter
      {"", false, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ProcessInfo info;
    ASSERT_EQ(parseProcStat(c.text, &info), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(info.pid, c.pid);
    EXPECT_EQ(info.parent, c.parent);
    EXPECT_EQ(info.startTicks, c.startTicks);
    EXPECT_EQ(info.zombie, c.zombie);
  }
}

TEST(SplitCmdline, GivesTheExactElements) {
  using V = std::vector<std::string>;
  const std::pair<std::string, V> cases[] = {
      {std::string("/bin/x\0-wallet=/a b\0", 20), V{"/bin/x", "-wallet=/a b"}},
      {std::string("a\0\0b\0", 5), V{"a", "", "b"}},
      {std::string("a\0b", 3), V{"a", "b"}},  // a rewritten, unterminated last element
      {std::string("", 0), V{}},
  };
  for (const auto& [bytes, want] : cases) EXPECT_EQ(splitCmdline(bytes), want);
}

// A process of the fake daemon this test starts and reaps itself, so it can also be looked at
// as a zombie.
class SpawnedProcess {
 public:
  // The child runs with an empty environment, in `folder`, with stdin on /dev/null; the test is
  // its parent, so it stays a zombie after exiting until reap.
  SpawnedProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::string& folder) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    char* envp[] = {nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    EXPECT_EQ(posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  // Kills and reaps, so no spawned process outlives a failed test.
  ~SpawnedProcess() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      reap();
    }
  }
  pid_t pid() const { return m_pid; }
  // Setting the pid to -1 makes a second reap, and the destructor, do nothing; after a reap the
  // pid may already belong to another process.
  void reap() {
    if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }

 private:
  pid_t m_pid = -1;
};

// Polls every 5 ms until done() holds or the limit passes (10 s by default); false means the
// condition never held in time.
template <typename F>
bool eventually(F done, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class ProcessTableTest : public ::testing::Test {
 protected:
  testsupport::TempDir m_dir;
  std::unique_ptr<ProcessTable> m_table = systemProcessTable();
};

TEST_F(ProcessTableTest, LooksUpALiveProcessExactly) {
  // A copy of the program that is deleted while it runs, as an update replaces the app.
  const std::string copy = m_dir.File("velmo-desktop-node");
  std::filesystem::copy_file(kFakeDaemon, copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  testsupport::writeScenario(m_dir.path(), "comm odd) (name\nrecord rec\n");
  SpawnedProcess process(copy, {"-wallet=/a b/wallet", "", "x"}, m_dir.path());
  ASSERT_TRUE(eventually([&] { return !testsupport::readRecords(m_dir.File("rec")).empty(); }));
  // Waits until lookup sees a nonzero start time before the program file is removed.
  ASSERT_TRUE(eventually([&] {
    auto info = m_table->lookup(process.pid());
    return info && info->startTicks > 0;
  }));
  // Removing the running copy makes the exe link end in " (deleted)", which lookup strips.
  std::filesystem::remove(copy);

  auto info = m_table->lookup(process.pid());
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->pid, process.pid());
  EXPECT_EQ(info->parent, ::getpid());
  // argv[0] is the path passed to posix_spawn, and the empty argument survives as its own element.
  EXPECT_EQ(info->argv, (std::vector<std::string>{copy, "-wallet=/a b/wallet", "", "x"}));
  EXPECT_EQ(info->executable,
            std::filesystem::canonical(m_dir.path()).string() + "/velmo-desktop-node");
  EXPECT_FALSE(info->zombie);

  auto handle = m_table->open(process.pid());
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->pid(), process.pid());
  EXPECT_TRUE(handle->alive());
  EXPECT_FALSE(handle->waitGone(20ms));
}

TEST_F(ProcessTableTest, AZombieCountsAsGoneAndAReapedProcessIsNotFound) {
  // The daemon exits but is not reaped, so it remains a zombie until process.reap().
  testsupport::writeScenario(m_dir.path(), "exit 0 0\n");
  SpawnedProcess process(kFakeDaemon, {}, m_dir.path());
  auto handle = m_table->open(process.pid());
  ASSERT_NE(handle, nullptr);
  // waitGone reports the zombie as gone even though /proc still lists it, as the next lookup
  // shows.
  ASSERT_TRUE(handle->waitGone(10s));
  EXPECT_FALSE(handle->alive());
  auto info = m_table->lookup(process.pid());
  ASSERT_TRUE(info.has_value());
  EXPECT_TRUE(info->zombie);

  const pid_t pid = process.pid();
  process.reap();
  EXPECT_FALSE(m_table->lookup(pid).has_value());
  EXPECT_EQ(m_table->open(pid), nullptr);
  // The pidfd still names the reaped process, so the signal fails instead of reaching any later
  // owner of the pid.
  EXPECT_FALSE(handle->signal(SIGTERM)) << "the handle never reaches a later process";
}

TEST_F(ProcessTableTest, HandleSignalsTheProcessItOpened) {
  testsupport::writeScenario(m_dir.path(), "");
  SpawnedProcess process(kFakeDaemon, {}, m_dir.path());
  auto handle = m_table->open(process.pid());
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(handle->signal(SIGTERM));
  // The process ends but stays unreaped until the SpawnedProcess destructor.
  EXPECT_TRUE(handle->waitGone(10s));
  EXPECT_FALSE(handle->alive());
}

TEST_F(ProcessTableTest, NoSuchProcess) {
  // 0 and -1 are refused by the non-positive check; 0x3fffffff lies above any pid the Linux kernel
  // hands out.
  for (pid_t pid : {0, -1, 0x3fffffff}) {
    EXPECT_FALSE(m_table->lookup(pid).has_value()) << pid;
    EXPECT_EQ(m_table->open(pid), nullptr) << pid;
  }
}

// Pid 10 ends on SIGTERM; pid 11 ignores it and needs SIGKILL; pid 12 was never added.
TEST(FakeProcessTable, EndsProcessesAsSignalledAndRecordsTheSignals) {
  FakeProcessTable table;
  table.add(ProcessInfo{10, 1, {"/x/velmo-desktop-node"}, "/x/velmo-desktop-node", 5, false});
  table.add(ProcessInfo{11, 1, {"/x/stubborn"}, "/x/stubborn", 6, false}, /*ignoreTerm=*/true);
  auto polite = table.open(10);
  auto stubborn = table.open(11);
  ASSERT_NE(polite, nullptr);
  ASSERT_NE(stubborn, nullptr);
  EXPECT_EQ(table.lookup(10)->argv.front(), "/x/velmo-desktop-node");

  EXPECT_TRUE(polite->signal(SIGTERM));
  EXPECT_FALSE(polite->alive());
  EXPECT_TRUE(polite->waitGone(0ms));
  EXPECT_FALSE(table.lookup(10).has_value());
  EXPECT_EQ(table.open(10), nullptr);

  EXPECT_TRUE(stubborn->signal(SIGTERM));
  EXPECT_TRUE(stubborn->alive());
  EXPECT_FALSE(stubborn->waitGone(0ms));
  EXPECT_TRUE(stubborn->signal(SIGKILL));
  EXPECT_FALSE(stubborn->alive());
  // entry() still finds 11 after it is gone, with both signals in the order they were sent.
  EXPECT_EQ(table.entry(11)->signals, (std::vector<int>{SIGTERM, SIGKILL}));
  EXPECT_EQ(table.open(12), nullptr);
}

}  // namespace
}  // namespace vk
