// The command lines the app writes to the daemon's standard input: one compact JSON object of
// text members per line ("velmo-korvex/desktop-node-command@1"), and the ids that tie each
// command to its answer in the status document. Pure, any thread.
#ifndef DESKTOP_CORE_COMMAND_LINE_H_
#define DESKTOP_CORE_COMMAND_LINE_H_

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

inline constexpr std::string_view kCommandSchema = "velmo-korvex/desktop-node-command@1";

// One text member of a command line.
struct CommandMember {
  std::string_view key;
  std::string_view value;
};

// The object of `members` as one line: keys in byte order, no whitespace, "/" as it is,
// quotes, backslashes and control characters escaped, other characters as UTF-8, and one
// "\n" at the end. None when a key or value is not valid UTF-8 or a key occurs twice: the
// daemon would refuse such a line, or read another command from it.
std::optional<std::string> buildCommandLine(std::vector<CommandMember> members);

// Reads up to `size` random bytes into `buffer` like getrandom(2): the count read, or -1 with
// errno set.
using RandomRead = std::function<ssize_t(void* buffer, std::size_t size)>;

// A command id made of 8 bytes of `read` as 16 lowercase hex digits. Short reads and EINTR
// are retried; any other failure of the source gives none, never a weaker id.
std::optional<std::string> actionIDFrom(const RandomRead& read);

}  // namespace vk

#endif  // DESKTOP_CORE_COMMAND_LINE_H_
