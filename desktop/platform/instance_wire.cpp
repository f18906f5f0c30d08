/*
 * Writes and reads the one-line exchange; both readers judge a growing prefix, so a caller can
 * call them again after each chunk.
 */
#include "desktop/platform/instance_wire.h"

namespace vk {

std::string_view instanceRequestLine(InstanceRequest request) {
  return request == InstanceRequest::quit ? "quit\n" : "activate\n";
}

HeardRequest hearInstanceRequest(std::string_view said) {
  const std::size_t end = said.find('\n');
  // Without a newline, 63 bytes still wait for more; 64 end as no request.
  if (end == std::string_view::npos) return {said.size() >= kInstanceLineCap, std::nullopt};
  const std::string_view line = said.substr(0, end + 1);
  for (const InstanceRequest request : {InstanceRequest::quit, InstanceRequest::activate}) {
    if (line == instanceRequestLine(request)) return {true, request};
  }
  return {true, std::nullopt};
}

InstanceAnswer readInstanceAnswer(std::string_view answer) {
  // The cap is checked first, so any 64 bytes are refused.
  if (answer.size() >= kInstanceLineCap) return InstanceAnswer::refused;
  if (answer.find('\n') == std::string_view::npos) return InstanceAnswer::partial;
  return answer == kInstanceAcknowledgement ? InstanceAnswer::acknowledged
                                            : InstanceAnswer::refused;
}

}  // namespace vk
