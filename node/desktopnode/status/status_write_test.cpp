/*
 * Tests WriteStatus on the real file system inside a temporary directory. FlakyRenames wraps that
 * file system: it fails a chosen number of renames, counts renames and directory syncs, and
 * records the path and mode of each created file. InstantClock ends each pause at once and records
 * how long it was. The fixture sets the umask to 022 for each test and restores it afterwards, so
 * the modes checked do not depend on the shell that runs the tests. The cases cover folder and
 * file modes, replacing a wider file, the rename retry count and its pauses, and a folder that
 * cannot be made.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "node/desktopnode/status/status_document.h"
#include "testsupport/temp_dir.h"

namespace desktopnode {
namespace {

// Keeps the setuid, setgid and sticky bits as well as the permission bits. A failed stat fails the
// test and returns 0 from the zeroed struct.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Names come in directory order. Callers only compare against one-entry lists, so the order never
// matters.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  return names;
}

// Pauses end at once: each wait moves the monotonic time to its deadline and is recorded.
class InstantClock final : public base::Clock {
 public:
  base::WallTime Now() const override { return base::WallTime::FromUnix(1700000000); }
  base::MonoTime MonoNow() const override { return mono_; }
  void WaitUntil(std::unique_lock<std::mutex>&, std::condition_variable&,
                 base::MonoTime deadline) const override {
    // Records the pause measured from the current monotonic time. A 50 ms pause therefore logs 50
    // ms, however many pauses came before it.
    waits.push_back(deadline - mono_);
    mono_ = deadline;
  }
  // Mutable because the Clock methods are const.
  mutable std::vector<base::Duration> waits;

 private:
  mutable base::MonoTime mono_{};
};

// The real file system, with renames that fail a given number of times and a record of the
// modes files are created with.
class FlakyRenames final : public base::FileSystemWrapper {
 public:
  explicit FlakyRenames(int failures)
      : base::FileSystemWrapper(base::RealFileSystem()), failures_(failures) {}

  // Records the mode that was requested, not the mode the file ends up with, so the test sees what
  // WriteStatus asked for.
  base::Result<std::unique_ptr<base::WritableFile>> CreateExclusive(const std::string& path,
                                                                    unsigned mode) override {
    created.push_back(path);
    modes.push_back(mode);
    return real_.CreateExclusive(path, mode);
  }
  // Every call is counted, including failed ones. With failures 2, the first two calls fail and
  // the third renames for real.
  base::Error Rename(const std::string& from, const std::string& to) override {
    ++renames;
    if (failures_ > 0) {
      --failures_;
      return base::Error::New("rename " + from + " " + to + ": permission denied");
    }
    return real_.Rename(from, to);
  }
  base::Error Remove(const std::string& path) override { return real_.Remove(path); }
  base::Error MakeDirs(const std::string& path, unsigned mode) override {
    return real_.MakeDirs(path, mode);
  }
  base::Error SyncDir(const std::string& path) override {
    ++syncs;
    return real_.SyncDir(path);
  }

  std::vector<std::string> created;
  std::vector<unsigned> modes;
  int renames = 0;
  int syncs = 0;

 private:
  base::FileSystem& real_ = base::RealFileSystem();
  int failures_;
};

// The same pid always gives the same document, so EncodeStatus(sample(n)) is the expected file
// content.
Status sample(std::int64_t pid) {
  Status doc = ErrorStatus(Software{"velmo-desktop-node", "1", "c", "linux/amd64"}, pid, 5,
                           base::Error::New("x"));
  return doc;
}

class WriteStatusTest : public ::testing::Test {
 protected:
  void SetUp() override { old_umask_ = ::umask(022); }
  void TearDown() override { ::umask(old_umask_); }
  testsupport::TempDir tmp_;
  mode_t old_umask_ = 0;
};

TEST_F(WriteStatusTest, MakesPrivateFoldersAndFile) {
  // Two missing folder levels, so both must be created, and both with 0700.
  const std::string dir = tmp_.File("node/v2");
  const std::string path = dir + "/status.json";
  FlakyRenames fs(0);
  InstantClock clock;
  // A false Error means success.
  ASSERT_FALSE(WriteStatus(path, sample(1), StatusWriteEnv{&fs, &clock}));
  std::string content;
  ASSERT_TRUE(testsupport::ReadFile(path, &content));
  EXPECT_EQ(content, EncodeStatus(sample(1)));
  EXPECT_EQ(content.back(), '\n');
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(dir), 0700u);
  EXPECT_EQ(modeOf(tmp_.File("node")), 0700u);
  // Only the target remains, because the temporary file was renamed onto it.
  EXPECT_EQ(entries(dir), std::vector<std::string>{"status.json"});
  // Private from the start: created with 0600, through a hidden name beside the target.
  ASSERT_EQ(fs.modes, std::vector<unsigned>{0600u});
  EXPECT_TRUE(
      std::regex_match(fs.created[0], std::regex(".*/node/v2/\\.status\\.json\\.tmp-[0-9]+")))
      << fs.created[0];
  // sync_dir is off, so SyncDir is never called. The first rename succeeds, so there is no pause.
  EXPECT_EQ(fs.syncs, 0);
  EXPECT_TRUE(clock.waits.empty());
}

TEST_F(WriteStatusTest, ReplacesWiderFileAndKeepsExistingFolder) {
  // A folder that already exists must keep its 0755 and not be narrowed to 0700.
  ASSERT_EQ(::chmod(tmp_.path().c_str(), 0755), 0);
  const std::string path = tmp_.File("status.json");
  ASSERT_TRUE(testsupport::WriteFile(path, "old"));
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  // With no env given, the real file system is used.
  ASSERT_FALSE(WriteStatus(path, sample(2)));
  std::string content;
  ASSERT_TRUE(testsupport::ReadFile(path, &content));
  EXPECT_EQ(content, EncodeStatus(sample(2)));
  // The rename puts the new 0600 file in place of the old 0644 one.
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(tmp_.path()), 0755u);
}

// Five attempts with four 50 ms pauses between them. With 4 failures, the fifth rename succeeds.
// With 5 or 9 failures, the rename stops after five tries and the old content stays.
TEST_F(WriteStatusTest, RenameRetries) {
  struct Case {
    int failures;
    bool ok;
    int renames;
    std::size_t pauses;
  };
  const Case cases[] = {
      {0, true, 1, 0},  {1, true, 2, 1}, {4, true, 5, 4},  // the fifth and last try succeeds
      {5, false, 5, 4},                                    // no pause after the last try
      {9, false, 5, 4},
  };
  for (const Case& c : cases) {
    const std::string path = tmp_.File("status.json");
    ASSERT_TRUE(testsupport::WriteFile(path, "previous"));
    // A fresh file system and clock for each case, so the counters start at zero.
    FlakyRenames fs(c.failures);
    InstantClock clock;
    const base::Error err = WriteStatus(path, sample(3), StatusWriteEnv{&fs, &clock});
    EXPECT_EQ(!err, c.ok) << c.failures;
    EXPECT_EQ(fs.renames, c.renames) << c.failures;
    ASSERT_EQ(clock.waits.size(), c.pauses) << c.failures;
    for (base::Duration d : clock.waits) EXPECT_EQ(d, std::chrono::milliseconds(50));
    std::string content;
    ASSERT_TRUE(testsupport::ReadFile(path, &content));
    EXPECT_EQ(content, c.ok ? EncodeStatus(sample(3)) : "previous") << c.failures;
    if (!c.ok) {
      // The returned error is the last rename's error. Each write creates only one temporary file,
      // so created[0] is its path.
      EXPECT_EQ(err.text(), "rename " + fs.created[0] + " " + path + ": permission denied");
    }
    // No temporary file is left behind either way.
    EXPECT_EQ(entries(tmp_.path()), std::vector<std::string>{"status.json"}) << c.failures;
  }
}

// A plain file where the folder should be makes the write return an error.
TEST_F(WriteStatusTest, UnwritableFolderFails) {
  ASSERT_TRUE(testsupport::WriteFile(tmp_.File("file"), "x"));
  // A file where the folder should be: the folder cannot be made.
  EXPECT_TRUE(WriteStatus(tmp_.File("file/status.json"), sample(4)));
}

}  // namespace
}  // namespace desktopnode
