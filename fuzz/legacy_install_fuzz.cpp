// The readers of what an earlier storage product left in the node folder, on any file bytes:
// its owner.json and, from the first bytes (the pid file is read with a smaller cap), its pid
// file. Beyond not crashing (hostile nesting included): an owner address that reads is "0x"
// and 40 hex digits, and a pid that reads is read again the same from its decimal form. A
// violation aborts.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/core/legacy_install.h"

namespace {

// The pid file's read limit (kPidFileCap in legacy_cleanup.cpp).
constexpr std::size_t kPidFileCap = 4096;

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const std::optional<std::string> owner = vk::LegacyInstall::ownerAddressIn(bytes)) {
    if (owner->size() != 42 || !owner->starts_with("0x")) std::abort();
    for (std::size_t i = 2; i < owner->size(); ++i) {
      if (!isHex((*owner)[i])) std::abort();
    }
  }
  const std::optional<std::int32_t> pid = vk::LegacyInstall::pidIn(bytes.substr(0, kPidFileCap));
  if (pid && *pid != 0 && vk::LegacyInstall::pidIn(std::to_string(*pid)) != pid) std::abort();
  return 0;
}
