// What the copies of the app say on the instance socket: a copy started later asks the
// running copy with one word and a newline ("quit", "activate"), and the running copy
// acknowledges with "ok\n". The readers judge a connection's bytes as they come, never
// needing more than kInstanceLineCap of them. Pure; any thread.
#ifndef DESKTOP_PLATFORM_INSTANCE_WIRE_H_
#define DESKTOP_PLATFORM_INSTANCE_WIRE_H_

#include <cstddef>
#include <optional>
#include <string_view>

namespace vk {

enum class InstanceRequest { quit, activate };

// A request is one short word and a newline: that many bytes without a line are no request,
// nor an answer to one.
inline constexpr std::size_t kInstanceLineCap = 64;
inline constexpr std::string_view kInstanceAcknowledgement = "ok\n";

// The line that asks for `request`.
std::string_view instanceRequestLine(InstanceRequest request);

// What the running copy hears in the bytes a connection has said so far.
struct HeardRequest {
  // False while there is no line yet and room for more of it.
  bool complete = false;
  // Once complete: the request its first line asks for; none for any other line, or for the
  // cap's worth of bytes without one.
  std::optional<InstanceRequest> request;
};
HeardRequest hearInstanceRequest(std::string_view said);

// How the copy that asked reads the running copy's answer so far: no line yet and room for
// more, the acknowledgement (exactly that line and nothing after it), or anything else.
enum class InstanceAnswer { partial, acknowledged, refused };
InstanceAnswer readInstanceAnswer(std::string_view answer);

}  // namespace vk

#endif  // DESKTOP_PLATFORM_INSTANCE_WIRE_H_
