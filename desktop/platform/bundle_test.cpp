/*
 * Tests Bundle against a made-up install tree in a temporary folder. Each test first builds the
 * tree's folders, then writes or plants info.json and the presets, reads the tree with Bundle::at,
 * and checks its paths, info keys and presets. The last test checks Bundle::locate against the
 * test binary's own path instead.
 */
#include "desktop/platform/bundle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "testsupport/special_files.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

// A made-up install tree: bin/, libexec/velmo-korvex/ and share/velmo-korvex/.
class BundleTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // Parents come before their children in this list, because mkdir makes one level only and
    // fails when the parent is missing.
    for (const char* dir :
         {"/bin", "/libexec", "/libexec/velmo-korvex", "/share", "/share/velmo-korvex"}) {
      ASSERT_EQ(::mkdir((m_dir.path() + dir).c_str(), 0755), 0) << dir;
    }
  }
  const std::string& root() const { return m_dir.path(); }
  void writeShared(const std::string& name, const std::string& text) {
    ASSERT_TRUE(testsupport::WriteFile(root() + "/share/velmo-korvex/" + name, text));
  }

 private:
  testsupport::TempDir m_dir;
};

TEST_F(BundleTree, PathsInfoAndPresets) {
  writeShared("info.json", R"({"CFBundleIdentifier": "org.velmo.korvex.preview",
                               "VelmoReleaseTier": "developer-preview", "VelmoSigning": 3})");
  writeShared("network.json", "{}");

  // Bundle::at trims the two trailing slashes, so root equals root() and appPath gets no "//bin".
  const Bundle b = Bundle::at(root() + "//");
  EXPECT_EQ(b.root, root());
  EXPECT_EQ(b.appPath(), root() + "/bin/velmo-korvex");
  EXPECT_EQ(b.daemonPath(), root() + "/libexec/velmo-korvex/velmo-desktop-node");
  EXPECT_EQ(b.identifier(), "org.velmo.korvex.preview");
  EXPECT_EQ(b.infoString("VelmoReleaseTier"), "developer-preview");
  EXPECT_EQ(b.infoString("VelmoSigning"), std::nullopt) << "not text";
  EXPECT_EQ(b.infoString("VelmoBuildCommit"), std::nullopt);
  EXPECT_EQ(b.networkPreset(), root() + "/share/velmo-korvex/network.json");
  // probe-network.json was never written, so ifExists gives none.
  EXPECT_EQ(b.probePreset(), std::nullopt);
}

// Whatever is wrong with info.json, the bundle carries no info rather than failing.
TEST_F(BundleTree, InfoThatIsNoObjectReadsAsEmpty) {
  // The last case pads past the 64 * 1024 cap that Bundle::at reads info.json with, using 70 *
  // 1024 bytes, and still expects no info.
  const struct {
    const char* name;
    std::optional<std::string> text;  // none: no file
  } cases[] = {
      {"missing", std::nullopt},
      {"empty", ""},
      {"not JSON", "CFBundleIdentifier=org.velmo.korvex"},
      {"a list", R"([{"CFBundleIdentifier": "org.velmo.korvex"}])"},
      {"a text", R"("org.velmo.korvex")"},
      {"cut short", R"({"CFBundleIdentifier": "org.velmo.korvex")"},
      {"over the size cap", R"({"CFBundleIdentifier": "org.velmo.korvex", "pad": ")" +
                                std::string(70 * 1024, 'x') + "\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This drops the previous case's file, so the missing case really has none; on an absent file
    // the failed remove is ignored.
    std::remove((root() + "/share/velmo-korvex/info.json").c_str());
    if (c.text) writeShared("info.json", *c.text);
    const Bundle b = Bundle::at(root());
    EXPECT_EQ(b.info, nlohmann::json::object());
    EXPECT_EQ(b.identifier(), std::nullopt);
  }
}

// info.json is read without blocking whatever stands in its place; only a regular file
// (also one a link leads to) holds the bundle's info.
TEST_F(BundleTree, InfoThatIsNoRegularFileReadsAsEmpty) {
  using testsupport::Planted;
  const std::string info = root() + "/share/velmo-korvex/info.json";
  const std::string elsewhere = root() + "/elsewhere.json";
  ASSERT_TRUE(testsupport::WriteFile(elsewhere, R"({"CFBundleIdentifier": "org.velmo.korvex"})"));
  for (const Planted kind : testsupport::kEveryPlanted) {
    SCOPED_TRACE(testsupport::NameOf(kind));
    testsupport::Unplant(info);
    // Only the link kind gets a target; every other kind is planted with an empty one.
    ASSERT_TRUE(testsupport::Plant(kind, info, kind == Planted::kLinkToFile ? elsewhere : ""));
    // If Bundle::at blocks on a FIFO, the watchdog releases it, so the test fails instead of
    // hanging.
    testsupport::Watchdog dog([&] { testsupport::ReleaseFifo(info); });
    const Bundle b = Bundle::at(root());
    EXPECT_FALSE(dog.Fired()) << "blocked on it";
    EXPECT_EQ(b.identifier(), kind == Planted::kLinkToFile
                                  ? std::optional<std::string>("org.velmo.korvex")
                                  : std::nullopt);
  }
}

// The running program's tree is one folder above the folder of its executable.
TEST(Bundle, LocateTakesTheFolderAboveTheExecutablesFolder) {
  // Two parent_path steps mirror installRootOf's two parentOf calls: /x/bin/test gives /x.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(Bundle::locate().root, exe.parent_path().parent_path().string());
}

}  // namespace
}  // namespace vk
