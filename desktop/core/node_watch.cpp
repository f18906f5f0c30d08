/*
 * Turns a NodeWatch, the supervisor's state and the status document into the rules for the node:
 * when it is quiet, when a start holds the cards, when they show a last known state, and which
 * error a daemon that exited left. ageWords and untilAgeWordsChange share the same unit
 * thresholds, so a screen can print an age and schedule its next redraw for the moment the words
 * change.
 */
#include "desktop/core/node_watch.h"

namespace vk {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// Ages below this read in hours and ages from it in days: 47 h 59 min reads "47 h", 48 h reads "2
// days".
constexpr hours kHoursUpTo{48};

}  // namespace

// An empty silence means no daemon runs, so it is never quiet; 29 s is not quiet, 30 s is.
bool isQuiet(const NodeWatch& watch) { return watch.silence && *watch.silence >= kQuietLimit; }

bool holdsCards(const SupervisorState& state, const std::optional<NodeStatus>& status,
                const NodeWatch& watch) {
  switch (state.kind) {
    case SupervisorState::Kind::starting:
      return true;
    case SupervisorState::Kind::running:
      // The pid alone does not tell: an earlier daemon may have had it.
      return watch.stopAsked || !status || !watch.documentOfLastStart ||
             status->state == "starting" || status->state == "stopped";
    // No start is under way in backoff or stopped, so the cards are never held then.
    case SupervisorState::Kind::backoff:
    case SupervisorState::Kind::stopped:
      break;
  }
  return false;
}

bool showsLastKnown(const SupervisorState& state, const std::optional<NodeStatus>& status,
                    const NodeWatch& watch, bool held) {
  return status && (held || (state.isRunning() && isQuiet(watch)));
}

std::optional<std::string> exitError(const SupervisorState& state,
                                     const std::optional<NodeStatus>& status,
                                     const NodeWatch& watch) {
  // A launch that failed (-1) left no document of its own.
  if (state.kind != SupervisorState::Kind::backoff || state.lastExit == -1) return std::nullopt;
  // Any other document may be an earlier run's, whose error is not this one's.
  if (!status || !watch.documentOfLastStart || status->state != "error") return std::nullopt;
  // An error document with no error text gives "unknown".
  return status->error.value_or("unknown");
}

std::string ageWords(seconds age) {
  // Clamped, so a negative age reads "0 s" like a zero one.
  if (age < seconds(0)) age = seconds(0);
  if (age < minutes(1)) return std::to_string(age.count()) + " s";
  // floor rounds down, so 1 min 59 s still reads "1 min".
  if (age < hours(1)) return std::to_string(std::chrono::floor<minutes>(age).count()) + " min";
  if (age < kHoursUpTo) return std::to_string(std::chrono::floor<hours>(age).count()) + " h";
  return std::to_string(std::chrono::floor<std::chrono::days>(age).count()) + " days";
}

seconds untilAgeWordsChange(seconds age) {
  // Under a minute the words change every second.
  if (age < minutes(1)) return seconds(1);
  // The time left to the next whole unit: at 5 h 20 min with a unit of one hour, 60 min − 20 min =
  // 40 min.
  auto untilNext = [&](seconds unit) { return unit - age % unit; };
  if (age < hours(1)) return untilNext(minutes(1));
  if (age < kHoursUpTo) return untilNext(hours(1));
  return untilNext(std::chrono::days(1));
}

}  // namespace vk
