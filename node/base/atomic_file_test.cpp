/*
 * Tests WriteFileAtomic and RemoveAtomicTemps, on the real file system and on a FaultFileSystem
 * that counts calls, reports the paths it is given and fails chosen operations. Each test gets its
 * own fixture, so its own TempDir, and runs under umask 022. Content, file and folder modes, and
 * the folder listing are checked after each write, so a leftover temporary file shows up as an
 * extra entry. The rename-pacing test runs the writer on its own thread and steps a FakeClock from
 * the test thread.
 */
#include "node/base/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <thread>

#include "node/base/fake_clock.h"
#include "node/base/fault_file_system.h"
#include "testsupport/temp_dir.h"

namespace base {
namespace {

using std::chrono::milliseconds;

// Masking with 07777 drops the file-type bits, so a regular file created with 0600 compares equal
// to 0600u. EXPECT rather than ASSERT lets the helper still return a value; a failed stat then
// reports the path and yields 0.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Names come back in directory-iteration order, which is unspecified, so callers compare only
// one-entry lists or sort first.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  return names;
}

class AtomicFileTest : public ::testing::Test {
 protected:
  // A fixed umask keeps mode checks independent of the runner's umask; 022 clears no bit of 0600,
  // 0700 or 0755, so the created modes show exactly.
  void SetUp() override { old_umask_ = ::umask(022); }
  void TearDown() override { ::umask(old_umask_); }
  testsupport::TempDir tmp_;
  mode_t old_umask_ = 0;
};

// Neither node nor node/v2 exists yet, so the default make_dirs creates both with dir_mode 0700. A
// single entry shows the temporary file was renamed away rather than left beside the target.
TEST_F(AtomicFileTest, CreatesFoldersAndPrivateFile) {
  const std::string dir = tmp_.File("node/v2");
  const std::string path = dir + "/status.json";
  ASSERT_FALSE(WriteFileAtomic(RealFileSystem(), path, "{}\n"));
  std::string content;
  ASSERT_TRUE(testsupport::ReadFile(path, &content));
  EXPECT_EQ(content, "{}\n");
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(dir), 0700u);
  EXPECT_EQ(modeOf(tmp_.File("node")), 0700u);
  EXPECT_EQ(entries(dir), std::vector<std::string>{"status.json"});
}

// The folder already exists with 0755 and must keep it, so make_dirs only creates missing folders.
// The old file's 0644 turning into 0600 shows that the target was replaced by a new file, not
// rewritten in place.
TEST_F(AtomicFileTest, ReplacesAndLeavesExistingFolderAlone) {
  ASSERT_EQ(::chmod(tmp_.path().c_str(), 0755), 0);
  const std::string path = tmp_.File("state.json");
  ASSERT_TRUE(testsupport::WriteFile(path, "old"));
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  AtomicWriteOptions opt;
  opt.sync_file = true;
  opt.sync_dir = true;
  ASSERT_FALSE(WriteFileAtomic(RealFileSystem(), path, "new", opt));
  std::string content;
  ASSERT_TRUE(testsupport::ReadFile(path, &content));
  EXPECT_EQ(content, "new");
  EXPECT_EQ(modeOf(path), 0600u);  // the new file's own mode, not the old one's
  EXPECT_EQ(modeOf(tmp_.path()), 0755u);
  EXPECT_EQ(entries(tmp_.path()).size(), 1u);
}

// An Error converts to true when it holds a failure, as the ASSERT_FALSE on successful writes
// shows. A path ending in "/" has no file name to build a temporary name from.
TEST_F(AtomicFileTest, RefusesPathsWithoutFileName) {
  EXPECT_TRUE(WriteFileAtomic(RealFileSystem(), tmp_.path() + "/", "x"));
}

// The message has the form operation, path, then the system error text.
TEST_F(AtomicFileTest, PathErrorsReadLikeGo) {
  const std::string missing = tmp_.File("no/such");
  auto r = RealFileSystem().CreateExclusive(missing, 0600);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "open " + missing + ": no such file or directory");
}

using Op = FaultFileSystem::Op;

// The creation hook records every path passed to CreateExclusive; exactly one creation means the
// first drawn name was free. With the default options, neither fsync runs.
TEST_F(AtomicFileTest, TemporaryNameBesideTarget) {
  FaultFileSystem fs;
  std::vector<std::string> created;
  fs.OnCall(Op::kCreate, [&](const std::string& p) { created.push_back(p); });
  const std::string path = tmp_.File("status.json");
  ASSERT_FALSE(WriteFileAtomic(fs, path, "x"));
  ASSERT_EQ(created.size(), 1u);
  EXPECT_TRUE(std::regex_match(created[0], std::regex(".*/\\.status\\.json\\.tmp-[0-9]+")))
      << created[0];
  EXPECT_EQ(fs.Calls(Op::kSync), 0);
  EXPECT_EQ(fs.Calls(Op::kSyncDir), 0);
}

// What a writer killed before its rename left is told apart by name: only that target's
// temporary files go, and never a folder or a link's target.
TEST_F(AtomicFileTest, RemovesTheTemporariesOfOneTarget) {
  const std::string path = tmp_.File("status.json");
  ASSERT_TRUE(testsupport::WriteFile(path, "live"));
  ASSERT_TRUE(testsupport::WriteFile(tmp_.File("elsewhere"), "kept"));
  // Both names are "." + target + ".tmp-" + digits and must go; the 20-digit one shows that a long
  // digit run still matches.
  for (const char* name : {".status.json.tmp-1", ".status.json.tmp-18446744073709551615"}) {
    ASSERT_TRUE(testsupport::WriteFile(tmp_.File(name), "half"));
  }
  // Each of these misses the pattern in one way: no digits, a non-digit after the digits, another
  // target, no leading dot, or a suffix after the digits.
  for (const char* name : {".status.json.tmp-", ".status.json.tmp-12x", ".other.json.tmp-1",
                           "status.json.tmp-1", ".status.json.tmp-1.bak"}) {
    ASSERT_TRUE(testsupport::WriteFile(tmp_.File(name), "kept"));
  }
  // A folder and a symlink whose names match must both stay, and the link's target must keep its
  // content.
  ASSERT_EQ(::mkdir(tmp_.File(".status.json.tmp-2").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(tmp_.File("elsewhere").c_str(), tmp_.File(".status.json.tmp-3").c_str()), 0);

  RemoveAtomicTemps(path);
  std::vector<std::string> left = entries(tmp_.path());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".other.json.tmp-1", ".status.json.tmp-",
                                            ".status.json.tmp-1.bak", ".status.json.tmp-12x",
                                            ".status.json.tmp-2", ".status.json.tmp-3", "elsewhere",
                                            "status.json", "status.json.tmp-1"}));
  std::string kept;
  ASSERT_TRUE(testsupport::ReadFile(tmp_.File("elsewhere"), &kept));
  EXPECT_EQ(kept, "kept");
}

TEST_F(AtomicFileTest, FailedWriteKeepsOldFileAndRemovesTemporary) {
  FaultFileSystem fs;
  // The failure is injected into the write step. With no describe hook, the step's error comes
  // back unchanged.
  fs.FailNext(Op::kAppend, Error::New("write: no space left on device"));
  const std::string path = tmp_.File("state.json");
  ASSERT_TRUE(testsupport::WriteFile(path, "old"));
  Error err = WriteFileAtomic(fs, path, "new");
  EXPECT_EQ(err.text(), "write: no space left on device");
  std::string content;
  ASSERT_TRUE(testsupport::ReadFile(path, &content));
  EXPECT_EQ(content, "old");
  // The temporary file was removed and the rename never ran, so the old content stays in place.
  EXPECT_EQ(entries(tmp_.path()), std::vector<std::string>{"state.json"});
  EXPECT_EQ(fs.Calls(Op::kRename), 0);
}

TEST_F(AtomicFileTest, RenameAttempts) {
  struct Case {
    // fail is the number of renames that fail before one succeeds, attempts is rename_attempts,
    // and tries is the expected count of rename calls. For example, {2, 5} fails twice and
    // succeeds on the third try, so it stops at 3 and reports ok.
    int fail, attempts;
    bool ok;
    int tries;
  };
  for (const Case& c : {Case{0, 1, true, 1}, Case{1, 1, false, 1}, Case{4, 5, true, 5},
                        Case{5, 5, false, 5}, Case{2, 5, true, 3}}) {
    FaultFileSystem fs;
    fs.FailNext(Op::kRename, Error::New("rename: injected"), c.fail);
    AtomicWriteOptions opt;
    opt.rename_attempts = c.attempts;
    opt.sync_file = true;
    const std::string path = tmp_.File("probe-state.json");
    Error err = WriteFileAtomic(fs, path, "data", opt);
    EXPECT_EQ(err.ok(), c.ok) << c.fail << "/" << c.attempts;
    EXPECT_EQ(fs.Calls(Op::kRename), c.tries) << c.fail << "/" << c.attempts;
    // The file is synced once before the first rename, however many rename tries follow.
    EXPECT_EQ(fs.Calls(Op::kSync), 1);
    if (!c.ok) {
      EXPECT_EQ(err.text(), "rename: injected");
    }
    // No temporary file is left behind either way.
    for (const auto& name : entries(tmp_.path())) EXPECT_EQ(name, "probe-state.json");
    // Each case starts without the target, because a successful case leaves probe-state.json
    // behind.
    std::filesystem::remove(path);
  }
}

TEST_F(AtomicFileTest, RenameRetriesArePacedByTheClock) {
  FakeClock clock;
  FaultFileSystem fs;
  fs.FailNext(Op::kRename, Error::New("rename: injected"), 5);
  AtomicWriteOptions opt;
  opt.rename_attempts = 5;
  opt.rename_pause = milliseconds(50);
  opt.clock = &clock;
  Error err;
  // The writer runs on its own thread because each pause blocks until the FakeClock is advanced.
  std::thread writer([&] { err = WriteFileAtomic(fs, tmp_.File("status.json"), "{}", opt); });
  // Five tries have four pauses between them and none after the last, so the clock is stepped four
  // times. AwaitSleepers makes sure the writer is already in its pause before the clock moves.
  for (int i = 1; i < 5; ++i) {
    ASSERT_TRUE(clock.AwaitSleepers(1));
    EXPECT_EQ(fs.Calls(Op::kRename), i);  // the next try waits for the pause
    clock.Advance(milliseconds(50));
  }
  writer.join();
  EXPECT_EQ(fs.Calls(Op::kRename), 5);
  EXPECT_EQ(err.text(), "rename: injected");
}

}  // namespace
}  // namespace base
