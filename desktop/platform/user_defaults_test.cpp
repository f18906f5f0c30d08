#include "desktop/platform/user_defaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QLockFile>
#include <filesystem>
#include <string>

#include "desktop/platform/test_env.h"
#include "desktop/testing/wait_until.h"
#include "testsupport/special_files.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

TEST(UserDefaults, WrittenThroughAndReadBackByANewStore) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/velmo-korvex/org.velmo.korvex.conf";
  {
    std::unique_ptr<UserDefaults> d = openUserDefaultsAt(path);
    EXPECT_EQ(d->boolValue("loginItemWanted"), std::nullopt);
    EXPECT_FALSE(d->flag("loginItemWanted"));
    d->setBool("loginItemWanted", true);
    d->setBool("legacyCardDismissed", false);
    EXPECT_EQ(d->boolValue("loginItemWanted"), true);
    // On disk right away, before the store goes away.
    EXPECT_TRUE(waitUntil([&] {
      return testsupport::ReadText(path).find("loginItemWanted=true") != std::string::npos;
    })) << testsupport::ReadText(path);
  }
  std::unique_ptr<UserDefaults> again = openUserDefaultsAt(path);
  EXPECT_EQ(again->boolValue("loginItemWanted"), true);
  EXPECT_EQ(again->boolValue("legacyCardDismissed"), false);
  EXPECT_TRUE(again->flag("loginItemWanted"));
}

// Texts as written, also those INI and QSettings give a meaning of their own (a list's comma,
// a path's slashes, a Boolean's word), and the whole of one that is not ASCII.
TEST(UserDefaults, TextsAreReadBackAsWritten) {
  testsupport::TempDir dir;
  const std::string path = dir.File("defaults.conf");
  const std::string texts[] = {
      "0x" + std::string(64, 'a'),
      "/home/a b/.local/share/Velmo Korvex/node/wallet",
      "one, two",
      "true",
      "\u00e9 \"quoted\" =;#",
      "K\u00f6rvex \u30ce\u30fc\u30c9",
      "",
  };
  {
    std::unique_ptr<UserDefaults> d = openUserDefaultsAt(path);
    EXPECT_EQ(d->stringValue("text0"), std::nullopt);
    for (std::size_t i = 0; i < std::size(texts); ++i) {
      d->setString("text" + std::to_string(i), texts[i]);
    }
  }
  std::unique_ptr<UserDefaults> again = openUserDefaultsAt(path);
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    EXPECT_EQ(again->stringValue("text" + std::to_string(i)), texts[i]) << texts[i];
  }
  EXPECT_EQ(again->boolValue("text0"), std::nullopt);
  MemoryDefaults memory;
  memory.setString("nodeID", texts[0]);
  EXPECT_EQ(memory.stringValue("nodeID"), texts[0]);
  EXPECT_EQ(memory.stringValue("other"), std::nullopt);
}

TEST(UserDefaults, AValueThatIsNoBooleanReadsAsNone) {
  testsupport::TempDir dir;
  const std::string path = dir.File("defaults.conf");
  ASSERT_TRUE(testsupport::WriteFile(path,
                                     "[General]\nyes=yes\none=1\nupper=True\nlist=true, false\n"
                                     "empty=\nfine=false\n"));
  std::unique_ptr<UserDefaults> d = openUserDefaultsAt(path);
  for (const char* key : {"yes", "one", "upper", "list", "empty", "missing"}) {
    EXPECT_EQ(d->boolValue(key), std::nullopt) << key;
    EXPECT_FALSE(d->flag(key)) << key;
  }
  EXPECT_EQ(d->boolValue("fine"), false);
}

TEST(UserDefaults, TheBundlesFileUnderTheConfigFolder) {
  testsupport::TempDir dir;
  const struct {
    const char* name;
    std::optional<std::string> xdg;
    std::string folder;
  } cases[] = {
      {"XDG_CONFIG_HOME", dir.path() + "/config", dir.path() + "/config"},
      {"relative XDG_CONFIG_HOME", "config", dir.path() + "/home/.config"},
      {"unset", std::nullopt, dir.path() + "/home/.config"},
  };
  ScopedEnv home("HOME", dir.path() + "/home");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    openUserDefaults("org.velmo.korvex.preview")->setBool("loginItemOffered", true);
    std::unique_ptr<UserDefaults> at =
        openUserDefaultsAt(c.folder + "/velmo-korvex/org.velmo.korvex.preview.conf");
    EXPECT_EQ(at->boolValue("loginItemOffered"), true);
    std::filesystem::remove_all(c.folder);
  }
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Like every other folder and file of the app, the settings are the user's alone, whatever
// the umask: one that gives everything away, and one that takes the owner's own bits.
TEST(UserDefaults, TheFolderAndFileAreTheUsersAlone) {
  for (const mode_t mask : {mode_t{0}, mode_t{0277}}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    testsupport::TempDir dir;
    const std::string folder = dir.path() + "/config/velmo-korvex";
    const std::string path = folder + "/org.velmo.korvex.conf";
    const mode_t old = ::umask(mask);
    {
      std::unique_ptr<UserDefaults> d = openUserDefaultsAt(path);
      d->setBool("loginItemWanted", true);
      d->setBool("loginItemOffered", true);
      QCoreApplication::processEvents();
    }
    ::umask(old);
    EXPECT_EQ(modeOf(dir.path() + "/config"), 0700u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(openUserDefaultsAt(path)->boolValue("loginItemOffered"), true);
  }
}

bool isFifo(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Lets go of whatever a regressed store blocks on: an open of a FIFO, or QSettings' wait for
// a lock file that a folder stands in for.
void release(const std::string& path) {
  if (isFifo(path)) {
    testsupport::ReleaseFifo(path);
  } else {
    testsupport::Unplant(path);
  }
}

// QSettings opens the file and its lock file itself, blocking, whenever it reads or syncs.
// Whatever other than a regular file stands at either, the store does not block: it starts
// from the defaults, keeps what is set in memory and writes nothing there or through it.
TEST(UserDefaults, SomethingOtherThanARegularFileIsNeverOpened) {
  using testsupport::Planted;
  testsupport::TempDir dir;
  const std::string path = dir.File("org.velmo.korvex.conf");
  const std::string elsewhere = dir.File("elsewhere.conf");
  const struct {
    std::string at;
    Planted kind;
  } cases[] = {
      {path, Planted::kFifo},
      {path, Planted::kFolder},
      {path, Planted::kDanglingLink},
      {path, Planted::kLinkToDevice},
      {path + ".lock", Planted::kFifo},
      {path + ".lock", Planted::kFolder},
      {path + ".lock", Planted::kDanglingLink},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(testsupport::NameOf(c.kind)) + " at " + c.at);
    testsupport::Unplant(path);
    testsupport::Unplant(path + ".lock");
    if (c.at != path)
      ASSERT_TRUE(testsupport::WriteFile(path, "[General]\nloginItemWanted=true\n"));
    ASSERT_TRUE(testsupport::Plant(c.kind, c.at, elsewhere));
    const std::string before = testsupport::Describe(path);
    const std::string planted = testsupport::Describe(c.at);
    testsupport::Watchdog dog([&] { release(c.at); });
    {
      std::unique_ptr<UserDefaults> d = openUserDefaultsAt(path);
      d->setBool("loginItemOffered", true);
      EXPECT_EQ(d->boolValue("loginItemOffered"), true) << "kept for this run";
      // The later sync QSettings queues for itself.
      QCoreApplication::processEvents();
    }
    EXPECT_FALSE(dog.Fired()) << "blocked on it";
    EXPECT_EQ(testsupport::Describe(path), before) << "written";
    EXPECT_EQ(testsupport::Describe(c.at), planted);
    EXPECT_EQ(testsupport::Describe(elsewhere), "nothing") << "written through the link";
    EXPECT_EQ(openUserDefaultsAt(path)->boolValue("loginItemOffered"), std::nullopt);
  }
}

// A FIFO that takes the file's place while the app runs: neither QSettings' own later sync
// nor the next change opens it.
TEST(UserDefaults, AFileReplacedByAFifoLaterIsNotOpened) {
  testsupport::TempDir dir;
  const std::string path = dir.File("org.velmo.korvex.conf");
  std::unique_ptr<UserDefaults> d = openUserDefaultsAt(path);
  d->setBool("loginItemWanted", true);
  ASSERT_TRUE(waitUntil([&] {
    return testsupport::ReadText(path).find("loginItemWanted=true") != std::string::npos;
  }));
  ASSERT_EQ(::unlink(path.c_str()), 0);
  ASSERT_TRUE(testsupport::Plant(testsupport::Planted::kFifo, path));
  testsupport::Watchdog dog([&] { testsupport::ReleaseFifo(path); });
  QCoreApplication::processEvents();
  d->setBool("loginItemOffered", true);
  EXPECT_FALSE(dog.Fired()) << "blocked on it";
  EXPECT_EQ(d->boolValue("loginItemWanted"), true);
  EXPECT_EQ(d->boolValue("loginItemOffered"), true);
  EXPECT_TRUE(isFifo(path));
}

// A link to a regular file (a configuration kept elsewhere) is the user's to make: it is read
// and written through.
TEST(UserDefaults, ALinkToARegularFileIsFollowed) {
  testsupport::TempDir dir;
  const std::string path = dir.File("org.velmo.korvex.conf");
  const std::string elsewhere = dir.File("elsewhere.conf");
  ASSERT_TRUE(testsupport::WriteFile(elsewhere, "[General]\nloginItemWanted=true\n"));
  ASSERT_TRUE(testsupport::Plant(testsupport::Planted::kLinkToFile, path, elsewhere));
  std::unique_ptr<UserDefaults> d = openUserDefaultsAt(path);
  EXPECT_EQ(d->boolValue("loginItemWanted"), true);
  d->setBool("loginItemOffered", true);
  d.reset();  // its end waits for the write
  EXPECT_EQ(openUserDefaultsAt(elsewhere)->boolValue("loginItemOffered"), true);
  EXPECT_EQ(std::filesystem::read_symlink(path), elsewhere);
}

// A write the file holds (here its lock, held by another writer, as a configuration folder
// on a file system that does not answer holds every call): the change reads back at once and
// reaches the file once the lock goes.
TEST(UserDefaults, AChangeDoesNotWaitForTheFile) {
  testsupport::TempDir dir;
  const std::string path = dir.File("org.velmo.korvex.conf");
  std::unique_ptr<UserDefaults> d = openUserDefaultsAt(path);
  QLockFile held(QString::fromStdString(path + ".lock"));
  ASSERT_TRUE(held.tryLock(0));
  {
    testsupport::Watchdog dog([&] { held.unlock(); });
    d->setBool("legacyCardDismissed", true);
    EXPECT_FALSE(dog.Fired()) << "the change waited for the file";
  }
  EXPECT_EQ(d->boolValue("legacyCardDismissed"), true);
  held.unlock();
  d.reset();
  EXPECT_EQ(openUserDefaultsAt(path)->boolValue("legacyCardDismissed"), true);
}

TEST(MemoryDefaults, KeepsWhatWasSet) {
  MemoryDefaults d;
  EXPECT_EQ(d.boolValue("loginItemWanted"), std::nullopt);
  d.setBool("loginItemWanted", true);
  d.setBool("loginItemWanted", false);
  EXPECT_EQ(d.boolValue("loginItemWanted"), false);
}

}  // namespace
}  // namespace vk
