/*
 * Checks the real file system against the promises its interface makes. Each test uses a fresh
 * temporary folder and runs with umask 0, so the modes a test sees are exactly the ones it asked
 * for. The tests cover exclusive creation, bounded and regular-only reads, reading in place,
 * links, temporary folders with full removal, stat, and the lock. They check error texts and
 * causes through `Is`, not only whether a call failed. `FolderOf`'s path rules are tested at the
 * end.
 */
#include "node/base/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "testsupport/special_files.h"
#include "testsupport/temp_dir.h"

namespace base {
namespace {

// Uses lstat, so a symbolic link reports its own bits, not its target's. On failure `st` stays
// zeroed and the result is 0.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class FileSystemTest : public ::testing::Test {
 protected:
  // Sets the umask to 0 for each test so a created file keeps the mode passed in. TearDown puts
  // the old umask back for the other tests in the process.
  void SetUp() override { old_umask_ = ::umask(0); }
  void TearDown() override { ::umask(old_umask_); }
  FileSystem& fs_ = RealFileSystem();
  testsupport::TempDir tmp_;
  mode_t old_umask_ = 0;
};

// Neither a file nor a link, dangling or not, is ever written through or replaced.
TEST_F(FileSystemTest, CreateExclusiveNeverReplacesAnything) {
  ASSERT_TRUE(testsupport::WriteFile(tmp_.File("taken"), "keep"));
  // The link points at "nowhere", which does not exist. If CreateExclusive followed the link it
  // would create that file, and the check below would catch it.
  ASSERT_EQ(::symlink(tmp_.File("nowhere").c_str(), tmp_.File("dangling").c_str()), 0);
  for (const char* name : {"taken", "dangling"}) {
    auto file = fs_.CreateExclusive(tmp_.File(name), 0600);
    ASSERT_FALSE(file.ok()) << name;
    // The real file system reports the failed open in `PathError`'s form with the op "open".
    EXPECT_EQ(file.error().text(), "open " + tmp_.File(name) + ": file exists");
    EXPECT_TRUE(file.error().Is(ErrExist()));
  }
  EXPECT_EQ(testsupport::ReadText(tmp_.File("taken")), "keep");
  EXPECT_FALSE(std::filesystem::exists(tmp_.File("nowhere")));

  auto fresh = fs_.CreateExclusive(tmp_.File("fresh"), 0600);
  ASSERT_TRUE(fresh.ok());
  EXPECT_FALSE((*fresh)->Close());
  EXPECT_EQ(modeOf(tmp_.File("fresh")), 0600u);  // the umask is 0: the mode is the one given
}

TEST_F(FileSystemTest, BoundedRead) {
  // The limit below is 40000, so "at-limit" is accepted at exactly the bound and "over", one byte
  // past it, is refused.
  ASSERT_TRUE(testsupport::WriteFile(tmp_.File("at-limit"), std::string(40000, 'a')));
  ASSERT_TRUE(testsupport::WriteFile(tmp_.File("over"), std::string(40001, 'a')));
  ASSERT_TRUE(testsupport::WriteFile(tmp_.File("empty"), ""));
  ASSERT_EQ(::mkdir(tmp_.File("folder").c_str(), 0700), 0);
  struct Case {
    const char* name;
    std::size_t size;  // of the content read
    std::string error;
  };
  const Case cases[] = {
      {"at-limit", 40000, ""},
      {"empty", 0, ""},
      {"over", 0, "read " + tmp_.File("over") + ": file is larger than 40000 bytes"},
      {"missing", 0, "open " + tmp_.File("missing") + ": no such file or directory"},
      {"folder", 0, "read " + tmp_.File("folder") + ": is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::string> got = ReadFileBounded(fs_, tmp_.File(c.name), 40000);
    // A case whose expected error is empty expects success, and only then is the size compared.
    EXPECT_EQ(got.error().text(), c.error);
    if (got.ok()) EXPECT_EQ(got->size(), c.size);
  }
  // The overload on the real file system attaches the same causes. With a limit of 1, the missing
  // file is still reported as absent, not as too large.
  EXPECT_TRUE(ReadFileBounded(tmp_.File("over"), 40000).error().Is(ErrFileTooLarge()));
  EXPECT_TRUE(ReadFileBounded(tmp_.File("missing"), 1).error().Is(ErrNotExist()));
}

// Whatever stands where a regular file is read is judged without waiting on it: a FIFO no
// one writes into would otherwise hold the reader in open() for good.
TEST_F(FileSystemTest, RegularOnlyReadRefusesWhatIsNoFileWithoutWaiting) {
  ASSERT_TRUE(testsupport::WriteFile(tmp_.File("elsewhere"), "content"));
  for (testsupport::Planted kind : testsupport::kEveryPlanted) {
    SCOPED_TRACE(testsupport::NameOf(kind));
    // One path is reused for every kind; Unplant at the end of each pass clears it for the next
    // kind.
    const std::string path = tmp_.File("planted");
    ASSERT_TRUE(testsupport::Plant(
        kind, path, kind == testsupport::Planted::kLinkToFile ? tmp_.File("elsewhere") : ""));
    // The result is declared outside the block so it outlives the watchdog, which is destroyed at
    // the block's end before the result is examined.
    std::optional<Result<std::string>> read;
    {
      // If the watchdog fires, its callback releases a FIFO at path so a stalled open can return,
      // and Fired then fails the case instead of hanging the test.
      testsupport::Watchdog watchdog([&] { testsupport::ReleaseFifo(path); });
      read = ReadFileBounded(fs_, path, 100, ReadOpen::kRegularOnly);
      EXPECT_FALSE(watchdog.Fired()) << "the read waited on what stands at the path";
    }
    const Result<std::string>& got = *read;
    switch (kind) {
      case testsupport::Planted::kLinkToFile:
        ASSERT_TRUE(got.ok()) << got.error().text();
        EXPECT_EQ(*got, "content");
        break;
      // The link is followed, so a dangling one reports that nothing is there rather than that it
      // is not a regular file.
      case testsupport::Planted::kDanglingLink:
        EXPECT_TRUE(got.error().Is(ErrNotExist())) << got.error().text();
        break;
      // Every other planted kind gets the not-regular text and cause.
      default:
        EXPECT_EQ(got.error().text(), path + " is not a regular file");
        EXPECT_TRUE(got.error().Is(ErrNotRegular()));
    }
    testsupport::Unplant(path);
  }
  // A plain regular file passes kRegularOnly unchanged.
  Result<std::string> plain =
      ReadFileBounded(fs_, tmp_.File("elsewhere"), 100, ReadOpen::kRegularOnly);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(*plain, "content");
}

// A buffer reserved for the whole bound is filled in place: no reallocation leaves a copy
// of the content (a key) behind in freed memory.
TEST_F(FileSystemTest, BoundedReadIntoAReservedBufferNeverReallocates) {
  // The sizes are empty, small, and exactly the limit 65536. The reserve of 65537 is limit + 1, so
  // even the one extra byte read to detect an oversized file fits.
  for (std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{65536}}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(testsupport::WriteFile(tmp_.File("key"), std::string(size, 'k')));
    std::string buf;
    buf.reserve(65537);
    const char* const before = buf.data();
    ASSERT_FALSE(ReadFileBoundedInto(fs_, tmp_.File("key"), 65536, &buf));
    EXPECT_EQ(buf.size(), size);
    // An unchanged data pointer shows the buffer was filled in place and never reallocated.
    EXPECT_EQ(buf.data(), before);
  }
}

TEST_F(FileSystemTest, LinkNeverReplaces) {
  ASSERT_TRUE(testsupport::WriteFile(tmp_.File("staged"), "new"));
  ASSERT_TRUE(testsupport::WriteFile(tmp_.File("live"), "old"));
  Error err = fs_.Link(tmp_.File("staged"), tmp_.File("live"));
  EXPECT_TRUE(err.Is(ErrExist()));
  // The op text names both paths, the source first.
  EXPECT_EQ(err.text(), "link " + tmp_.File("staged") + " " + tmp_.File("live") + ": file exists");
  EXPECT_EQ(testsupport::ReadText(tmp_.File("live")), "old");

  // To a new name the link succeeds, and "second" shares staged's content.
  ASSERT_FALSE(fs_.Link(tmp_.File("staged"), tmp_.File("second")));
  EXPECT_EQ(testsupport::ReadText(tmp_.File("second")), "new");
}

// A folder goes with all in it; a link inside goes as a name, its target stays.
TEST_F(FileSystemTest, TempDirAndRemoveAll) {
  ASSERT_TRUE(testsupport::WriteFile(tmp_.File("target"), "kept"));
  Result<std::string> dir = fs_.MakeTempDir(tmp_.File(".stage-XXXXXX"));
  ASSERT_TRUE(dir.ok()) << dir.error().text();
  // mkdtemp makes the folder 0700; with umask 0 nothing else could narrow it.
  EXPECT_EQ(modeOf(*dir), 0700u);
  EXPECT_TRUE(std::filesystem::path(*dir).filename().string().starts_with(".stage-"));
  // A hard link and a symbolic link inside the folder both lead to "target" outside it. The check
  // after RemoveAll shows that neither was followed.
  ASSERT_FALSE(fs_.Link(tmp_.File("target"), *dir + "/hard"));
  ASSERT_EQ(::symlink(tmp_.File("target").c_str(), (*dir + "/soft").c_str()), 0);
  Result<std::vector<std::string>> names = fs_.ListDir(*dir);
  ASSERT_TRUE(names.ok());
  // ListDir gives no order, so the names are sorted before comparing.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"hard", "soft"}));

  ASSERT_FALSE(fs_.RemoveAll(*dir));
  EXPECT_FALSE(std::filesystem::exists(*dir));
  EXPECT_EQ(testsupport::ReadText(tmp_.File("target")), "kept");
  EXPECT_FALSE(fs_.RemoveAll(*dir)) << "nothing there is no error";

  // The parent "no" does not exist, so mkdtemp fails, and the op is reported as "mkdir".
  EXPECT_EQ(fs_.MakeTempDir(tmp_.File("no/x-XXXXXX")).error().text(),
            "mkdir " + tmp_.File("no/x-XXXXXX") + ": no such file or directory");
}

TEST_F(FileSystemTest, StatTellsLinksApart) {
  ASSERT_TRUE(testsupport::WriteFile(tmp_.File("file"), "x"));
  // Mode 0640 differs from what a new file would get, so matching it proves the bits come from the
  // link's target.
  ASSERT_EQ(::chmod(tmp_.File("file").c_str(), 0640), 0);
  ASSERT_EQ(::symlink(tmp_.File("file").c_str(), tmp_.File("link").c_str()), 0);
  Result<FileInfo> followed = fs_.Stat(tmp_.File("link"), true);
  ASSERT_TRUE(followed.ok());
  EXPECT_EQ(followed->type, FileInfo::Type::kRegular);
  EXPECT_EQ(followed->mode, 0640u);
  EXPECT_GT(followed->mtime_sec, 0);
  Result<FileInfo> itself = fs_.Stat(tmp_.File("link"), false);
  ASSERT_TRUE(itself.ok());
  EXPECT_EQ(itself->type, FileInfo::Type::kSymlink);
  EXPECT_EQ(fs_.Stat(tmp_.File("dir"), true).error().text(),
            "stat " + tmp_.File("dir") + ": no such file or directory");
  EXPECT_TRUE(fs_.Stat(tmp_.File("dir"), true).error().Is(ErrNotExist()));
}

TEST_F(FileSystemTest, LockFile) {
  const std::string path = tmp_.File("x.lock");
  Result<std::unique_ptr<FileLock>> first = fs_.LockFile(path, 0600);
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_EQ(modeOf(path), 0600u);
  // Children of the process must not inherit the lock.
  const int fd = testsupport::OpenDescriptorOn(path);
  ASSERT_GE(fd, 0);
  // FD_CLOEXEC closes the descriptor across exec, so child programs do not carry the lock.
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);

  // The lock belongs to the open file, so a second one in this process conflicts.
  Result<std::unique_ptr<FileLock>> second = fs_.LockFile(path, 0600);
  ASSERT_FALSE(second.ok());
  EXPECT_TRUE(second.error().Is(ErrLocked()));
  // The refused LockFile must close its own descriptor, so the only one left on the path is the
  // first lock's.
  EXPECT_EQ(testsupport::OpenDescriptorOn(path), fd) << "the refused open is closed again";
  // Destroying the lock closes its descriptor and frees the lock, after which a new lock on the
  // path succeeds.
  first->reset();
  EXPECT_EQ(testsupport::OpenDescriptorOn(path), -1);
  EXPECT_TRUE(fs_.LockFile(path, 0600).ok());

  ASSERT_EQ(::symlink(path.c_str(), tmp_.File("link.lock").c_str()), 0);
  // "link.lock" points at the real lock file, yet it is refused with ErrSymlink rather than
  // followed.
  EXPECT_TRUE(fs_.LockFile(tmp_.File("link.lock"), 0600).error().Is(ErrSymlink()));
}

TEST(FolderOfTest, FollowsPathRules) {
  // The cases show three rules: a trailing slash is ignored ("a/b/" gives "a"), doubled slashes
  // inside the folder part stay ("/a//b"), and an empty path gives ".".
  const std::pair<const char*, const char*> cases[] = {
      {"wallet", "."},    {"a/wallet", "a"}, {"/wallet", "/"}, {"/a//b/wallet", "/a//b"},
      {"a//wallet", "a"}, {"", "."},         {"/", "/"},       {"a/b/", "a"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(FolderOf(in), want) << in;
}

}  // namespace
}  // namespace base
