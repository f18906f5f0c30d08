/*
 * Checks the data paths against a temporary home folder. The tests cover the tier folder under
 * each kind of XDG_DATA_HOME, redaction of a leading home folder only, and folder creation: its
 * modes, a repeat run, leaving existing folders alone and the text of the first failure. HOME and
 * XDG_DATA_HOME are set per case through ScopedEnv objects scoped to the loop body or test.
 */
#include "desktop/platform/data_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "desktop/platform/test_env.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

// The product tier is expected to use the first identifier as its folder name; the dev preview
// uses "Velmo Korvex".
const BundleIdentifiers kIds{"org.velmo.korvex", "org.velmo.korvex.preview"};

int modeOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  // 07777 keeps the permission bits along with setuid, setgid and sticky, dropping the file-type
  // bits. The -1 for a path that cannot be read never equals an expected mode.
  return static_cast<int>(st.st_mode & 07777);
}

TEST(DataPaths, FolderOfEachTierUnderTheDataHome) {
  testsupport::TempDir home;
  ScopedEnv h("HOME", home.path());
  const std::string local = home.path() + "/.local/share";
  const struct {
    const char* name;
    std::optional<std::string> xdg;
    std::string base;
  } cases[] = {
      {"absolute", "/srv/data", "/srv/data"},   {"trailing slash", "/srv/data/", "/srv/data"},
      {"relative is not taken", "data", local}, {"empty", "", local},
      {"unset", std::nullopt, local},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A relative, empty or unset value each fall back to $HOME/.local/share; an absolute one loses
    // its trailing slash.
    ScopedEnv x("XDG_DATA_HOME", c.xdg);
    EXPECT_EQ(DataPaths::forTier(ReleaseTier::devPreview, kIds).appSupport,
              c.base + "/Velmo Korvex");
    EXPECT_EQ(DataPaths::forTier(ReleaseTier::product, kIds).appSupport,
              c.base + "/org.velmo.korvex");
  }

  // With the variable unset, the base lies in the temporary home, which displayPath shows as "~".
  ScopedEnv x("XDG_DATA_HOME", std::nullopt);
  const DataPaths p = DataPaths::forTier(ReleaseTier::devPreview, kIds);
  EXPECT_EQ(p.displayPath(), "~/.local/share/Velmo Korvex");
  EXPECT_EQ(p.wallet(), local + "/Velmo Korvex/node/wallet");
  EXPECT_EQ(p.statusFile(), local + "/Velmo Korvex/node/v2/status.json");
  EXPECT_EQ(p.probeState(), local + "/Velmo Korvex/node/v2/probe-state.json");
  EXPECT_EQ(p.nodeLog(), local + "/Velmo Korvex/node/v2/node.log");
  EXPECT_EQ(p.pidFile(), local + "/Velmo Korvex/node/v2/velmo-desktop-node.pid");
}

TEST(DataPaths, RedactHomeOnlyALeadingHomeFolder) {
  const struct {
    const char* home;
    const char* path;
    const char* shown;
  } cases[] = {
      {"/home/ada", "/home/ada", "~"},
      {"/home/ada/", "/home/ada/x/y", "~/x/y"},
      {"/home/ada", "/home/adam/x", "/home/adam/x"},
      {"/home/ada", "/srv/home/ada/x", "/srv/home/ada/x"},
      {"/", "/etc/x", "/etc/x"},
  };
  for (const auto& c : cases) {
    // A trailing slash on HOME is stripped, so "/home/ada/" redacts "/home/ada/x/y" to "~/x/y". A
    // HOME of "/" redacts nothing.
    ScopedEnv h("HOME", std::string(c.home));
    EXPECT_EQ(redactHome(c.path), c.shown) << c.home << " " << c.path;
  }
}

class EnsureDirectories : public ::testing::Test {
 protected:
  // The folder "data" does not exist yet, so creation must also make a parent above the data
  // folder.
  DataPaths paths() const { return DataPaths{m_dir.path() + "/data/Velmo Korvex"}; }
  std::string under(const std::string& name) const { return m_dir.path() + "/" + name; }

 private:
  testsupport::TempDir m_dir;
};

// Missing folders, their parents included, are made 0700 even under a umask that would
// take the owner's own bits.
TEST_F(EnsureDirectories, MakesWhatIsMissingPrivate) {
  const DataPaths p = paths();
  // The old umask is restored right after the call, before any assertion can end the test early.
  const mode_t old = ::umask(0277);
  const std::optional<std::string> error = p.ensureDirectories();
  ::umask(old);
  ASSERT_EQ(error, std::nullopt);
  for (const std::string& dir : {under("data"), p.appSupport, p.nodeDir(), p.v2Dir()}) {
    EXPECT_EQ(modeOf(dir), 0700) << dir;
  }
  EXPECT_EQ(p.ensureDirectories(), std::nullopt) << "a second run";
}

TEST_F(EnsureDirectories, LeavesWhatExistsAsItIs) {
  const DataPaths p = paths();
  ASSERT_EQ(::mkdir(under("data").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(p.appSupport.c_str(), 0755), 0);
  // mkdir's 0755 is itself cut by the umask, so chmod sets the exact mode the test expects to
  // survive.
  ASSERT_EQ(::chmod(p.appSupport.c_str(), 0755), 0);
  ASSERT_EQ(p.ensureDirectories(), std::nullopt);
  EXPECT_EQ(modeOf(p.appSupport), 0755);
  // Only the missing inner folders are made, each at 0700.
  EXPECT_EQ(modeOf(p.nodeDir()), 0700);
  EXPECT_EQ(modeOf(p.v2Dir()), 0700);
}

TEST_F(EnsureDirectories, ReportsTheFirstFailureWithItsPath) {
  // A file in the place of a parent of the data folder.
  ASSERT_TRUE(testsupport::WriteFile(under("data"), "x"));
  // lstat fails on appSupport because its parent is a file, so creation is attempted there. The
  // error text carries appSupport's path, not the path of the file "data".
  EXPECT_EQ(paths().ensureDirectories(), "Not a directory (" + paths().appSupport + ")");

  // A file in the place of the node folder is left alone; the folder inside it fails.
  ASSERT_EQ(std::remove(under("data").c_str()), 0);
  ASSERT_EQ(::mkdir(under("data").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(paths().appSupport.c_str(), 0700), 0);
  // The node path now exists as a file, so lstat skips it. Making v2Dir beneath it then fails with
  // its own path.
  ASSERT_TRUE(testsupport::WriteFile(paths().nodeDir(), "x"));
  EXPECT_EQ(paths().ensureDirectories(), "Not a directory (" + paths().v2Dir() + ")");
}

}  // namespace
}  // namespace vk
