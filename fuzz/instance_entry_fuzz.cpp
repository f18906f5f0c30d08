// The instance registry's reader of the running copy's entry, on any file bytes. Beyond not
// crashing (hostile nesting included): an entry that reads names a real pid and a root of
// bounded size, and written again as the app writes entries it reads back the same. A
// violation aborts.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "desktop/platform/instance_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<vk::Instance> copy = vk::parseInstanceEntry(bytes);
  if (!copy) return 0;
  if (copy->pid <= 0 || copy->bundlePath.size() > 4096) std::abort();
  if (vk::parseInstanceEntry(vk::instanceEntryText(*copy)) != copy) std::abort();
  return 0;
}
