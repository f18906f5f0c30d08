// The app's status document reader on arbitrary bytes. Beyond not crashing (hostile nesting
// included): a document that reads is read the same way twice, and it carries the schema.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/core/node_status.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::optional<vk::NodeStatus> status = vk::NodeStatus::decode(in);
  if (!status) return 0;
  if (status->schema != vk::kStatusSchema) std::abort();
  if (vk::NodeStatus::decode(in) != status) std::abort();
  for (const vk::NodeStatus::Peer& p : status->peers) {
    if (p.fullyVerified() && p.hello.empty()) std::abort();
  }
  for (const vk::NodeStatus::Event& e : status->activity) {
    if (e.id().size() != std::to_string(e.at).size() + e.kind.size() + e.message.size() + 2) {
      std::abort();
    }
  }
  return 0;
}
