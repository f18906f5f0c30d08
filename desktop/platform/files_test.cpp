/*
 * Checks the whole-file helpers against real files under a temporary folder: capped reads, the
 * atomic write, appends, removal by identity, the folder maker and the path tests. Each test works
 * below `m_dir`, and table-driven tests run every case under SCOPED_TRACE so a failure names its
 * case. The special-file tests plant a FIFO, a folder, links and the like through testsupport and
 * compare `Describe` before and after, to show that nothing there was opened, written through or
 * left changed. A watchdog around the opens turns a blocked open into a failure rather than a
 * hang.
 */
#include "desktop/platform/files.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "testsupport/special_files.h"
#include "testsupport/temp_dir.h"

namespace vk {

// Lets gtest print a failed FolderFailure comparison as the errno's message and its path, and an
// identity as device:inode, instead of raw bytes.
void PrintTo(const FolderFailure& f, std::ostream* os) {
  *os << std::strerror(f.error) << " (" << f.path << ")";
}
void PrintTo(const FileIdentity& id, std::ostream* os) { *os << id.device << ":" << id.inode; }

namespace {

// Sorted, so a comparison with a fixed vector does not depend on directory order; the tests use it
// to show no temporary file was left beside the target.
std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Masking with 07777 drops the file-type bits, so a regular file made with 0600 compares equal to
// 0600u; `st` is zeroed, so a path that cannot be examined gives 0.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

class FilesTest : public ::testing::Test {
 protected:
  // Every path the tests touch is below this folder.
  testsupport::TempDir m_dir;
};

TEST_F(FilesTest, CappedReadTakesOnlyWholeFilesWithinTheCap) {
  testsupport::WriteFile(m_dir.File("ten"), "0123456789");
  testsupport::WriteFile(m_dir.File("empty"), "");
  ::mkdir(m_dir.File("folder").c_str(), 0700);
  ::mkfifo(m_dir.File("fifo").c_str(), 0600);
  struct Case {
    std::string path;
    std::size_t cap;
    std::optional<std::string> bytes;
    std::string error;
  };
  // With the ten-byte file, caps of 10 and 11 take all of it and a cap of 9 fails, so the cap is
  // inclusive; an empty file passes even a cap of 0.
  const Case cases[] = {
      {m_dir.File("ten"), 10, "0123456789", ""},
      {m_dir.File("ten"), 11, "0123456789", ""},
      {m_dir.File("ten"), 9, std::nullopt, "File too large"},
      {m_dir.File("empty"), 0, "", ""},
      {m_dir.File("missing"), 100, std::nullopt, "No such file or directory"},
      {m_dir.File("folder"), 100, std::nullopt, "Not a regular file"},
      // A FIFO would block a plain open until a writer came.
      {m_dir.File("fifo"), 100, std::nullopt, "Not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " cap " + std::to_string(c.cap));
    FileRead read = readFileCapped(c.path, c.cap);
    EXPECT_EQ(read.bytes, c.bytes);
    // The error is checked only for failures; on success its content is not part of the contract.
    if (!c.bytes) EXPECT_EQ(read.error, c.error);
  }
}

// /proc reports a size of 0 for its entries: the read goes by what is there.
TEST_F(FilesTest, CappedReadReadsProcEntriesToTheirEnd) {
  // A cap of 1<<20 (1048576) is ample; the cap of 16 then fails because the real content is
  // longer, although the entry reports size 0.
  FileRead read = readFileCapped("/proc/self/status", 1 << 20);
  ASSERT_TRUE(read.bytes.has_value()) << read.error;
  EXPECT_THAT(*read.bytes, ::testing::HasSubstr("SigIgn:"));
  EXPECT_FALSE(readFileCapped("/proc/self/status", 16).bytes.has_value());
}

TEST_F(FilesTest, AtomicWriteReplacesTheFileWithMode0600AndLeavesNothingElse) {
  // The existing file is made 0644 first, so reading 0600 afterwards shows the replacement's own
  // mode rather than the old file's.
  const std::string path = m_dir.File("velmo-desktop-node.pid");
  testsupport::WriteFile(path, "old content that is longer\n");
  ::chmod(path.c_str(), 0644);
  ASSERT_TRUE(writeFileAtomic(path, "4242\n"));
  std::string content;
  ASSERT_TRUE(testsupport::ReadFile(path, &content));
  EXPECT_EQ(content, "4242\n");
  EXPECT_EQ(modeOf(path), 0600u);
  // Only the target remains: no temporary name survives a successful write.
  EXPECT_EQ(folderEntries(m_dir.path()), std::vector<std::string>{"velmo-desktop-node.pid"});
}

TEST_F(FilesTest, FailedAtomicWriteLeavesNoTemporaryFileAndSaysWhy) {
  // The rename fails: a folder stands at the path.
  const std::string busy = m_dir.File("busy");
  ::mkdir(busy.c_str(), 0700);
  testsupport::WriteFile(busy + "/inside", "x");
  std::string error;
  // The rename onto a non-empty folder fails, and the error is the platform's message for it.
  EXPECT_FALSE(writeFileAtomic(busy, "4242\n", &error));
  EXPECT_EQ(error, "Is a directory");
  // The folder stays and no temporary file is left beside it.
  EXPECT_EQ(folderEntries(m_dir.path()), std::vector<std::string>{"busy"});
  // The temporary file cannot be made: the folder is missing.
  EXPECT_FALSE(writeFileAtomic(m_dir.File("missing/file"), "4242\n", &error));
  EXPECT_EQ(error, "No such file or directory");
}

TEST_F(FilesTest, AppendOpensCreateWith0600AndAppend) {
  const std::string log = m_dir.File("node.log");
  Fd fd = openForAppend(log);
  ASSERT_TRUE(fd.valid());
  EXPECT_TRUE(writeAll(fd.get(), "one\n"));
  fd.close();
  EXPECT_EQ(modeOf(log), 0600u);
  fd = openForAppend(log);
  ASSERT_TRUE(fd.valid());
  EXPECT_TRUE(writeAll(fd.get(), "two\n"));
  fd.close();
  std::string content;
  testsupport::ReadFile(log, &content);
  EXPECT_EQ(content, "one\ntwo\n");
  fd = openForAppend(log);
  // 8 is "one\n" plus "two\n", four bytes each: the second open appended rather than truncating.
  EXPECT_EQ(fileSize(fd.get()), 8u);
  fd.close();
  // An invalid descriptor cannot be examined, so the size is none.
  EXPECT_EQ(fileSize(-1), std::nullopt);
  EXPECT_TRUE(removeFile(log));
  // False the second time: nothing is left to delete.
  EXPECT_FALSE(removeFile(log));
  // Appending never makes the missing parent folder.
  EXPECT_FALSE(openForAppend(m_dir.File("missing/node.log")).valid());
}

// Whatever stands where a regular file is expected, no open blocks on it and what is there
// stays as it was: a read refuses all but a link to a regular file (and that too where links
// are refused), an append (node.log's) refuses everything, and the atomic write replaces the
// entry itself, never writing through it.
TEST_F(FilesTest, SpecialFilesAreRefusedWithoutBlocking) {
  using testsupport::Planted;
  const std::string elsewhere = m_dir.File("elsewhere");
  const std::string path = m_dir.File("node.log");
  // Each kind starts from a clean slate: both the path and the link target are cleared first.
  for (const Planted kind : testsupport::kEveryPlanted) {
    SCOPED_TRACE(testsupport::NameOf(kind));
    const bool linkToFile = kind == Planted::kLinkToFile;
    testsupport::Unplant(path);
    testsupport::Unplant(elsewhere);
    // Only the link-to-file case needs a target with content; for the others `elsewhere` must stay
    // absent.
    if (linkToFile) ASSERT_TRUE(testsupport::WriteFile(elsewhere, "someone else's\n"));
    ASSERT_TRUE(testsupport::Plant(kind, path, elsewhere));
    // Taken before any call, so the checks below can show that what stands at the path was left
    // exactly as it was.
    const std::string before = testsupport::Describe(path);
    {
      // The watchdog's callback releases a FIFO at the path, and Fired() then says whether
      // something here blocked on it.
      testsupport::Watchdog dog([&] { testsupport::ReleaseFifo(path); });
      // The default read follows links, so only a link to a regular file yields bytes; with links
      // refused, not even that.
      EXPECT_EQ(readFileCapped(path, 100).bytes.has_value(), linkToFile);
      EXPECT_FALSE(readFileCapped(path, 100, Links::refuse).bytes.has_value());
      // fileKindAt looks through links: a link to a regular file is regular, and every other
      // planted thing, a dangling link included, is other rather than missing.
      EXPECT_EQ(fileKindAt(path), linkToFile ? FileKind::regular : FileKind::other);
      EXPECT_FALSE(openForAppend(path).valid());
      // A lock file's open: read and write, created when missing.
      EXPECT_EQ(openRegularFile(path, O_RDWR | O_CREAT, Links::refuse, Owner::thisUser).get(), -1);
      // Following links and accepting any owner, only the link to a regular file opens.
      EXPECT_EQ(openRegularFile(path, O_RDONLY, Links::follow, Owner::anyone).get() >= 0,
                linkToFile);
      EXPECT_FALSE(dog.Fired()) << "blocked on it";
    }
    EXPECT_EQ(testsupport::Describe(path), before);
    EXPECT_EQ(testsupport::Describe(elsewhere), linkToFile ? "file someone else's\n" : "nothing");

    testsupport::Watchdog dog([&] { testsupport::ReleaseFifo(path); });
    // The write renames over the entry itself, so every kind but a folder is replaced; the folder
    // makes the rename fail.
    const bool written = writeFileAtomic(path, "4242\n");
    EXPECT_FALSE(dog.Fired()) << "blocked on it";
    EXPECT_EQ(written, kind != Planted::kFolder);
    // On success a regular file stands at the path, while the link's former target keeps its
    // content, as checked next.
    EXPECT_EQ(testsupport::Describe(path), written ? "file 4242\n" : before);
    EXPECT_EQ(testsupport::Describe(elsewhere), linkToFile ? "file someone else's\n" : "nothing");
  }
}

// node.log is handed to the daemon to write into: another user's file there is not the
// app's (only root can make one, and only root could write into it).
TEST_F(FilesTest, AppendRefusesAnotherUsersFile) {
  // Handing a file to another uid with chown needs root, so other users skip the test.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const std::string log = m_dir.File("node.log");
  ASSERT_TRUE(testsupport::WriteFile(log, "theirs\n"));
  ASSERT_EQ(::chown(log.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(openForAppend(log).valid());
  EXPECT_EQ(testsupport::ReadText(log), "theirs\n");
  // With the default Owner::anyone the same file reads fine.
  EXPECT_EQ(readFileCapped(log, 100).bytes, "theirs\n") << "reading is anyone's";
  const FileRead mine = readFileCapped(log, 100, Links::follow, Owner::thisUser);
  EXPECT_EQ(mine.bytes, std::nullopt);
  EXPECT_EQ(mine.error, "Not owned by this user");
  std::string error;
  EXPECT_EQ(openRegularFile(log, O_RDWR, Links::refuse, Owner::thisUser, &error).get(), -1);
  EXPECT_EQ(error, "Not owned by this user");
  // Only the owner check refused it: with Owner::anyone the same read-write open succeeds.
  EXPECT_GE(openRegularFile(log, O_RDWR, Links::refuse, Owner::anyone).get(), 0);
}

TEST_F(FilesTest, OpenOfARegularFileCreatesIt0600AndHandsBackABlockingDescriptor) {
  const std::string lock = m_dir.File("app.lock");
  // With umask 0 a wider creation mode would show through, so reading 0600 proves the function
  // asks for 0600 itself.
  const mode_t old = ::umask(0);
  Fd fd = openRegularFile(lock, O_RDWR | O_CREAT, Links::refuse, Owner::thisUser);
  ::umask(old);
  ASSERT_GE(fd.get(), 0);
  EXPECT_EQ(modeOf(lock), 0600u) << "whatever the umask";
  const int flags = ::fcntl(fd.get(), F_GETFL);
  // The open was made with O_NONBLOCK; the descriptor handed back has it cleared again.
  EXPECT_EQ(flags & O_NONBLOCK, 0);
  EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
  EXPECT_NE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0);
  // Moved, the descriptor has one owner that closes it.
  const int raw = fd.get();
  // Moving leaves the source holding -1, so only `moved` closes the descriptor.
  Fd moved = std::move(fd);
  EXPECT_EQ(fd.get(), -1);
  EXPECT_EQ(moved.get(), raw);
  EXPECT_TRUE(writeAll(moved.get(), "x"));

  std::string error;
  EXPECT_EQ(
      openRegularFile(m_dir.File("missing"), O_RDONLY, Links::follow, Owner::anyone, &error).get(),
      -1);
  EXPECT_EQ(error, "No such file or directory");
}

// An entry is removed only while it is the file that was read: one put in its place since
// (a new copy's) stays, and so does a link to it.
TEST_F(FilesTest, ARemovalByIdentityTakesOnlyTheFileThatWasRead) {
  const std::string path = m_dir.File("entry.json");
  ASSERT_TRUE(testsupport::WriteFile(path, "old\n"));
  const FileRead first = readFileCapped(path, 100, Links::refuse, Owner::thisUser);
  ASSERT_TRUE(first.bytes) << first.error;
  EXPECT_EQ(readFileCapped(path, 100).identity, first.identity) << "the same file";
  // A failed read leaves the identity at its zeroed default.
  EXPECT_EQ(readFileCapped(m_dir.File("missing"), 100).identity, FileIdentity{});

  // The atomic write renames a new file into place, so the path now names another inode.
  ASSERT_TRUE(writeFileAtomic(path, "new\n"));
  const FileRead second = readFileCapped(path, 100);
  EXPECT_NE(second.identity, first.identity) << "replaced";
  // The old identity no longer matches, so nothing is removed and the new content stays.
  EXPECT_FALSE(removeFileIfSame(path, first.identity));
  EXPECT_EQ(testsupport::ReadText(path), "new\n");

  const std::string link = m_dir.File("link.json");
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  // The link is its own entry with its own identity, so it does not match the file it points to.
  EXPECT_FALSE(removeFileIfSame(link, second.identity)) << "a link is not the file";
  EXPECT_EQ(testsupport::Describe(link), "link to " + path + ": file new\n");

  EXPECT_TRUE(removeFileIfSame(path, second.identity));
  EXPECT_EQ(testsupport::Describe(path), "nothing");
  // Once the file is gone, the same identity matches nothing and the call says false.
  EXPECT_FALSE(removeFileIfSame(path, second.identity)) << "gone already";
}

TEST_F(FilesTest, RemovingAnythingTakesAllButAFolderThatHoldsSomething) {
  using testsupport::Planted;
  const std::string path = m_dir.File("left");
  const std::string elsewhere = m_dir.File("elsewhere");
  ASSERT_TRUE(testsupport::WriteFile(elsewhere, "kept\n"));
  // The dangling link points at a name that never exists; the other kinds point at `elsewhere`.
  for (const Planted kind :
       {Planted::kFifo, Planted::kFolder, Planted::kDanglingLink, Planted::kLinkToFile}) {
    SCOPED_TRACE(testsupport::NameOf(kind));
    ASSERT_TRUE(testsupport::Plant(
        kind, path, kind == Planted::kDanglingLink ? m_dir.File("nowhere") : elsewhere));
    EXPECT_TRUE(removeAnyAt(path));
    EXPECT_EQ(testsupport::Describe(path), "nothing");
  }
  // Removing each link deleted only the link, so the shared target is untouched.
  EXPECT_EQ(testsupport::ReadText(elsewhere), "kept\n") << "a link's target stays";
  EXPECT_TRUE(removeAnyAt(elsewhere));
  EXPECT_FALSE(removeAnyAt(elsewhere)) << "nothing there";
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  ASSERT_TRUE(testsupport::WriteFile(path + "/inside", "x"));
  // A folder with an entry in it cannot be deleted, and its content stays.
  EXPECT_FALSE(removeAnyAt(path));
  EXPECT_EQ(testsupport::ReadText(path + "/inside"), "x");
}

TEST_F(FilesTest, FolderMakerMakesWhatIsMissing0700AndReportsWhereItFailed) {
  ASSERT_TRUE(testsupport::WriteFile(m_dir.File("file"), "x"));
  ASSERT_EQ(::mkdir(m_dir.File("open").c_str(), 0755), 0);
  // The chmod is needed because the process umask may have narrowed mkdir's 0755.
  ASSERT_EQ(::chmod(m_dir.File("open").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(m_dir.File("open").c_str(), m_dir.File("link").c_str()), 0);
  // `made` lists the folders a case creates; each must end up 0700 whatever the umask.
  const struct {
    const char* name;
    std::string path;
    Parents parents;
    std::optional<FolderFailure> failure;
    std::vector<std::string> made;  // below the test's folder, each then 0700
  } cases[] = {
      {"one new folder", m_dir.File("a"), Parents::mustExist, std::nullopt, {"a"}},
      {"with its parents", m_dir.File("b/c/d"), Parents::make, std::nullopt, {"b", "b/c", "b/c/d"}},
      {"a parent missing",
       m_dir.File("e/f"),
       Parents::mustExist,
       FolderFailure{ENOENT, m_dir.File("e/f")},
       {}},
      {"a folder already there stays as it is",
       m_dir.File("open"),
       Parents::make,
       std::nullopt,
       {}},
      {"a link to a folder counts as one",
       m_dir.File("link"),
       Parents::mustExist,
       std::nullopt,
       {}},
      {"below a link to a folder", m_dir.File("link/g"), Parents::make, std::nullopt, {"open/g"}},
      {"a file in its place",
       m_dir.File("file"),
       Parents::make,
       FolderFailure{ENOTDIR, m_dir.File("file")},
       {}},
      {"a file in the place of a parent",
       m_dir.File("file/h/i"),
       Parents::make,
       FolderFailure{ENOTDIR, m_dir.File("file/h/i")},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A umask that takes the owner's own bits, and one that gives everything away.
    for (const mode_t mask : {mode_t{0777}, mode_t{0}}) {
      const mode_t old = ::umask(mask);
      const std::optional<FolderFailure> failure = makeFolder(c.path, c.parents);
      ::umask(old);
      EXPECT_EQ(failure, c.failure) << (failure ? failure->path : "made");
      for (const std::string& made : c.made) {
        EXPECT_EQ(modeOf(m_dir.File(made)), 0700u) << made;
      }
      // The second time round, what the first made is there already.
    }
  }
  // An existing folder keeps its mode: the maker does not tighten it.
  EXPECT_EQ(modeOf(m_dir.File("open")), 0755u);
}

TEST_F(FilesTest, FileKindTellsWhatAStoreMayOpen) {
  testsupport::WriteFile(m_dir.File("file"), "x");
  EXPECT_EQ(fileKindAt(m_dir.File("file")), FileKind::regular);
  EXPECT_EQ(fileKindAt(m_dir.File("missing")), FileKind::missing);
  // A path below a regular file cannot exist, yet the answer is other rather than missing.
  EXPECT_EQ(fileKindAt(m_dir.File("file/below")), FileKind::other) << "not a folder above it";
}

TEST_F(FilesTest, ExecutableFileIsARegularFileThatMayRun) {
  const std::string program = m_dir.File("program");
  testsupport::WriteFile(program, "#!/bin/sh\n");
  ::chmod(program.c_str(), 0700);
  const std::string plain = m_dir.File("plain");
  testsupport::WriteFile(plain, "");
  ::chmod(plain.c_str(), 0600);
  ::symlink(program.c_str(), m_dir.File("link").c_str());
  EXPECT_TRUE(isExecutableFile(program));
  // The link is followed to the program, so it counts as executable too.
  EXPECT_TRUE(isExecutableFile(m_dir.File("link")));
  EXPECT_FALSE(isExecutableFile(plain));
  EXPECT_FALSE(isExecutableFile(m_dir.path())) << "a folder is not a program";
  EXPECT_FALSE(isExecutableFile(m_dir.File("missing")));
}

// What stands at a path, after links: a dangling link is nothing, a link to a folder is one.
TEST_F(FilesTest, ExistenceAndFoldersAreSeenThroughLinks) {
  testsupport::WriteFile(m_dir.File("file"), "");
  ::mkdir(m_dir.File("folder").c_str(), 0700);
  ::symlink(m_dir.File("folder").c_str(), m_dir.File("to-folder").c_str());
  ::symlink(m_dir.File("missing").c_str(), m_dir.File("dangling").c_str());
  struct Case {
    const char* name;
    bool exists;
    bool folder;
  };
  // "file/below" has a file where a folder should be, so it is neither an existing path nor a
  // folder.
  const Case cases[] = {
      {"file", true, false},      {"folder", true, true},    {"to-folder", true, true},
      {"dangling", false, false}, {"missing", false, false}, {"file/below", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pathExists(m_dir.File(c.name)), c.exists);
    EXPECT_EQ(isFolder(m_dir.File(c.name)), c.folder);
  }
}

}  // namespace
}  // namespace vk
