// Which copy of the app stays when one starts while another runs: the running copy, unless
// the starting copy is in the canonical install place and the running one is not. Also the
// clean form of a copy's install path for the log. Pure, any thread.
#ifndef DESKTOP_CORE_LAUNCH_GUARD_H_
#define DESKTOP_CORE_LAUNCH_GUARD_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vk {

// One running copy of the app.
struct Instance {
  pid_t pid = 0;
  // When the process started, in clock ticks after boot; none when it is not known.
  std::optional<std::uint64_t> launched;
  // The copy's install root; empty when it has none.
  std::string bundlePath;

  friend bool operator==(const Instance&, const Instance&) = default;
};

// What a starting copy does while another copy holds the lock of the running copy.
enum class Decision {
  activateExisting,  // the running copy stays: bring it forward and exit
  replaceOthers,     // this copy is the one to stay: ask the running copy to quit, then take over
  waitForEntry,      // whether this copy stays depends on where the running copy is installed
};

struct LaunchGuard {
  // `owner` is the running copy as it published itself; none while it has not (yet).
  // `canonicalPath` is compared as an exact string.
  static Decision decide(const Instance& me, const std::optional<Instance>& owner,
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
