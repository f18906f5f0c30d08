// The bundle's reader of info.json on any file bytes, and what the app takes from the info
// before it starts: the release tier, the bundle identifier and the version line. Beyond not
// crashing (hostile nesting included): the info is always an object, the tier is the product
// exactly when the info says "product", and the version line is UTF-8. A violation aborts.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/core/maintenance.h"
#include "desktop/core/release_tier.h"
#include "desktop/core/utf8.h"
#include "desktop/platform/bundle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  vk::Bundle bundle;
  bundle.root = "/opt/velmo-korvex";
  bundle.info = vk::parseBundleInfo(bytes);
  if (!bundle.info.is_object()) std::abort();
  const bool product = bundle.infoString("VelmoReleaseTier") == "product";
  if ((vk::releaseTierFrom(bundle.info) == vk::ReleaseTier::product) != product) std::abort();
  bundle.identifier();
  if (!vk::isValidUtf8(vk::versionLine(bundle.info))) std::abort();
  return 0;
}
