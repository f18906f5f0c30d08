#include "desktop/core/launch_guard.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

constexpr const char* kCanonical = "/opt/velmo-korvex";

Instance at(pid_t pid, std::optional<std::uint64_t> launched, std::string path = kCanonical) {
  return Instance{pid, launched, std::move(path)};
}
Instance elsewhere(pid_t pid, std::optional<std::uint64_t> launched,
                   std::string path = "/home/ada/Downloads/velmo-korvex") {
  return at(pid, launched, std::move(path));
}

TEST(LaunchGuardDecide, FollowsTheInstallPlaceThenTheAge) {
  const struct {
    const char* what;
    Instance me;
    std::vector<Instance> running;
    Decision want;
  } cases[] = {
      {"canonical, alone", at(500, 900), {}, Decision::proceed()},
      {"canonical, only itself listed", at(500, 900), {at(500, 900)}, Decision::proceed()},
      {"canonical, second launch of the canonical copy",
       at(500, 900),
       {at(400, 800), at(500, 900)},
       Decision::activateExisting(400)},
      {"canonical, a younger canonical copy stays behind",
       at(500, 900),
       {at(600, 950)},
       Decision::proceed()},
      {"canonical, equal ages: the smaller pid is older",
       at(500, 900),
       {at(499, 900)},
       Decision::activateExisting(499)},
      {"canonical, equal ages: a larger pid is younger",
       at(500, 900),
       {at(501, 900)},
       Decision::proceed()},
      {"canonical, an unknown launch date is the oldest possible",
       at(500, 1),
       {at(900, std::nullopt)},
       Decision::activateExisting(900)},
      {"canonical, the oldest of several canonical copies",
       at(500, 900),
       {at(300, 700), at(200, 600), at(250, 600)},
       Decision::activateExisting(200)},
      {"canonical, replaces the copies elsewhere, older or not, pids ascending",
       at(500, 900),
       {elsewhere(700, 100), at(500, 900), elsewhere(300, 990), elsewhere(450, 5, "/srv/vk")},
       Decision::replaceOthers({300, 450, 700})},
      {"canonical, an older canonical copy wins over replacing",
       at(500, 900),
       {elsewhere(700, 100), at(400, 800)},
       Decision::activateExisting(400)},
      {"canonical, a younger canonical copy and one elsewhere: replace only elsewhere",
       at(500, 900),
       {at(600, 950), elsewhere(700, 10)},
       Decision::replaceOthers({700})},
      {"elsewhere, alone", elsewhere(500, 900), {elsewhere(500, 900)}, Decision::proceed()},
      {"elsewhere, gives way to a younger canonical copy",
       elsewhere(500, 100),
       {at(800, 999), elsewhere(500, 100)},
       Decision::activateExisting(800)},
      {"elsewhere, the oldest canonical copy, not the oldest copy",
       elsewhere(500, 100),
       {elsewhere(50, 1), at(800, 999), at(700, 998)},
       Decision::activateExisting(700)},
      {"elsewhere, an older copy from another folder",
       elsewhere(500, 900),
       {elsewhere(300, 800, "/srv/vk")},
       Decision::activateExisting(300)},
      {"elsewhere, a younger copy from another folder stays behind",
       elsewhere(500, 900),
       {elsewhere(600, 901, "/srv/vk")},
       Decision::proceed()},
      {"elsewhere, equal ages: the smaller pid wins",
       elsewhere(500, 900),
       {elsewhere(600, 900), elsewhere(499, 900)},
       Decision::activateExisting(499)},
      {"elsewhere, an unknown launch date is the oldest possible",
       elsewhere(500, 1),
       {elsewhere(600, 2), elsewhere(700, std::nullopt)},
       Decision::activateExisting(700)},
      {"elsewhere, this copy itself unknown is oldest",
       elsewhere(500, std::nullopt),
       {elsewhere(100, 1)},
       Decision::proceed()},
      {"a path that differs by a trailing slash is not canonical",
       elsewhere(500, 1),
       {elsewhere(600, 2, "/opt/velmo-korvex/")},
       Decision::proceed()},
      {"an empty path is elsewhere",
       at(500, 900),
       {elsewhere(600, 950, "")},
       Decision::replaceOthers({600})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LaunchGuard::decide(c.me, c.running, kCanonical), c.want) << c.what;
  }
}

TEST(LaunchGuardOldest, IsTheFirstThatNoLaterOneBeats) {
  EXPECT_EQ(LaunchGuard::oldest({}), std::nullopt);
  // Two records of the same age and pid: the first is taken.
  const Instance a = at(5, 10, "/a"), b = at(5, 10, "/b");
  EXPECT_EQ(LaunchGuard::oldest({a, b}), a);
  EXPECT_EQ(LaunchGuard::oldest({at(9, 20), at(7, 10), at(8, 10)}), at(7, 10));
  EXPECT_TRUE(LaunchGuard::older(at(9, std::nullopt), at(1, 0)));
  EXPECT_FALSE(LaunchGuard::older(at(1, 0), at(1, 0)));
}

TEST(CleanPathForLog, ShowsHomeAsTildeAndDropsWhatALogLineMustNotHold) {
  const std::string home = "/home/ada";
  const struct {
    const char* what;
    std::string path;
    std::string want;
  } cases[] = {
      {"plain", "/srv/velmo-korvex", "/srv/velmo-korvex"},
      {"under home", "/home/ada/Downloads/vk", "~/Downloads/vk"},
      {"home itself", "/home/ada", "~"},
      {"a longer name that starts like home", "/home/adam/vk", "/home/adam/vk"},
      {"home elsewhere than at the start", "/srv/home/ada/vk", "/srv/home/ada/vk"},
      {"a forged log line", "/tmp/x\nvelmo-korvex: fake\r\x1b[2J", "/tmp/xvelmo-korvex: fake[2J"},
      {"DEL and C1 controls",
       "/a\x7f"
       "b\xc2\x85"
       "c\xc2\x9f"
       "d",
       "/abcd"},
      {"non-ASCII letters stay", "/home/ada/Téléchargements", "~/Téléchargements"},
      {"invalid bytes as U+FFFD", "/a\xff\xc0\x80", "/a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"empty", "", "?"},
      {"only controls", "\n\t", "?"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPathForLog(c.path, home), c.want) << c.what;

  // Bounded, and never cut inside a character.
  std::string longPath = "/";
  for (int i = 0; i < 300; ++i) longPath += "é";
  const std::string cut = cleanPathForLog(longPath, home);
  EXPECT_LE(cut.size(), 203u);
  EXPECT_GE(cut.size(), 200u);
  EXPECT_EQ(cut.size() % 2, 1u) << "a two-byte character was split";
  // No home at all: nothing is taken for it.
  EXPECT_EQ(cleanPathForLog("/x", ""), "/x");
  EXPECT_EQ(cleanPathForLog("/x", "/"), "/x");
}

TEST(OtherCopyStartedLine, NamesThePath) {
  EXPECT_EQ(otherCopyStartedLine("~/Downloads/vk"),
            "velmo-korvex: another copy of Velmo Korvex started (~/Downloads/vk); asking it to "
            "quit");
}

}  // namespace
}  // namespace vk
