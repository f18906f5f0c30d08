#include "desktop/platform/instance_registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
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
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "desktop/platform/process_table.h"
#include "desktop/platform/test_env.h"
#include "testsupport/local_socket.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using namespace std::chrono_literals;

constexpr const char* kId = "org.velmo.korvex.preview";

}  // namespace

void PrintTo(Delivery d, std::ostream* os) {
  *os << (d == Delivery::acknowledged ? "acknowledged"
          : d == Delivery::unanswered ? "unanswered"
                                      : "unreachable");
}

namespace {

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

// The signals of a registry as they came.
struct Signals {
  int quit = 0;
  int activate = 0;
  std::vector<Instance> from;
};
std::unique_ptr<Signals> countSignals(InstanceRegistry& registry) {
  auto counts = std::make_unique<Signals>();
  Signals* c = counts.get();
  QObject::connect(&registry, &InstanceRegistry::quitRequested, [c] { ++c->quit; });
  QObject::connect(&registry, &InstanceRegistry::activateRequested, [c] { ++c->activate; });
  QObject::connect(&registry, &InstanceRegistry::requestReceived,
                   [c](const Instance& from) { c->from.push_back(from); });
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
  EXPECT_TRUE(pumpUntil([&] { return done.load(); }, 30s));
  worker.join();
}

// Delivers a request from another thread, as another copy would.
Delivery deliver(const std::string& socketPath, InstanceRequest request) {
  Delivery delivery = Delivery::unreachable;
  whileServing([&] { delivery = sendInstanceRequest(socketPath, request, 3000ms); });
  return delivery;
}

// What can stand at a file's name instead of the file.
enum class Squatter { fifo, folder, link };
const char* nameOf(Squatter s) {
  return s == Squatter::fifo ? "a FIFO" : s == Squatter::folder ? "a folder" : "a link";
}
void squat(const std::string& path, Squatter s, const std::string& linkTarget) {
  switch (s) {
    case Squatter::fifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
      break;
    case Squatter::folder:
      ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
      break;
    case Squatter::link:
      ASSERT_EQ(::symlink(linkTarget.c_str(), path.c_str()), 0) << path;
      break;
  }
}

void removeAll(const std::string& path) { std::filesystem::remove_all(path); }

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class InstanceRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(usableRegistryFolder(m_dir.File("reg")));
    m_folder = m_dir.File("reg");
  }
  std::string at(const std::string& name) const { return m_folder + "/" + name; }
  // The entry name of earlier versions, one per copy.
  std::string oldEntry(pid_t pid, const std::string& id = kId) const {
    return at(id + "." + std::to_string(pid) + ".json");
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

TEST_F(InstanceRegistryTest, TheLockHasOneHolderWhoseEntryTheOthersRead) {
  m_table.add(process(1001, 500));
  m_table.add(process(1002, 600));
  m_table.add(process(1003, 700));
  auto a = copyAt(m_folder, m_table, 1001, 500, "/opt/velmo-korvex");
  auto b = copyAt(m_folder, m_table, 1002, 600, "/home/ada/vk");
  ASSERT_TRUE(a->available());
  EXPECT_EQ(b->owner(), std::nullopt) << "nobody holds the lock yet";
  ASSERT_TRUE(a->claim());
  EXPECT_TRUE(a->claim()) << "held, not taken twice";
  EXPECT_FALSE(b->claim());
  EXPECT_EQ(b->owner(), (Instance{1001, 500, "/opt/velmo-korvex"}));
  EXPECT_EQ(modeOf(a->lockPath()), 0600u);
  EXPECT_EQ(modeOf(a->entryPath()), 0600u);
  EXPECT_EQ(nlohmann::json::parse(testsupport::ReadText(a->entryPath())),
            nlohmann::json::parse(entryText(1001, 500, "/opt/velmo-korvex")));

  // A copy of the other tier has a lock of its own.
  auto other = copyAt(m_folder, m_table, 1003, 700, "/srv/vk", "org.velmo.korvex");
  EXPECT_TRUE(other->claim());
  EXPECT_EQ(b->owner(), (Instance{1001, 500, "/opt/velmo-korvex"}));

  a->withdraw();
  EXPECT_FALSE(exists(a->entryPath()));
  EXPECT_EQ(b->owner(), std::nullopt);
  ASSERT_TRUE(b->claim()) << "let go";
  EXPECT_FALSE(a->claim());
  EXPECT_EQ(a->owner(), (Instance{1002, 600, "/home/ada/vk"}));
  b.reset();
  EXPECT_FALSE(exists(m_folder + "/" + kId + ".json")) << "going away withdraws";
  EXPECT_TRUE(a->claim());
}

TEST_F(InstanceRegistryTest, TheLockGoesWithTheProcessThatHeldIt) {
  m_table.add(process(1001, 500));
  auto me = copyAt(m_folder, m_table, 1001, 500);
  // Another process holds the lock, as a copy does, and is killed: the lock goes with it,
  // its entry and socket stay behind.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const std::string lock = me->lockPath();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    const char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
    if (::write(ready[1], &ok, 1) != 1) ::_exit(2);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(ok, 'y');
  m_table.add(process(child, 42));
  writeFile(me->entryPath(), entryText(child, 42, "/srv/vk"));
  ASSERT_TRUE(testsupport::LeaveDeadSocket(me->socketPath()));
  EXPECT_FALSE(me->claim());
  EXPECT_EQ(me->owner(), (Instance{child, 42, "/srv/vk"}));

  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  m_table.add(process(child, 42, /*zombie=*/true));
  EXPECT_EQ(me->owner(), std::nullopt);
  ASSERT_TRUE(me->claim());
  EXPECT_EQ(me->owner(), (Instance{1001, 500, "/srv/vk"})) << "the stale entry replaced";
  EXPECT_FALSE(exists(me->socketPath())) << "the stale socket removed";
}

TEST_F(InstanceRegistryTest, OnlyAnEntryOfARunningProcessNamesTheHolder) {
  m_table.add(process(1001, 500));
  m_table.add(process(2001, 70));
  m_table.add(process(2002, 80, /*zombie=*/true));
  m_table.add(process(2003, 90));
  auto holder = copyAt(m_folder, m_table, 1001, 500);
  ASSERT_TRUE(holder->claim());
  m_table.add(process(1002, 600));
  auto me = copyAt(m_folder, m_table, 1002, 600);
  const std::string entry = holder->entryPath();
  const struct {
    const char* what;
    std::string bytes;
    std::optional<Instance> owner;
  } cases[] = {
      {"a running copy", entryText(2003, 90, "/a"), Instance{2003, 90, "/a"}},
      {"without a start time the copy counts", R"({"pid": 2003, "root": "/a"})",
       Instance{2003, std::nullopt, "/a"}},
      {"the process has gone", entryText(2000, 60, "/a"), std::nullopt},
      {"the pid belongs to a later process", entryText(2001, 69, "/a"), std::nullopt},
      {"the process has ended and waits for its parent", entryText(2002, 80, "/a"), std::nullopt},
      {"larger than any entry",
       nlohmann::json{{"pid", 2003}, {"start", 90}, {"root", std::string(9000, 'x')}}.dump(),
       std::nullopt},
      {"not JSON", "{\"pid\": 2003,", std::nullopt},
      {"a root that is not text", R"({"pid": 2003, "start": 90, "root": 7})", std::nullopt},
      {"a start that is not a count", R"({"pid": 2003, "start": -1, "root": "/a"})", std::nullopt},
      {"a pid that is no pid", R"({"pid": -3, "start": 90, "root": "/a"})", std::nullopt},
      {"a pid too large", R"({"pid": 4294969299, "start": 90, "root": "/a"})", std::nullopt},
  };
  for (const auto& c : cases) {
    writeFile(entry, c.bytes);
    EXPECT_EQ(me->owner(), c.owner) << c.what;
  }
  if (::geteuid() == 0) {
    writeFile(entry, entryText(2003, 90, "/a"), 0644);
    ASSERT_EQ(::chown(entry.c_str(), 65534, 65534), 0);
    EXPECT_EQ(me->owner(), std::nullopt) << "a file of another user";
  }

  // Nothing at the entry's name but a regular file is read, and none blocks the reader.
  const std::string forged = m_dir.File("forged.json");
  writeFile(forged, entryText(2003, 90, "/a"));
  for (const Squatter s : {Squatter::fifo, Squatter::folder, Squatter::link}) {
    removeAll(entry);
    squat(entry, s, forged);
    EXPECT_EQ(me->owner(), std::nullopt) << nameOf(s);
  }
}

TEST_F(InstanceRegistryTest, TheHolderClearsWhatEndedCopiesLeftAndIsFoundWhateverTheFolderHolds) {
  m_table.add(process(3001, 30));  // a live copy of an earlier version
  m_table.add(process(3002, 40));  // a process that is not the one of its entry (a reused pid)
  m_table.add(process(3003, 50));  // a live process with an earlier version's socket
  const std::string id = kId;
  const std::string otherId = "org.velmo.korvex";
  // What is not this app's, or still in use, stays.
  std::vector<std::string> kept = {"unrelated.txt",   "2999.sock.bak",   otherId + ".2000.json",
                                   otherId + ".json", otherId + ".sock", otherId + ".lock",
                                   "3003.sock",       id + ".3001.json", id + ".notes"};
  for (int i = 0; i < 20000; ++i) kept.push_back("junk-" + std::to_string(i));
  for (const std::string& name : kept) {
    ASSERT_GE(::close(::open(at(name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)), 0);
  }
  writeFile(oldEntry(3001), entryText(3001, 30, "/old"));
  // What earlier versions and crashed copies left.
  const auto leave = [&](const std::string& name, const std::string& bytes) {
    writeFile(at(name), bytes);
  };
  for (pid_t pid = 2000; pid < 2100; ++pid) {
    leave(id + "." + std::to_string(pid) + ".json", "{\"pid\": " + std::to_string(pid));
  }
  for (pid_t pid = 2100; pid < 2120; ++pid) {
    ASSERT_TRUE(testsupport::LeaveDeadSocket(at(std::to_string(pid) + ".sock")));
    leave(id + "." + std::to_string(pid) + ".json", entryText(pid, 10, "/dead"));
  }
  leave(id + ".3002.json", entryText(3002, 41, "/reused"));
  leave(id + ".2200.json.tmp-a1b2c3", "{");
  leave(id + ".json.tmp-d4e5f6", "{");
  squat(oldEntry(2201), Squatter::fifo, "");
  squat(oldEntry(2202), Squatter::folder, "");
  squat(oldEntry(2203), Squatter::link, oldEntry(3001));
  ASSERT_TRUE(testsupport::LeaveDeadSocket(at(id + ".sock")));
  const std::string forged = m_dir.File("forged.json");
  writeFile(forged, entryText(3001, 30, "/forged"));

  std::vector<std::string> want = kept;
  for (const char* own : {".lock", ".json", ".sock"}) want.push_back(id + own);
  std::sort(want.begin(), want.end());
  // Each round a holder crashed and something other than a file stands at the entry's name.
  pid_t pid = 1001;
  for (const Squatter atEntry : {Squatter::fifo, Squatter::folder, Squatter::link}) {
    SCOPED_TRACE(nameOf(atEntry));
    removeAll(at(id + ".json"));
    squat(at(id + ".json"), atEntry, forged);
    m_table.add(process(pid, 500));
    m_table.add(process(pid + 1, 600));
    auto holder = copyAt(m_folder, m_table, pid, 500);
    auto later = copyAt(m_folder, m_table, pid + 1, 600);
    ASSERT_TRUE(holder->claim());
    EXPECT_TRUE(isRegularFile(holder->entryPath()));
    EXPECT_FALSE(later->claim());
    EXPECT_EQ(later->owner(), holder->self());
    ASSERT_TRUE(holder->listen());
    EXPECT_EQ(deliver(holder->socketPath(), InstanceRequest::activate), Delivery::acknowledged);

    const std::vector<std::string> left = testsupport::NamesIn(m_folder);
    std::vector<std::string> wrong;
    std::set_symmetric_difference(left.begin(), left.end(), want.begin(), want.end(),
                                  std::back_inserter(wrong));
    EXPECT_TRUE(wrong.empty()) << "left or removed wrongly: " << ::testing::PrintToString(wrong);
    // The holder's leftovers for the next round, as a crash leaves them.
    holder->stopListening();
    ASSERT_TRUE(testsupport::LeaveDeadSocket(holder->socketPath()));
    pid += 2;
  }
}

TEST_F(InstanceRegistryTest, WithoutAFolderAnIdentifierOrALockFileThereIsNoGuard) {
  m_table.add(process(1001, 500));
  LocalInstanceRegistry::Options noFolder;
  noFolder.bundleId = kId;
  noFolder.self = Instance{1001, 500, "/a"};
  LocalInstanceRegistry a(noFolder, m_table);
  EXPECT_FALSE(a.available());
  EXPECT_FALSE(a.claim());
  EXPECT_EQ(a.owner(), std::nullopt);
  EXPECT_EQ(a.send(InstanceRequest::activate), Delivery::unreachable);

  auto b = copyAt(m_folder, m_table, 1001, 500, "/a", "../escape");
  EXPECT_FALSE(b->available());
  EXPECT_FALSE(b->claim());
  EXPECT_FALSE(b->listen());
  EXPECT_FALSE(exists(m_dir.File("escape.lock")));
  EXPECT_FALSE(exists(m_dir.File("escape.json")));

  // Something that is no lock file at the lock's name is left alone: another copy may hold
  // a lock on it. A FIFO there does not block.
  const std::string lock = at(std::string(kId) + ".lock");
  writeFile(m_dir.File("target"), "");
  for (const Squatter s : {Squatter::fifo, Squatter::folder, Squatter::link}) {
    squat(lock, s, m_dir.File("target"));
    EXPECT_FALSE(copyAt(m_folder, m_table, 1001, 500)->available()) << nameOf(s);
    removeAll(lock);
  }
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
  ASSERT_TRUE(me.claim());
  LocalInstanceRegistry::Options later = o;
  later.self = Instance{::getpid() + 1, 1, "/x"};
  EXPECT_EQ(LocalInstanceRegistry(later, *table).owner(), me.self());
}

TEST_F(InstanceRegistryTest, RequestsReachTheHolder) {
  ProcessInfo sender = process(::getpid(), 77);
  sender.executable = "/home/ada/vk/bin/velmo-korvex";
  m_table.add(sender);
  m_table.add(process(1001, 500));
  m_table.add(process(1002, 600));
  auto a = copyAt(m_folder, m_table, 1001, 500);
  auto b = copyAt(m_folder, m_table, 1002, 600);
  EXPECT_FALSE(a->listen()) << "only the holder listens";
  EXPECT_EQ(b->send(InstanceRequest::activate), Delivery::unreachable) << "nobody holds it";
  ASSERT_TRUE(a->claim());
  EXPECT_EQ(b->send(InstanceRequest::activate), Delivery::unreachable) << "not listening yet";
  // A socket left at the name by a crashed holder does not stop this one listening.
  ASSERT_TRUE(testsupport::LeaveDeadSocket(a->socketPath()));
  ASSERT_TRUE(a->listen());
  EXPECT_FALSE(b->listen());
  const auto counts = countSignals(*a);

  EXPECT_EQ(deliver(a->socketPath(), InstanceRequest::quit), Delivery::acknowledged);
  ASSERT_TRUE(pumpUntil([&] { return counts->quit == 1; }));
  EXPECT_EQ(deliver(a->socketPath(), InstanceRequest::activate), Delivery::acknowledged);
  ASSERT_TRUE(pumpUntil([&] { return counts->activate == 1; }));
  pumpUntil([] { return false; }, 50ms);
  EXPECT_EQ(counts->quit, 1);
  // Who asked, from the connection and the process table.
  EXPECT_EQ(counts->from, (std::vector<Instance>(2, {::getpid(), 77, "/home/ada/vk"})));

  // A holder that takes the request and does not answer (its event loop does not run).
  Delivery unanswered = Delivery::acknowledged;
  std::thread([&] {
    unanswered = sendInstanceRequest(a->socketPath(), InstanceRequest::activate, 200ms);
  }).join();
  EXPECT_EQ(unanswered, Delivery::unanswered);

  // Quitting, the holder stops answering and keeps the lock.
  a->stopListening();
  EXPECT_FALSE(exists(a->socketPath()));
  EXPECT_EQ(b->send(InstanceRequest::activate), Delivery::unreachable);
  EXPECT_FALSE(b->claim());
  a->withdraw();
  EXPECT_TRUE(b->claim());
}

TEST_F(InstanceRegistryTest, WhatIsNotARequestIsDropped) {
  m_table.add(process(1001, 500));
  auto a = copyAt(m_folder, m_table, 1001, 500);
  ASSERT_TRUE(a->claim());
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
    whileServing([&, path = a->socketPath()] {
      answer = testsupport::LocalExchange(path, c.bytes, 3000ms);
    });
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
  ASSERT_TRUE(a->claim());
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
      // The copy may have closed on another user already: that is no answer, not a SIGPIPE.
      if (::send(fd, "quit\n", 5, MSG_NOSIGNAL) != 5) ::_exit(1);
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

TEST_F(InstanceRegistryTest, SilentConnectionsNeverKeepARealRequestOut) {
  m_table.add(process(1001, 500));
  auto a = copyAt(m_folder, m_table, 1001, 500);
  ASSERT_TRUE(a->claim());
  ASSERT_TRUE(a->listen());
  const auto counts = countSignals(*a);
  std::vector<int> silent;
  std::vector<Delivery> real;
  std::size_t ended = 0;
  whileServing([&, path = a->socketPath()] {
    for (int i = 0; i < 200; ++i) {
      if (const int fd = testsupport::LocalConnect(path); fd >= 0) silent.push_back(fd);
    }
    // While this side still holds every silent connection open.
    for (int i = 0; i < 3; ++i) {
      real.push_back(sendInstanceRequest(path, InstanceRequest::activate, 3000ms));
    }
    // The copy lets each silent one go rather than keep it until this side closes it.
    for (const int fd : silent) {
      pollfd p{fd, POLLIN, 0};
      char byte = 0;
      if (::poll(&p, 1, 10000) == 1 && ::read(fd, &byte, 1) <= 0) ++ended;
      ::close(fd);
    }
  });
  EXPECT_EQ(silent.size(), 200u);
  EXPECT_EQ(real, std::vector<Delivery>(3, Delivery::acknowledged));
  EXPECT_EQ(ended, silent.size());
  EXPECT_TRUE(pumpUntil([&] { return counts->activate == 3; }));
}

}  // namespace
}  // namespace vk
