/*
 * Checks the version text, the shape of the recorded commit, the commit precedence rule and the
 * platform name for the build target.
 */
#include "node/buildinfo/buildinfo.h"

#include <gtest/gtest.h>

#include <regex>

namespace buildinfo {
namespace {

TEST(BuildInfoTest, VersionIsTheRelease) { EXPECT_EQ(Get().version, "1.0.0"); }

TEST(BuildInfoTest, CommitIsARevisionOrUnknown) {
  // Whatever the build recorded, it is one token that fits on the version line.
  EXPECT_TRUE(std::regex_match(Get().commit, std::regex("[A-Za-z0-9._+-]+"))) << Get().commit;
}

TEST(BuildInfoTest, CommitRule) {
  struct Case {
    const char* fixed;
    const char* vcs;
    const char* want;
  };
  // Each case checks one step of the fallback order: the fixed revision, then the version-control
  // revision, then "unknown".
  const Case cases[] = {
      {"", "", "unknown"},
      {"", "0123abcd", "0123abcd"},
      {"v1.0.0-release", "", "v1.0.0-release"},
      {"v1.0.0-release", "0123abcd", "v1.0.0-release"},  // the fixed setting wins
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chooseCommit(c.fixed, c.vcs), c.want) << c.fixed << " / " << c.vcs;
  }
}

TEST(BuildInfoTest, PlatformNamesTheBuildTarget) {
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(kPlatform, "linux/amd64");
#elif defined(__linux__) && defined(__aarch64__)
  EXPECT_EQ(kPlatform, "linux/arm64");
#else
  // Other targets are only checked for the <os>/<arch> shape.
  EXPECT_TRUE(std::regex_match(std::string(kPlatform), std::regex("[a-z]+/[a-z0-9]+")));
#endif
}

}  // namespace
}  // namespace buildinfo
