// What the app has seen of the daemon it started last, beside the supervisor's state and the
// status document: how long the running daemon has written no new document, and whether the
// document held is one that daemon wrote after its start. The rules built on it (when the
// node has gone quiet, when the cards hold what they showed through a start, when they show a
// last known state, which error a daemon that exited left) and the words for an age. Pure
// values and functions, any thread.
#ifndef DESKTOP_CORE_NODE_WATCH_H_
#define DESKTOP_CORE_NODE_WATCH_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/core/node_status.h"
#include "desktop/core/supervisor_state.h"

namespace vk {

// The daemon rewrites its document at least every 5 s; six rewrites missed say more than a
// slow step does.
inline constexpr std::chrono::seconds kQuietLimit{30};

struct NodeWatch {
  // How long the running daemon has written no new document, measured on the app's own
  // monotonic clock: since its start while it has written none. None while no daemon runs.
  std::optional<std::chrono::seconds> silence;
  // The document held was written by the daemon started last, after its start (its pid,
  // and read as new bytes since then).
  bool documentOfLastStart = false;
  // The app has asked the daemon started last to stop, to start another (Restart node).
  bool stopAsked = false;
  friend bool operator==(const NodeWatch&, const NodeWatch&) = default;
};

// The running daemon has written nothing new for kQuietLimit or longer.
bool isQuiet(const NodeWatch& watch);

// What a card built from the status document says while it shows the last known state, and
// what the tray's lines built from it add then.
inline constexpr std::string_view kLastKnownNote = "Last known state";
inline constexpr std::string_view kLastKnownSuffix = " (last known)";

// A start is under way: a launch, or a daemon running that has written no document of its own
// past its first ("starting") yet, or one that is stopping or asked to stop for a restart.
// Meanwhile the cards built from the status document keep what they showed when it began (the
// document the daemon before wrote, or their forms without a status), whatever earlier daemons'
// documents are read, so none of them turns and turns back; the daemon's own document ends it.
bool holdsCards(const SupervisorState& state, const std::optional<NodeStatus>& status,
                const NodeWatch& watch);

// The cards built from the document `status` show what it last said, not how the node is now:
// the running daemon has gone quiet, or a start holds the cards (`held`) and this is the
// document they showed before it.
bool showsLastKnown(const SupervisorState& state, const std::optional<NodeStatus>& status,
                    const NodeWatch& watch, bool held = false);

// While the supervisor waits to start the daemon again after it exited by itself: the error
// that daemon wrote in its own document before it went; none otherwise.
std::optional<std::string> exitError(const SupervisorState& state,
                                     const std::optional<NodeStatus>& status,
                                     const NodeWatch& watch);

// An age in the words the screens use: "45 s" under a minute, then whole minutes ("2 min"),
// hours ("5 h") up to two days, then days ("3 days"). A negative age reads as "0 s".
std::string ageWords(std::chrono::seconds age);
// How long after `age` its words next change (at least a second).
std::chrono::seconds untilAgeWordsChange(std::chrono::seconds age);

}  // namespace vk

#endif  // DESKTOP_CORE_NODE_WATCH_H_
