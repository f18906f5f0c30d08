// The instance socket's readers on whatever a connection sends: the running copy hearing a
// request, and the copy that asked reading the answer. The first byte sets the size of the
// reads; the rest is what the peer sends. Each side reads as its socket loop does (never
// more than the cap in all). Beyond not crashing: what the running copy hears does not
// depend on how the bytes are cut, and never needs more than the cap of them; an answer is
// an acknowledgement only when it is exactly "ok\n". A violation aborts.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/platform/instance_wire.h"

namespace {

// What the running copy hears, `read` bytes at a time: none while it waits for more.
vk::HeardRequest heardInReads(std::string_view sent, std::size_t read) {
  std::string said;
  vk::HeardRequest heard = vk::hearInstanceRequest(said);
  while (!heard.complete && !sent.empty()) {
    const std::size_t n = std::min({read, sent.size(), vk::kInstanceLineCap - said.size()});
    if (n == 0) std::abort();
    said.append(sent.substr(0, n));
    sent.remove_prefix(n);
    heard = vk::hearInstanceRequest(said);
  }
  return heard;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t read = std::size_t{data[0]} % (vk::kInstanceLineCap + 1) + 1;
  const std::string_view sent(reinterpret_cast<const char*>(data) + 1, size - 1);

  const vk::HeardRequest heard = heardInReads(sent, read);
  // At once: all the socket loop would read in one go.
  const vk::HeardRequest once = vk::hearInstanceRequest(sent.substr(0, vk::kInstanceLineCap));
  if (heard.complete != once.complete || heard.request != once.request) std::abort();
  if (!heard.complete && sent.size() >= vk::kInstanceLineCap) std::abort();
  if (heard.request && !sent.starts_with(vk::instanceRequestLine(*heard.request))) std::abort();

  std::string answer;
  vk::InstanceAnswer state = vk::InstanceAnswer::partial;
  for (std::string_view rest = sent; state == vk::InstanceAnswer::partial && !rest.empty();) {
    const std::size_t n = std::min({read, rest.size(), vk::kInstanceLineCap - answer.size()});
    if (n == 0) std::abort();
    answer.append(rest.substr(0, n));
    rest.remove_prefix(n);
    state = vk::readInstanceAnswer(answer);
  }
  if (state == vk::InstanceAnswer::acknowledged && answer != vk::kInstanceAcknowledgement) {
    std::abort();
  }
  return 0;
}
