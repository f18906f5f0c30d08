/*
 * Exercises the registry in a temporary folder: the checks and choice of its folder, the
 * bundle-identifier rule, the single lock holder whose entry the others read, the sweep of
 * leftovers on claim, and requests over the socket. Most tests build several registries in this
 * one process through copyAt, each posing as its own pid and start time, and a fake process table
 * decides which of those run. Since flock locks belong to open file descriptions and each registry
 * opens the lock file itself, registries in one process still contend for the lock.
 */
#include "desktop/platform/instance_registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "desktop/platform/process_table.h"
#include "desktop/platform/test_env.h"
#include "desktop/testing/instance_test_support.h"
#include "testsupport/local_socket.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using namespace std::chrono_literals;

// Passes validBundleIdentifier, so a registry with this id and a usable folder is available.
constexpr const char* kId = "org.velmo.korvex.preview";

// Permission bits of the path itself, not of a link's target. A failed lstat is reported and
// yields 0 from the zeroed struct.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Uses lstat, so a dangling link or a FIFO still counts as present.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A copy of the app in this process, posing as pid `pid`.
std::unique_ptr<LocalInstanceRegistry> copyAt(const std::string& folder, ProcessTable& table,
                                              pid_t pid, std::uint64_t start,
                                              const std::string& root = "/srv/vk",
                                              const std::string& id = kId) {
  // With self set, the registry never looks itself up in the table. Its pid and start are taken as
  // given, and its install root is `root`.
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
// The counts live on the heap so the lambdas keep a valid pointer when the unique_ptr is returned.
// The connections have no context object, so the counts must outlive any signal the registry still
// sends.
std::unique_ptr<Signals> countSignals(InstanceRegistry& registry) {
  auto counts = std::make_unique<Signals>();
  Signals* c = counts.get();
  QObject::connect(&registry, &InstanceRegistry::quitRequested, [c] { ++c->quit; });
  QObject::connect(&registry, &InstanceRegistry::activateRequested, [c] { ++c->activate; });
  QObject::connect(&registry, &InstanceRegistry::requestReceived,
                   [c](const Instance& from) { c->from.push_back(from); });
  return counts;
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class InstanceRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Creates `reg` under the temporary folder with mode 0700; every later use of m_folder relies
    // on this having succeeded.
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
  // Under umask 0700, mkdir's mode alone would leave the folder 0000, so expecting 0700 shows the
  // mode is set whatever the umask.
  const std::string fresh = m_dir.File("fresh");
  EXPECT_EQ(usableRegistryFolder(fresh), fresh);
  EXPECT_EQ(modeOf(fresh), 0700u) << "a new folder is 0700 whatever the umask";
  ::umask(oldMask);

  // Only group and other bits are refused: 0755 fails on others' bits, 0710 on the group's, and
  // 0500 passes even though the owner lacks write.
  const std::string wide = m_dir.File("wide");
  ASSERT_EQ(::mkdir(wide.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(wide.c_str(), 0755), 0);
  EXPECT_EQ(usableRegistryFolder(wide), std::nullopt) << "readable by others";
  ASSERT_EQ(::chmod(wide.c_str(), 0710), 0);
  EXPECT_EQ(usableRegistryFolder(wide), std::nullopt) << "open to the group";
  ASSERT_EQ(::chmod(wide.c_str(), 0500), 0);
  EXPECT_EQ(usableRegistryFolder(wide), wide) << "narrower than 0700 is fine";

  // The link's target is the usable folder made in SetUp, so it fails only because the link itself
  // is examined.
  const std::string link = m_dir.File("link");
  ASSERT_EQ(::symlink(m_folder.c_str(), link.c_str()), 0);
  EXPECT_EQ(usableRegistryFolder(link), std::nullopt) << "a symbolic link";
  const std::string file = m_dir.File("file");
  writeFile(file, "x");
  EXPECT_EQ(usableRegistryFolder(file), std::nullopt) << "a file";
  // A relative path fails the first check. A missing parent fails because only the last folder is
  // ever created here.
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
    // The trailing slash is trimmed, so the result has no doubled separator.
    ScopedEnv env("XDG_RUNTIME_DIR", runtime + "/");
    EXPECT_EQ(registryFolder(), runtime + "/velmo-korvex");
    EXPECT_EQ(modeOf(runtime + "/velmo-korvex"), 0700u);
  }
  {
    // This makes the folder made just above open to others, so it no longer passes and the
    // data-root fallback is made instead, its intermediate folder also 0700.
    ASSERT_EQ(::chmod((runtime + "/velmo-korvex").c_str(), 0777), 0);
    ScopedEnv env("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(registryFolder(), fallback) << "a runtime folder open to others is not used";
    EXPECT_EQ(modeOf(data + "/velmo-korvex"), 0700u);
  }
  // Unset, empty and relative values are skipped. A runtime path that does not exist fails because
  // its subfolder's parent is missing. The fallback made in the previous block is returned again
  // as it stands.
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("relative/run"),
        std::optional<std::string>(m_dir.File("no-such-runtime"))}) {
    ScopedEnv env("XDG_RUNTIME_DIR", value);
    EXPECT_EQ(registryFolder(), fallback) << value.value_or("(unset)");
  }
  {
    // With a relative XDG_DATA_HOME, the data root falls back to HOME's .local/share. The home
    // folder is made before registryFolder runs.
    ScopedEnv env("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv relativeData("XDG_DATA_HOME", "relative");
    ScopedEnv home("HOME", m_dir.File("home"));
    ASSERT_EQ(::mkdir(m_dir.File("home").c_str(), 0700), 0);
    EXPECT_EQ(registryFolder(), m_dir.File("home") + "/.local/share/velmo-korvex/instances");
  }
}

TEST(ValidBundleIdentifier, AdmitsOnlyNamesThatStayInTheFolder) {
  // Uppercase letters, digits and "-" are admitted, and a single character is enough.
  for (const char* id : {"org.velmo.korvex", "org.velmo.korvex.preview", "a", "A-1.b"}) {
    EXPECT_TRUE(validBundleIdentifier(id)) << id;
  }
  // ".." and ".hidden" fail the leading-dot rule, "/" and spaces fail the character rule, "ä" is
  // not ASCII, and 129 characters exceed the limit, so no admitted id can name a path outside the
  // folder.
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
  // No entry exists before any claim, so there is no owner.
  EXPECT_EQ(b->owner(), std::nullopt) << "nobody holds the lock yet";
  ASSERT_TRUE(a->claim());
  // A second claim by the holder returns true from m_holdsLock without calling flock again.
  EXPECT_TRUE(a->claim()) << "held, not taken twice";
  EXPECT_FALSE(b->claim());
  EXPECT_EQ(b->owner(), (Instance{1001, 500, "/opt/velmo-korvex"}));
  EXPECT_EQ(modeOf(a->lockPath()), 0600u);
  EXPECT_EQ(modeOf(a->entryPath()), 0600u);
  // Compared as parsed JSON so key order and spacing do not matter.
  EXPECT_EQ(nlohmann::json::parse(testsupport::ReadText(a->entryPath())),
            nlohmann::json::parse(entryText(1001, 500, "/opt/velmo-korvex")));

  // A copy of the other tier has a lock of its own.
  auto other = copyAt(m_folder, m_table, 1003, 700, "/srv/vk", "org.velmo.korvex");
  EXPECT_TRUE(other->claim());
  EXPECT_EQ(b->owner(), (Instance{1001, 500, "/opt/velmo-korvex"}));

  // withdraw removes the entry before unlocking, so b sees no owner until it claims.
  a->withdraw();
  EXPECT_FALSE(exists(a->entryPath()));
  EXPECT_EQ(b->owner(), std::nullopt);
  ASSERT_TRUE(b->claim()) << "let go";
  EXPECT_FALSE(a->claim());
  EXPECT_EQ(a->owner(), (Instance{1002, 600, "/home/ada/vk"}));
  // Destroying b withdraws it, so its entry is gone and a can take the lock again.
  b.reset();
  EXPECT_FALSE(exists(m_folder + "/" + kId + ".json")) << "going away withdraws";
  EXPECT_TRUE(a->claim());
}

TEST_F(InstanceRegistryTest, TheLockGoesWithTheProcessThatHeldIt) {
  m_table.add(process(1001, 500));
  // Built before the fork so the lock file exists; the child opens it without O_CREAT.
  auto me = copyAt(m_folder, m_table, 1001, 500);
  // Another process holds the lock, as a copy does, and is killed: the lock goes with it,
  // its entry and socket stay behind.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const std::string lock = me->lockPath();
  // The child reports over the pipe whether it took the lock, then waits in pause until killed.
  // _exit keeps it from running the parent's exit handlers.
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
  // Gives the child a matching entry and a socket with no listener, as a copy that crashed would
  // leave them.
  m_table.add(process(child, 42));
  writeFile(me->entryPath(), entryText(child, 42, "/srv/vk"));
  ASSERT_TRUE(testsupport::LeaveDeadSocket(me->socketPath()));
  // The child still holds the lock, so claim fails and its entry names the owner.
  EXPECT_FALSE(me->claim());
  EXPECT_EQ(me->owner(), (Instance{child, 42, "/srv/vk"}));

  // The kernel drops the child's flock when it dies. The fake table is then told the child has
  // ended, since it never sees the real exit.
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  m_table.add(process(child, 42, /*zombie=*/true));
  EXPECT_EQ(me->owner(), std::nullopt);
  ASSERT_TRUE(me->claim());
  // The root comes from copyAt's default, and the entry now names this copy because claim sweeps
  // leftovers before writing.
  EXPECT_EQ(me->owner(), (Instance{1001, 500, "/srv/vk"})) << "the stale entry replaced";
  EXPECT_FALSE(exists(me->socketPath())) << "the stale socket removed";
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
  // Adds twenty thousand unrelated names, so the sweep must leave every one of a large folder
  // untouched.
  for (int i = 0; i < 20000; ++i) kept.push_back("junk-" + std::to_string(i));
  for (const std::string& name : kept) {
    ASSERT_GE(::close(::open(at(name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)), 0);
  }
  writeFile(oldEntry(3001), entryText(3001, 30, "/old"));
  // What earlier versions and crashed copies left.
  const auto leave = [&](const std::string& name, const std::string& bytes) {
    writeFile(at(name), bytes);
  };
  // Unparseable entries of pids not in the table, so none of them runs.
  for (pid_t pid = 2000; pid < 2100; ++pid) {
    leave(id + "." + std::to_string(pid) + ".json", "{\"pid\": " + std::to_string(pid));
  }
  // Entries naming processes absent from the table, each with a socket left beside it; all of
  // these are removed.
  for (pid_t pid = 2100; pid < 2120; ++pid) {
    ASSERT_TRUE(testsupport::LeaveDeadSocket(at(std::to_string(pid) + ".sock")));
    leave(id + "." + std::to_string(pid) + ".json", entryText(pid, 10, "/dead"));
  }
  // 3002 runs but since 40, not 41, so its entry names an ended process and goes.
  leave(id + ".3002.json", entryText(3002, 41, "/reused"));
  // Unfinished entry writes, of an earlier version and of this one, are both removed.
  leave(id + ".2200.json.tmp-a1b2c3", "{");
  leave(id + ".json.tmp-d4e5f6", "{");
  squat(oldEntry(2201), Squatter::fifo, "");
  squat(oldEntry(2202), Squatter::folder, "");
  // The link is removed but its target, the live 3001 entry, stays.
  squat(oldEntry(2203), Squatter::link, oldEntry(3001));
  ASSERT_TRUE(testsupport::LeaveDeadSocket(at(id + ".sock")));
  // Outside the folder, so it never appears among the names compared below.
  const std::string forged = m_dir.File("forged.json");
  writeFile(forged, entryText(3001, 30, "/forged"));

  // Afterwards the folder holds exactly the kept names plus this id's lock, entry and socket, the
  // socket present because the holder listens.
  std::vector<std::string> want = kept;
  for (const char* own : {".lock", ".json", ".sock"}) want.push_back(id + own);
  std::sort(want.begin(), want.end());
  // Each round a holder crashed and something other than a file stands at the entry's name.
  pid_t pid = 1001;
  // Each round uses new pids. The holder's destruction at the end of the round withdraws it,
  // removing its entry, and the squatter then takes the entry's name, so claim must replace a
  // FIFO, a folder or a link with a regular file.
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

    // set_symmetric_difference needs both ranges sorted; want is sorted above.
    const std::vector<std::string> left = testsupport::NamesIn(m_folder);
    std::vector<std::string> wrong;
    std::set_symmetric_difference(left.begin(), left.end(), want.begin(), want.end(),
                                  std::back_inserter(wrong));
    EXPECT_TRUE(wrong.empty()) << "left or removed wrongly: " << ::testing::PrintToString(wrong);
    // The holder's leftovers for the next round, as a crash leaves them.
    holder->stopListening();
    // stopListening removed the socket, so a listener-less one is put back for the next holder to
    // sweep.
    ASSERT_TRUE(testsupport::LeaveDeadSocket(holder->socketPath()));
    pid += 2;
  }
}

TEST_F(InstanceRegistryTest, WithoutAFolderAnIdentifierOrALockFileThereIsNoGuard) {
  m_table.add(process(1001, 500));
  LocalInstanceRegistry::Options noFolder;
  noFolder.bundleId = kId;
  noFolder.self = Instance{1001, 500, "/a"};
  // With no folder, nothing is opened, so every call answers as if no copy existed.
  LocalInstanceRegistry a(noFolder, m_table);
  EXPECT_FALSE(a.available());
  EXPECT_FALSE(a.claim());
  EXPECT_EQ(a.owner(), std::nullopt);
  EXPECT_EQ(a.send(InstanceRequest::activate), Delivery::unreachable);

  // m_folder is m_dir/reg, so a lock made with this id would land in m_dir as escape.lock.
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
  // With no self in the options, the pid comes from getpid and the start from the system table.
  LocalInstanceRegistry me(o, *table);
  const auto info = table->lookup(::getpid());
  ASSERT_TRUE(info);
  EXPECT_EQ(me.self(), (Instance{::getpid(), info->startTicks, "/srv/vk"}));
  ASSERT_TRUE(me.claim());
  LocalInstanceRegistry::Options later = o;
  // owner reads the entry and checks it against the system table, so the reader's own identity
  // does not matter.
  later.self = Instance{::getpid() + 1, 1, "/x"};
  EXPECT_EQ(LocalInstanceRegistry(later, *table).owner(), me.self());
}

TEST_F(InstanceRegistryTest, RequestsReachTheHolder) {
  // The requests below come from this process, so the peer's pid is this test's. The expectation
  // further down shows the root taken from this executable path.
  ProcessInfo sender = process(::getpid(), 77);
  sender.executable = "/home/ada/vk/bin/velmo-korvex";
  m_table.add(sender);
  m_table.add(process(1001, 500));
  m_table.add(process(1002, 600));
  auto a = copyAt(m_folder, m_table, 1001, 500);
  auto b = copyAt(m_folder, m_table, 1002, 600);
  EXPECT_FALSE(a->listen()) << "only the holder listens";
  // Before a claim there is no socket to reach; after it, none until listen.
  EXPECT_EQ(b->send(InstanceRequest::activate), Delivery::unreachable) << "nobody holds it";
  ASSERT_TRUE(a->claim());
  EXPECT_EQ(b->send(InstanceRequest::activate), Delivery::unreachable) << "not listening yet";
  // A socket left at the name by a crashed holder does not stop this one listening.
  ASSERT_TRUE(testsupport::LeaveDeadSocket(a->socketPath()));
  ASSERT_TRUE(a->listen());
  EXPECT_FALSE(b->listen());
  const auto counts = countSignals(*a);

  EXPECT_EQ(deliver(a->socketPath(), InstanceRequest::quit), Delivery::acknowledged);
  // Signals are emitted on a later turn of the event loop, so the test waits for them rather than
  // checking at once.
  ASSERT_TRUE(waitUntil([&] { return counts->quit == 1; }));
  EXPECT_EQ(deliver(a->socketPath(), InstanceRequest::activate), Delivery::acknowledged);
  ASSERT_TRUE(waitUntil([&] { return counts->activate == 1; }));
  // Lets 50 ms pass to show the quit is not signalled a second time.
  waitUntil([] { return false; }, 50ms);
  EXPECT_EQ(counts->quit, 1);
  // Who asked, from the connection and the process table.
  EXPECT_EQ(counts->from, (std::vector<Instance>(2, {::getpid(), 77, "/home/ada/vk"})));

  // A holder that takes the request and does not answer (its event loop does not run).
  Delivery unanswered = Delivery::acknowledged;
  // The join keeps the main thread's event loop from turning, and the 200 ms limit bounds how long
  // the sender waits for the answer.
  std::thread([&] {
    unanswered = sendInstanceRequest(a->socketPath(), InstanceRequest::activate, 200ms);
  }).join();
  EXPECT_EQ(unanswered, Delivery::unanswered);

  // Quitting, the holder stops answering and keeps the lock.
  a->stopListening();
  // Stopping removes the socket, so b cannot reach a, while the lock a keeps still refuses b's
  // claim.
  EXPECT_FALSE(exists(a->socketPath()));
  EXPECT_EQ(b->send(InstanceRequest::activate), Delivery::unreachable);
  EXPECT_FALSE(b->claim());
  a->withdraw();
  // Once a withdraws, the lock is free and b takes it.
  EXPECT_TRUE(b->claim());
}

}  // namespace
}  // namespace vk
