#include "desktop/platform/instance_registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "desktop/platform/process_table.h"
#include "desktop/platform/test_env.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using namespace std::chrono_literals;

constexpr const char* kId = "org.velmo.korvex.preview";

// Runs the event loop until `done` holds or `limit` passes.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

void writeFile(const std::string& path, const std::string& bytes, mode_t mode = 0600) {
  std::ofstream(path, std::ios::binary) << bytes;
  ::chmod(path.c_str(), mode);
}

std::string entryText(pid_t pid, std::uint64_t start, const std::string& root) {
  return nlohmann::json{{"pid", pid}, {"start", start}, {"root", root}}.dump();
}

ProcessInfo process(pid_t pid, std::uint64_t start, bool zombie = false) {
  ProcessInfo info;
  info.pid = pid;
  info.parent = 1;
  info.startTicks = start;
  info.zombie = zombie;
  return info;
}

// A copy of the app in this process, posing as pid `pid`.
std::unique_ptr<LocalInstanceRegistry> copyAt(const std::string& folder, ProcessTable& table,
                                              pid_t pid, std::uint64_t start,
                                              const std::string& root = "/srv/vk",
                                              const std::string& id = kId) {
  LocalInstanceRegistry::Options o;
  o.bundleId = id;
  o.root = root;
  o.folder = folder;
  o.self = Instance{pid, start, root};
  o.requestLimit = 2000ms;
  o.connectionLimit = 300ms;
  return std::make_unique<LocalInstanceRegistry>(std::move(o), table);
}

// How often each signal of a registry came.
struct Signals {
  int quit = 0;
  int activate = 0;
  int changed = 0;
};
std::unique_ptr<Signals> countSignals(InstanceRegistry& registry) {
  auto counts = std::make_unique<Signals>();
  Signals* c = counts.get();
  QObject::connect(&registry, &InstanceRegistry::quitRequested, [c] { ++c->quit; });
  QObject::connect(&registry, &InstanceRegistry::activateRequested, [c] { ++c->activate; });
  QObject::connect(&registry, &InstanceRegistry::entriesChanged, [c] { ++c->changed; });
  return counts;
}

// Runs `work` on a thread of its own while this thread serves the copies. A plain thread
// and an atomic flag, whose order ThreadSanitizer sees (it cannot see into Qt's own locks).
void whileServing(const std::function<void()>& work) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done.store(true);
  });
  EXPECT_TRUE(pumpUntil([&] { return done.load(); }));
  worker.join();
}

// Delivers a request from another thread, as another copy would.
bool deliver(const std::string& folder, pid_t pid, InstanceRequest request) {
  bool acknowledged = false;
  whileServing([&] { acknowledged = sendInstanceRequest(folder, pid, request, 3000ms); });
  return acknowledged;
}

// What a client without Qt gets back for `bytes`: the answer up to the end of the
// connection, or "(timeout)".
std::string rawExchange(const std::string& socketPath, const std::string& bytes) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "(no connection)";
  }
  if (!bytes.empty() && ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) {
    ::close(fd);
    return "(write failed)";
  }
  std::string answer;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 3000) <= 0) {
      answer = "(timeout)";
      break;
    }
    char buf[64];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

class InstanceRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(usableRegistryFolder(m_dir.File("reg")));
    m_folder = m_dir.File("reg");
  }
  std::string entry(pid_t pid, const std::string& id = kId) const {
    return m_folder + "/" + id + "." + std::to_string(pid) + ".json";
  }

  testsupport::TempDir m_dir;
  std::string m_folder;
  FakeProcessTable m_table;
};

TEST_F(InstanceRegistryTest, FolderMustBeThisUsersAndClosedToOthers) {
  // A umask that takes the owner's own bits.
  const mode_t oldMask = ::umask(0700);
  const std::string fresh = m_dir.File("fresh");
  EXPECT_EQ(usableRegistryFolder(fresh), fresh);
  EXPECT_EQ(modeOf(fresh), 0700u) << "a new folder is 0700 whatever the umask";
  ::umask(oldMask);

  const std::string wide = m_dir.File("wide");
  ASSERT_EQ(::mkdir(wide.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(wide.c_str(), 0755), 0);
  EXPECT_EQ(usableRegistryFolder(wide), std::nullopt) << "readable by others";
  ASSERT_EQ(::chmod(wide.c_str(), 0710), 0);
  EXPECT_EQ(usableRegistryFolder(wide), std::nullopt) << "open to the group";
  ASSERT_EQ(::chmod(wide.c_str(), 0500), 0);
  EXPECT_EQ(usableRegistryFolder(wide), wide) << "narrower than 0700 is fine";

  const std::string link = m_dir.File("link");
  ASSERT_EQ(::symlink(m_folder.c_str(), link.c_str()), 0);
  EXPECT_EQ(usableRegistryFolder(link), std::nullopt) << "a symbolic link";
  const std::string file = m_dir.File("file");
  writeFile(file, "x");
  EXPECT_EQ(usableRegistryFolder(file), std::nullopt) << "a file";
  EXPECT_EQ(usableRegistryFolder("relative/reg"), std::nullopt);
  EXPECT_EQ(usableRegistryFolder(m_dir.File("missing/reg")), std::nullopt) << "no parent";

  if (::geteuid() == 0) {
    const std::string foreign = m_dir.File("foreign");
    ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_EQ(usableRegistryFolder(foreign), std::nullopt) << "another user's folder";
  }
}

TEST_F(InstanceRegistryTest, FolderIsTheRuntimeFolderElseOneUnderTheDataRoot) {
  const std::string runtime = m_dir.File("runtime");
  const std::string data = m_dir.File("data");
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  ScopedEnv dataHome("XDG_DATA_HOME", data);
  const std::string fallback = data + "/velmo-korvex/instances";
  {
    ScopedEnv env("XDG_RUNTIME_DIR", runtime + "/");
    EXPECT_EQ(registryFolder(), runtime + "/velmo-korvex");
    EXPECT_EQ(modeOf(runtime + "/velmo-korvex"), 0700u);
  }
  {
    ASSERT_EQ(::chmod((runtime + "/velmo-korvex").c_str(), 0777), 0);
    ScopedEnv env("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(registryFolder(), fallback) << "a runtime folder open to others is not used";
    EXPECT_EQ(modeOf(data + "/velmo-korvex"), 0700u);
  }
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("relative/run"),
        std::optional<std::string>(m_dir.File("no-such-runtime"))}) {
    ScopedEnv env("XDG_RUNTIME_DIR", value);
    EXPECT_EQ(registryFolder(), fallback) << value.value_or("(unset)");
  }
  {
    ScopedEnv env("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv relativeData("XDG_DATA_HOME", "relative");
    ScopedEnv home("HOME", m_dir.File("home"));
    ASSERT_EQ(::mkdir(m_dir.File("home").c_str(), 0700), 0);
    EXPECT_EQ(registryFolder(), m_dir.File("home") + "/.local/share/velmo-korvex/instances");
  }
}

TEST(ValidBundleIdentifier, AdmitsOnlyNamesThatStayInTheFolder) {
  for (const char* id : {"org.velmo.korvex", "org.velmo.korvex.preview", "a", "A-1.b"}) {
    EXPECT_TRUE(validBundleIdentifier(id)) << id;
  }
  for (const std::string& id : std::vector<std::string>{"", ".hidden", "..", "a/b", "../x", "a b",
                                                        "a\nb", "ä.b", std::string(129, 'a')}) {
    EXPECT_FALSE(validBundleIdentifier(id)) << id;
  }
}

TEST_F(InstanceRegistryTest, AnnouncedEntriesAreReadBackAndWithdrawn) {
  m_table.add(process(1001, 500));
  m_table.add(process(1002, 600));
  auto a = copyAt(m_folder, m_table, 1001, 500, "/opt/velmo-korvex");
  auto b = copyAt(m_folder, m_table, 1002, 600, "/home/ada/vk");
  ASSERT_TRUE(a->available());
  a->announce();
  EXPECT_EQ(modeOf(entry(1001)), 0600u);
  EXPECT_EQ(b->running(),
            (std::vector<Instance>{{1001, 500, "/opt/velmo-korvex"}, {1002, 600, "/home/ada/vk"}}))
      << "the other copy and this one, by pid";
  b->announce();
  EXPECT_EQ(a->running().size(), 2u);

  // A copy of the other tier is no copy of this one.
  m_table.add(process(1003, 700));
  auto other = copyAt(m_folder, m_table, 1003, 700, "/srv/vk", "org.velmo.korvex");
  other->announce();
  EXPECT_EQ(a->running().size(), 2u);

  a->withdraw();
  EXPECT_FALSE(exists(entry(1001)));
  EXPECT_EQ(b->running(), (std::vector<Instance>{{1002, 600, "/home/ada/vk"}}));
  b.reset();
  EXPECT_FALSE(exists(entry(1002))) << "going away withdraws";
}

TEST_F(InstanceRegistryTest, EntriesThatAreNoRunningCopyAreIgnored) {
  m_table.add(process(1001, 500));
  m_table.add(process(2001, 70));
  m_table.add(process(2002, 80, /*zombie=*/true));
  m_table.add(process(2003, 90));
  auto me = copyAt(m_folder, m_table, 1001, 500);
  const struct {
    const char* what;
    pid_t pid;
    std::string bytes;
    bool removed;
  } cases[] = {
      {"the process has gone", 2000, entryText(2000, 60, "/a"), true},
      {"the pid belongs to a later process", 2001, entryText(2001, 69, "/a"), true},
      {"the process has ended and waits for its parent", 2002, entryText(2002, 80, "/a"), true},
      {"larger than any entry", 2003,
       nlohmann::json{{"pid", 2003}, {"start", 90}, {"root", std::string(9000, 'x')}}.dump(),
       false},
      {"not JSON", 2003, "{\"pid\": 2003,", false},
      {"another pid inside than in its name", 2003, entryText(2004, 90, "/a"), false},
      {"a root that is not text", 2003, R"({"pid": 2003, "start": 90, "root": 7})", false},
      {"a start that is not a count", 2003, R"({"pid": 2003, "start": -1, "root": "/a"})", false},
  };
  for (const auto& c : cases) {
    writeFile(entry(c.pid), c.bytes);
    EXPECT_EQ(me->running().size(), 1u) << c.what;
    EXPECT_EQ(exists(entry(c.pid)), !c.removed) << c.what;
    ::unlink(entry(c.pid).c_str());
  }

  // Files that only look like entries.
  const std::string target = m_dir.File("elsewhere.json");
  writeFile(target, entryText(2003, 90, "/a"));
  ASSERT_EQ(::symlink(target.c_str(), entry(2003).c_str()), 0);
  writeFile(entry(2003) + ".tmp-abc123", entryText(2003, 90, "/a"));
  writeFile(m_folder + "/" + kId + ".02003.json", entryText(2003, 90, "/a"));
  writeFile(m_folder + "/" + kId + ".-3.json", entryText(-3, 90, "/a"));
  EXPECT_EQ(me->running().size(), 1u);

  // Without a start time the copy counts, its launch unknown.
  ::unlink(entry(2003).c_str());
  writeFile(entry(2003), R"({"pid": 2003, "root": "/a"})");
  EXPECT_EQ(me->running().back(), (Instance{2003, std::nullopt, "/a"}));
}

TEST_F(InstanceRegistryTest, ReadsABoundedNumberOfEntries) {
  m_table.add(process(1001, 500));
  auto me = copyAt(m_folder, m_table, 1001, 500);
  for (pid_t pid = 3000; pid < 3200; ++pid) {
    m_table.add(process(pid, 10));
    writeFile(entry(pid), entryText(pid, 10, "/a"));
  }
  const auto copies = me->running();
  EXPECT_GE(copies.size(), 2u);
  EXPECT_LE(copies.size(), 65u);
}

TEST_F(InstanceRegistryTest, WithoutAFolderOrAUsableIdentifierNothingIsSeen) {
  m_table.add(process(1001, 500));
  LocalInstanceRegistry::Options noFolder;
  noFolder.bundleId = kId;
  noFolder.self = Instance{1001, 500, "/a"};
  LocalInstanceRegistry a(noFolder, m_table);
  EXPECT_FALSE(a.available());
  EXPECT_TRUE(a.running().empty());

  auto b = copyAt(m_folder, m_table, 1001, 500, "/a", "../escape");
  EXPECT_FALSE(b->available());
  b->announce();
  EXPECT_FALSE(b->listen());
  EXPECT_FALSE(exists(m_dir.File("escape.1001.json")));
}

TEST_F(InstanceRegistryTest, ThisProcessIsItselfWithItsRealStartTime) {
  auto table = systemProcessTable();
  LocalInstanceRegistry::Options o;
  o.bundleId = kId;
  o.root = "/srv/vk";
  o.folder = m_folder;
  LocalInstanceRegistry me(o, *table);
  const auto info = table->lookup(::getpid());
  ASSERT_TRUE(info);
  EXPECT_EQ(me.self(), (Instance{::getpid(), info->startTicks, "/srv/vk"}));
  EXPECT_TRUE(me.isRunning(me.self()));
  EXPECT_FALSE(me.isRunning(Instance{::getpid(), info->startTicks + 1, "/srv/vk"}));
  EXPECT_TRUE(me.isRunning(Instance{::getpid(), std::nullopt, "/srv/vk"}));
}

TEST_F(InstanceRegistryTest, RequestsReachTheCopyTheyAreFor) {
  m_table.add(process(1001, 500));
  m_table.add(process(1002, 600));
  auto a = copyAt(m_folder, m_table, 1001, 500);
  auto b = copyAt(m_folder, m_table, 1002, 600);
  ASSERT_TRUE(a->listen());
  ASSERT_TRUE(b->listen());
  const auto aSignals = countSignals(*a);
  const auto bSignals = countSignals(*b);

  EXPECT_TRUE(deliver(m_folder, 1001, InstanceRequest::quit));
  ASSERT_TRUE(pumpUntil([&] { return aSignals->quit == 1; }));
  EXPECT_TRUE(deliver(m_folder, 1002, InstanceRequest::activate));
  ASSERT_TRUE(pumpUntil([&] { return bSignals->activate == 1; }));
  pumpUntil([] { return false; }, 50ms);
  EXPECT_EQ(aSignals->activate, 0);
  EXPECT_EQ(bSignals->quit, 0);

  // Nobody listens for this pid: refused at once, not after the time-out.
  QElapsedTimer timer;
  timer.start();
  EXPECT_FALSE(sendInstanceRequest(m_folder, 1999, InstanceRequest::quit, 3000ms));
  EXPECT_LT(timer.elapsed(), 1000);

  // A socket left by an ended process of the same pid does not stop a new copy listening.
  b.reset();
  auto again = copyAt(m_folder, m_table, 1002, 600);
  writeFile(again->socketPath(), "");
  EXPECT_TRUE(again->listen());
  again->withdraw();
  EXPECT_FALSE(exists(again->socketPath()));
}

TEST_F(InstanceRegistryTest, WhatIsNotARequestIsDropped) {
  m_table.add(process(1001, 500));
  auto a = copyAt(m_folder, m_table, 1001, 500);
  ASSERT_TRUE(a->listen());
  const auto counts = countSignals(*a);
  const struct {
    const char* what;
    std::string bytes;
    bool acknowledged;
  } cases[] = {
      {"quit", "quit\n", true},
      {"an unknown word", "reboot\n", false},
      {"a word with more after it", "quit now\n", false},
      {"no newline, then silence past the limit", "quit", false},
      {"nothing at all", "", false},
      {"a flood", std::string(100000, 'q'), false},
  };
  for (const auto& c : cases) {
    std::string answer;
    whileServing([&, path = a->socketPath()] { answer = rawExchange(path, c.bytes); });
    EXPECT_EQ(answer == "ok\n", c.acknowledged) << c.what << ": " << answer;
    // Each connection ends: by the copy's answer, its refusal or its time limit.
    EXPECT_NE(answer, "(timeout)") << c.what;
  }
  pumpUntil([] { return false; }, 50ms);
  EXPECT_EQ(counts->quit, 1);
  EXPECT_EQ(counts->activate, 0);
}

TEST_F(InstanceRegistryTest, ARequestFromAnotherUserHasNoEffect) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  m_table.add(process(1001, 500));
  auto a = copyAt(m_folder, m_table, 1001, 500);
  ASSERT_TRUE(a->listen());
  const auto counts = countSignals(*a);
  // Only the peer's credentials keep the other user out here: the way to the socket is
  // opened up for the test.
  for (const std::string& path : {m_dir.path(), m_folder}) ::chmod(path.c_str(), 0711);
  ::chmod(a->socketPath().c_str(), 0666);

  const struct {
    const char* what;
    uid_t uid;
    int quits;
  } cases[] = {
      {"another user", 65534, 0},
      {"the same user", 0, 1},
  };
  for (const auto& c : cases) {
    const std::string path = a->socketPath();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.uid != 0 && (::setgid(c.uid) != 0 || ::setuid(c.uid) != 0)) ::_exit(3);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(4);
      if (::write(fd, "quit\n", 5) != 5) ::_exit(5);
      char buf[8] = {};
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 3000) <= 0) ::_exit(6);
      ::_exit(::read(fd, buf, sizeof buf) == 3 && std::memcmp(buf, "ok\n", 3) == 0 ? 0 : 1);
    }
    int status = -1;
    ASSERT_TRUE(pumpUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    EXPECT_EQ(WEXITSTATUS(status), c.quits == 1 ? 0 : 1) << c.what;
    pumpUntil([&] { return counts->quit == c.quits; }, 200ms);
    pumpUntil([] { return false; }, 50ms);
    EXPECT_EQ(counts->quit, c.quits) << c.what;
  }
}

TEST_F(InstanceRegistryTest, WatchingSeesCopiesComeAndGo) {
  m_table.add(process(1001, 500));
  m_table.add(process(1002, 600));
  auto a = copyAt(m_folder, m_table, 1001, 500);
  a->watch();
  const auto counts = countSignals(*a);
  auto b = copyAt(m_folder, m_table, 1002, 600);
  b->announce();
  ASSERT_TRUE(pumpUntil([&] { return counts->changed > 0; }));
  EXPECT_EQ(a->running().size(), 2u);
  counts->changed = 0;
  b.reset();
  ASSERT_TRUE(pumpUntil([&] { return counts->changed > 0; }));
  EXPECT_EQ(a->running().size(), 1u);
}

}  // namespace
}  // namespace vk
