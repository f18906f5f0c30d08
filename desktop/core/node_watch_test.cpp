#include "desktop/core/node_watch.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

NodeStatus document(std::string state, std::optional<std::string> error = std::nullopt) {
  NodeStatus s;
  s.pid = 7;
  s.state = std::move(state);
  s.error = std::move(error);
  return s;
}

TEST(AgeWords, ReadWellForEveryAge) {
  const struct {
    seconds age;
    const char* words;
    seconds untilChange;
  } cases[] = {
      {seconds(-5), "0 s", seconds(1)},
      {seconds(0), "0 s", seconds(1)},
      {seconds(30), "30 s", seconds(1)},
      {seconds(59), "59 s", seconds(1)},
      {minutes(1), "1 min", minutes(1)},
      {minutes(1) + seconds(59), "1 min", seconds(1)},
      {minutes(2), "2 min", minutes(1)},
      {minutes(59) + seconds(30), "59 min", seconds(30)},
      {hours(1), "1 h", hours(1)},
      {hours(5) + minutes(20), "5 h", minutes(40)},
      {hours(47) + minutes(59), "47 h", minutes(1)},
      {hours(48), "2 days", hours(24)},
      {hours(24 * 9 + 23), "9 days", hours(1)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ageWords(c.age), c.words) << c.age.count();
    EXPECT_EQ(untilAgeWordsChange(c.age), c.untilChange) << c.age.count();
    // The words hold until the change and not after it.
    if (c.age >= seconds(0)) {
      EXPECT_EQ(ageWords(c.age + c.untilChange - seconds(1)), c.words) << c.age.count();
      EXPECT_NE(ageWords(c.age + c.untilChange), c.words) << c.age.count();
    }
  }
}

TEST(NodeWatch, QuietFromTheLimitOn) {
  EXPECT_FALSE(isQuiet({}));
  EXPECT_FALSE(isQuiet({seconds(29)}));
  EXPECT_TRUE(isQuiet({seconds(30)}));
  EXPECT_TRUE(isQuiet({hours(3)}));
}

TEST(NodeWatch, TheCardsShowTheLastKnownStateOfAQuietRunningDaemon) {
  const struct {
    const char* what;
    SupervisorState state;
    std::optional<NodeStatus> status;
    NodeWatch watch;
    bool lastKnown;
  } cases[] = {
      {"writing", SupervisorState::running(7), document("running"), {seconds(4), true}, false},
      {"quiet", SupervisorState::running(7), document("running"), {seconds(30), true}, true},
      // Nothing since its start: the document is an earlier daemon's.
      {"quiet since its start",
       SupervisorState::running(7),
       document("running"),
       {minutes(2), false},
       true},
      // Nothing is known: the cards show their forms without a status.
      {"quiet, no document", SupervisorState::running(7), std::nullopt, {minutes(2), false}, false},
      {"restarting", SupervisorState::backoff(5, 1), document("running"), {}, false},
      {"stopped", SupervisorState::stopped(), document("running"), {}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(showsLastKnown(c.state, c.status, c.watch), c.lastKnown) << c.what;
  }
  // What a start holds is a last known state in every state of the supervisor; without a
  // document the cards show their forms without one, which claim nothing.
  EXPECT_TRUE(showsLastKnown(SupervisorState::starting(), document("running"), {}, true));
  EXPECT_TRUE(showsLastKnown(SupervisorState::running(7), document("running"), {}, true));
  EXPECT_FALSE(showsLastKnown(SupervisorState::starting(), std::nullopt, {}, true));
}

// A start holds the cards until the daemon started last has written a document of its own
// that says more than that it starts (or stops); the supervisor's own waits and stops do not.
TEST(NodeWatch, AStartHoldsTheCardsUntilTheNewDaemonsOwnDocument) {
  const NodeWatch own{seconds(1), true};
  const NodeWatch earlier{seconds(1), false};
  const struct {
    const char* what;
    SupervisorState state;
    std::optional<NodeStatus> status;
    NodeWatch watch;
    bool holds;
  } cases[] = {
      {"a launch, no document", SupervisorState::starting(), std::nullopt, {}, true},
      {"a launch, the last daemon's document", SupervisorState::starting(), document("running"),
       own, true},
      {"running, no document", SupervisorState::running(7), std::nullopt, own, true},
      {"running, an earlier daemon's document", SupervisorState::running(7), document("running"),
       earlier, true},
      // An orphan stopped for this start wrote its last document on the way out.
      {"running, an earlier daemon's last document", SupervisorState::running(7),
       document("stopped"), earlier, true},
      {"running, its first document", SupervisorState::running(7), document("starting"), own, true},
      {"running, its own", SupervisorState::running(7), document("running"), own, false},
      {"running, its error", SupervisorState::running(7), document("error", "key"), own, false},
      // Restart node: the daemon is asked to stop, and says so before the next one starts.
      {"asked to stop",
       SupervisorState::running(7),
       document("running"),
       {seconds(1), true, true},
       true},
      {"stopping", SupervisorState::running(7), document("stopped"), own, true},
      {"running, its own under a word not known", SupervisorState::running(7), document("paused"),
       own, false},
      {"restarting", SupervisorState::backoff(5, 1), document("error", "key"), own, false},
      {"restarting, no document", SupervisorState::backoff(5, -1), std::nullopt, {}, false},
      {"stopped", SupervisorState::stopped(), document("running"), own, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(holdsCards(c.state, c.status, c.watch), c.holds) << c.what;
  }
}

TEST(NodeWatch, TheErrorOfTheDaemonThatExitedComesOnlyFromItsOwnDocument) {
  const NodeWatch own{std::nullopt, true};
  const NodeWatch earlier{std::nullopt, false};
  const std::string mode = "identity: wallet is readable by other users (mode 644)";
  const struct {
    const char* what;
    SupervisorState state;
    std::optional<NodeStatus> status;
    NodeWatch watch;
    std::optional<std::string> error;
  } cases[] = {
      {"its error", SupervisorState::backoff(5, 1), document("error", mode), own, mode},
      {"its error without text", SupervisorState::backoff(5, 1), document("error"), own, "unknown"},
      {"an earlier run's error", SupervisorState::backoff(5, 1), document("error", mode), earlier,
       std::nullopt},
      {"its last document was no error", SupervisorState::backoff(5, 0), document("running"), own,
       std::nullopt},
      {"no document", SupervisorState::backoff(5, 1), std::nullopt, own, std::nullopt},
      // A launch that failed had no daemon to write.
      {"a failed launch", SupervisorState::backoff(10, -1), document("error", mode), own,
       std::nullopt},
      {"running", SupervisorState::running(7), document("error", mode), own, std::nullopt},
      {"stopped", SupervisorState::stopped(), document("error", mode), own, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exitError(c.state, c.status, c.watch), c.error) << c.what;
  }
}

}  // namespace
}  // namespace vk
