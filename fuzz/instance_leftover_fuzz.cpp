// The sweep of the instance registry's folder on any file name: what it takes a name to be.
// Beyond not crashing: a name it ties to a copy is the very name that copy's files have,
// built again from the pid it read, and one it takes as this version's starts with the
// bundle identifier. A violation aborts.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/platform/instance_entry.h"

namespace {

constexpr std::string_view kBundleId = "org.velmo.korvex.preview";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using Kind = vk::InstanceLeftover::Kind;
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const vk::InstanceLeftover leftover = vk::instanceLeftover(name, kBundleId);
  const std::string prefix = std::string(kBundleId) + ".";
  const std::string pid = std::to_string(leftover.pid);
  switch (leftover.kind) {
    case Kind::notOurs:
      if (leftover.pid != 0) std::abort();
      break;
    case Kind::ours:
      if (!name.starts_with(prefix) || leftover.pid != 0) std::abort();
      break;
    case Kind::ofCopy:
      if (leftover.pid <= 0) std::abort();
      if (name != pid + ".sock" && !name.starts_with(prefix + pid + ".json.tmp-")) std::abort();
      break;
    case Kind::oldEntry:
      if (leftover.pid <= 0 || name != prefix + pid + ".json") std::abort();
      break;
  }
  return 0;
}
