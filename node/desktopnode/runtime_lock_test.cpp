#include "node/desktopnode/runtime_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "node/base/fault_file_system.h"
#include "testsupport/temp_dir.h"

namespace desktopnode {
namespace {

constexpr char kAnotherNodeText[] =
    "another velmo-desktop-node already runs for this NodeID (its key's runtime lock is held); "
    "not starting a second one";

unsigned modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class RuntimeLockTest : public ::testing::Test {
 protected:
  void SetUp() override { old_umask_ = ::umask(022); }
  void TearDown() override { ::umask(old_umask_); }
  testsupport::TempDir tmp_;
  mode_t old_umask_ = 0;
};

TEST_F(RuntimeLockTest, CreatesFolderAndLockFile) {
  const std::string wallet = tmp_.File("a/b/node/wallet.json");
  base::Result<RuntimeLock> lock = acquireRuntimeLock(wallet);
  ASSERT_TRUE(lock.ok()) << lock.error().text();
  EXPECT_TRUE(lock->held());
  EXPECT_EQ(lock->path(), wallet + ".lock");
  EXPECT_EQ(modeOf(tmp_.File("a")), 0700u);
  EXPECT_EQ(modeOf(tmp_.File("a/b/node")), 0700u);
  EXPECT_EQ(modeOf(wallet + ".lock"), 0600u);
  // Only the lock file: the key itself is made later by its own step.
  EXPECT_NE(::access(wallet.c_str(), F_OK), 0);
  // The daemon's children must not inherit the lock.
  const int fd = testsupport::OpenDescriptorOn(wallet + ".lock");
  ASSERT_GE(fd, 0);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(RuntimeLockTest, SecondLockIsRefusedUntilTheFirstCloses) {
  const std::string wallet = tmp_.File("node/wallet.json");
  base::Result<RuntimeLock> first = acquireRuntimeLock(wallet);
  ASSERT_TRUE(first.ok()) << first.error().text();

  // flock belongs to the open file, so a second open in this process conflicts like a
  // second daemon would.
  base::Result<RuntimeLock> second = acquireRuntimeLock(wallet);
  ASSERT_FALSE(second.ok());
  EXPECT_TRUE(second.error().Is(errAnotherNode));
  EXPECT_EQ(second.error().text(), kAnotherNodeText);
  EXPECT_TRUE(base::Error::Wrap("run", second.error()).Is(errAnotherNode));

  // Another key beside it has a lock of its own.
  base::Result<RuntimeLock> other = acquireRuntimeLock(tmp_.File("node/other.json"));
  EXPECT_TRUE(other.ok()) << other.error().text();

  // A moved lock still holds; closing releases it and the file stays behind.
  RuntimeLock moved = std::move(first).value();
  EXPECT_TRUE(moved.held());
  EXPECT_FALSE(acquireRuntimeLock(wallet).ok());
  moved.Close();
  EXPECT_FALSE(moved.held());
  EXPECT_EQ(::access((wallet + ".lock").c_str(), F_OK), 0);
  base::Result<RuntimeLock> third = acquireRuntimeLock(wallet);
  EXPECT_TRUE(third.ok()) << third.error().text();
}

TEST_F(RuntimeLockTest, ExistingLockFileIsLeftAsItIs) {
  const std::string wallet = tmp_.File("wallet.json");
  ASSERT_TRUE(testsupport::WriteFile(wallet + ".lock", "left by an earlier run\n"));
  ASSERT_EQ(::chmod((wallet + ".lock").c_str(), 0640), 0);
  {
    base::Result<RuntimeLock> lock = acquireRuntimeLock(wallet);
    ASSERT_TRUE(lock.ok()) << lock.error().text();
  }
  std::string content;
  ASSERT_TRUE(testsupport::ReadFile(wallet + ".lock", &content));
  EXPECT_EQ(content, "left by an earlier run\n");
  EXPECT_EQ(modeOf(wallet + ".lock"), 0640u);
}

TEST_F(RuntimeLockTest, LockOfAKilledProcessEnds) {
  const std::string wallet = tmp_.File("node/wallet.json");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    base::Result<RuntimeLock> lock = acquireRuntimeLock(wallet);
    const char status = lock.ok() ? 'y' : 'n';
    (void)!::write(ready[1], &status, 1);
    ::pause();  // held until killed, never closed
    ::_exit(0);
  }
  ::close(ready[1]);
  char status = 0;
  ASSERT_EQ(::read(ready[0], &status, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(status, 'y');

  base::Result<RuntimeLock> refused = acquireRuntimeLock(wallet);
  EXPECT_TRUE(refused.error().Is(errAnotherNode));

  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int wstatus = 0;
  ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
  base::Result<RuntimeLock> after = acquireRuntimeLock(wallet);
  EXPECT_TRUE(after.ok()) << after.error().text();
}

TEST_F(RuntimeLockTest, OtherFailures) {
  ASSERT_TRUE(testsupport::WriteFile(tmp_.File("file"), "x"));
  EXPECT_EQ(acquireRuntimeLock(tmp_.File("file/wallet.json")).error().text(),
            "runtime lock: mkdir " + tmp_.File("file") + ": not a directory");

  // A folder where the lock file should be.
  ASSERT_EQ(::mkdir(tmp_.File("wallet.json.lock").c_str(), 0700), 0);
  EXPECT_EQ(acquireRuntimeLock(tmp_.File("wallet.json")).error().text(),
            "runtime lock: open " + tmp_.File("wallet.json.lock") + ": is a directory");

  // A symbolic link where the lock file should be, to a file not there yet or one that is:
  // refused, and nothing is made or opened where it points.
  ASSERT_EQ(::mkdir(tmp_.File("elsewhere").c_str(), 0700), 0);
  ASSERT_TRUE(testsupport::WriteFile(tmp_.File("elsewhere/present"), "kept"));
  for (const char* target : {"elsewhere/absent", "elsewhere/present"}) {
    SCOPED_TRACE(target);
    const std::string lock = tmp_.File("linked.lock");
    std::remove(lock.c_str());
    ASSERT_EQ(::symlink(tmp_.File(target).c_str(), lock.c_str()), 0);
    EXPECT_EQ(
        acquireRuntimeLock(tmp_.File("linked")).error().text(),
        "runtime lock: " + lock + " is a symbolic link; remove it (the lock file must be a file)");
  }
  struct stat st {};
  EXPECT_NE(::lstat(tmp_.File("elsewhere/absent").c_str(), &st), 0) << "made through the link";
  std::string kept;
  ASSERT_TRUE(testsupport::ReadFile(tmp_.File("elsewhere/present"), &kept));
  EXPECT_EQ(kept, "kept");
}

// A lock request the system refuses for another reason than a holder is told by the
// system's text, never as another node.
TEST_F(RuntimeLockTest, RefusedLockRequest) {
  const std::string wallet = tmp_.File("wallet.json");
  base::FaultFileSystem fs;
  fs.FailNext(base::FaultFileSystem::Op::kLockFile,
              base::Error::New("lock " + wallet + ".lock: bad file descriptor"));
  base::Result<RuntimeLock> lock = acquireRuntimeLock(wallet, fs);
  ASSERT_FALSE(lock.ok());
  EXPECT_FALSE(lock.error().Is(errAnotherNode));
  EXPECT_EQ(lock.error().text(), "runtime lock: bad file descriptor");
}

}  // namespace
}  // namespace desktopnode
