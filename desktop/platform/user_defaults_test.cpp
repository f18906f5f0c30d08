#include "desktop/platform/user_defaults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "desktop/platform/test_env.h"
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
    // On disk at once, before the store goes away.
    std::string text;
    ASSERT_TRUE(testsupport::ReadFile(path, &text));
    EXPECT_NE(text.find("loginItemWanted=true"), std::string::npos) << text;
  }
  std::unique_ptr<UserDefaults> again = openUserDefaultsAt(path);
  EXPECT_EQ(again->boolValue("loginItemWanted"), true);
  EXPECT_EQ(again->boolValue("legacyCardDismissed"), false);
  EXPECT_TRUE(again->flag("loginItemWanted"));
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

TEST(MemoryDefaults, KeepsWhatWasSet) {
  MemoryDefaults d;
  EXPECT_EQ(d.boolValue("loginItemWanted"), std::nullopt);
  d.setBool("loginItemWanted", true);
  d.setBool("loginItemWanted", false);
  EXPECT_EQ(d.boolValue("loginItemWanted"), false);
}

}  // namespace
}  // namespace vk
