// Which running copy of the app stays when another starts: the copy in the canonical install
// place wins over copies elsewhere, and among equals the older one. Also the clean form of a
// copy's install path for the log. Pure, any thread.
#ifndef DESKTOP_CORE_LAUNCH_GUARD_H_
#define DESKTOP_CORE_LAUNCH_GUARD_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

// One running copy of the app.
struct Instance {
  pid_t pid = 0;
  // When the process started, in clock ticks after boot; none when it is not known, which
  // makes the copy the oldest possible.
  std::optional<std::uint64_t> launched;
  // The copy's install root; empty when it has none.
  std::string bundlePath;

  friend bool operator==(const Instance&, const Instance&) = default;
};

// What this copy does about the other running copies.
struct Decision {
  enum class Kind {
    proceed,           // this copy stays and nothing else is done
    activateExisting,  // the copy `pid` stays: bring it forward and exit
    replaceOthers,     // this copy stays: ask the copies `pids` (ascending) to quit
  };
  Kind kind = Kind::proceed;
  pid_t pid = 0;
  std::vector<pid_t> pids;

  static Decision proceed() { return {}; }
  static Decision activateExisting(pid_t pid) { return {Kind::activateExisting, pid, {}}; }
  static Decision replaceOthers(std::vector<pid_t> pids) {
    return {Kind::replaceOthers, 0, std::move(pids)};
  }
  friend bool operator==(const Decision&, const Decision&) = default;
};

struct LaunchGuard {
  // A is older than B when (launched, pid) of A is smaller as a pair; an unknown launch date
  // comes before every known one.
  static bool older(const Instance& a, const Instance& b);
  // The first instance of `list` that no later one is strictly older than; none when empty.
  static std::optional<Instance> oldest(const std::vector<Instance>& list);
  // `running` may hold `me` itself (any instance with its pid is taken for it).
  // `canonicalPath` is compared as an exact string.
  static Decision decide(const Instance& me, const std::vector<Instance>& running,
                         std::string_view canonicalPath);
};

// A path from another copy's record made fit for a log line: a leading `home` shown as "~",
// control characters dropped, invalid UTF-8 bytes as U+FFFD, cut after about 200 bytes
// (never inside a character); "?" when it is empty.
std::string cleanPathForLog(std::string_view path, std::string_view home);

// "velmo-korvex: another copy of Velmo Korvex started (<path>); asking it to quit" for a path
// already cleaned.
std::string otherCopyStartedLine(std::string_view cleanedPath);

}  // namespace vk

#endif  // DESKTOP_CORE_LAUNCH_GUARD_H_
