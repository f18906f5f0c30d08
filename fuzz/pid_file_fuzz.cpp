// The supervisor's reader of its pid file, on any file bytes. Beyond not crashing: a pid
// that reads is read again the same from the file the supervisor writes for it; and on
// ASCII bytes (which both trim alike) it agrees with the reader of the earlier product's pid
// file, which reads 0 where this one reads none. A violation aborts.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "desktop/core/legacy_install.h"
#include "desktop/model/node_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int32_t> pid = vk::recordedPidIn(bytes);
  if (pid && vk::recordedPidIn(vk::pidFileText(*pid)) != pid) std::abort();

  const bool ascii =
      std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
  if (!ascii) return 0;
  const std::optional<std::int32_t> legacy = vk::LegacyInstall::pidIn(bytes);
  if (pid && legacy != pid) std::abort();
  if (legacy && *legacy != 0 && legacy != pid) std::abort();
  return 0;
}
