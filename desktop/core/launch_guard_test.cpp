/*
 * Tests the choice between a starting copy and a running one, and the log form of a path. The
 * decide rows vary pid and launch time alongside the paths to show that only where each copy is
 * installed matters, and that a trailing slash counts as another place. The path rows cover home
 * shown as ~, dropped controls, U+FFFD for undecodable bytes and the length cap.
 */
#include "desktop/core/launch_guard.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

constexpr const char* kCanonical = "/opt/velmo-korvex";

// A copy installed at kCanonical unless another path is given; decide carries pid and launch time
// but never reads them.
Instance at(pid_t pid, std::optional<std::uint64_t> launched, std::string path = kCanonical) {
  return Instance{pid, launched, std::move(path)};
}
Instance elsewhere(pid_t pid, std::optional<std::uint64_t> launched,
                   std::string path = "/home/ada/Downloads/velmo-korvex") {
  return at(pid, launched, std::move(path));
}

// The starting copy off the canonical path gives way at once, even before the running one
// publishes. On the path, no owner means waiting, and an owner off the path, empty path included,
// is replaced. Launch times are set both ways to show that age never decides.
TEST(LaunchGuardDecide, TheRunningCopyStaysUnlessOnlyTheStartingOneIsInstalled) {
  const struct {
    const char* what;
    Instance me;
    std::optional<Instance> owner;
    Decision want;
  } cases[] = {
      {"second launch of the installed copy", at(500, 900), at(400, 800),
       Decision::activateExisting},
      {"the installed copy, the running one younger: it still stays", at(500, 900), at(600, 950),
       Decision::activateExisting},
      {"the installed copy while a copy from elsewhere runs, older or not", at(500, 900),
       elsewhere(700, 100), Decision::replaceOthers},
      {"the installed copy, the running one not published yet", at(500, 900), std::nullopt,
       Decision::waitForEntry},
      {"the installed copy, the running one from an empty path", at(500, 900),
       elsewhere(600, 950, ""), Decision::replaceOthers},
      {"elsewhere, the installed copy runs", elsewhere(500, 100), at(800, 999),
       Decision::activateExisting},
      {"elsewhere, a copy from another folder runs", elsewhere(500, 900),
       elsewhere(300, 800, "/srv/vk"), Decision::activateExisting},
      {"elsewhere, a younger copy from another folder runs", elsewhere(500, 900),
       elsewhere(600, 901, "/srv/vk"), Decision::activateExisting},
      {"elsewhere, the running one not published yet", elsewhere(500, 900), std::nullopt,
       Decision::activateExisting},
      {"a trailing slash is not the install place", elsewhere(500, 1, "/opt/velmo-korvex/"),
       elsewhere(600, 2), Decision::activateExisting},
      {"the running copy with a trailing slash is not installed", at(500, 1),
       elsewhere(600, 2, "/opt/velmo-korvex/"), Decision::replaceOthers},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LaunchGuard::decide(c.me, c.owner, kCanonical), c.want) << c.what;
  }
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
  // In the forged-line row, the newline, the carriage return and the escape byte are dropped,
  // while the printable "[2J" after the escape stays.
  for (const auto& c : cases) EXPECT_EQ(cleanPathForLog(c.path, home), c.want) << c.what;

  // Bounded, and never cut inside a character.
  std::string longPath = "/";
  for (int i = 0; i < 300; ++i) longPath += "é";
  const std::string cut = cleanPathForLog(longPath, home);
  // There is no home prefix, so the text is "/" plus two-byte é: sizes run 1, 3, 5 and so on, and
  // the loop stops at the first size past 199, which is 201. The bounds leave room for a four-byte
  // last character.
  EXPECT_LE(cut.size(), 203u);
  EXPECT_GE(cut.size(), 200u);
  // A slash plus whole two-byte characters always has an odd size; an even size means half a
  // character was kept.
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
