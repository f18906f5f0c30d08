/*
 * Reads the release tier from a JSON object of bundle info, then checks that the bundle agrees
 * with it. The bundle id must match the tier, a product build must ship the production preset, and
 * a preview build must not. Tier also picks the window title and the data folder. Any malformed or
 * unknown tier value falls back to the developer preview.
 */
#include "desktop/core/release_tier.h"

namespace vk {
namespace {

constexpr const char* kTierKey = "VelmoReleaseTier";
constexpr const char* kPreviewFolder = "Velmo Korvex";
constexpr const char* kProductionEnv = "production";

}  // namespace

// Only the exact string "product" gives the product tier. A missing key, a non-string value or a
// non-object all give devPreview.
ReleaseTier releaseTierFrom(const nlohmann::json& info) {
  if (!info.is_object()) return ReleaseTier::devPreview;
  const auto it = info.find(kTierKey);
  if (it == info.end() || !it->is_string()) return ReleaseTier::devPreview;
  return it->get_ref<const std::string&>() == "product" ? ReleaseTier::product
                                                        : ReleaseTier::devPreview;
}

std::optional<std::string> bundleProblem(ReleaseTier tier, const BundleIdentifiers& ids,
                                         const std::optional<std::string>& bundleID,
                                         const std::string& presetEnv) {
  const bool product = tier == ReleaseTier::product;
  const std::string& expected = product ? ids.product : ids.preview;
  // The id check runs first, so a wrong id is reported even when the preset env is also wrong.
  if (!bundleID || *bundleID != expected) {
    return "This Velmo Korvex bundle is inconsistent: a " +
           std::string(product ? "product" : "dev-preview") + " build must carry the bundle id " +
           expected + ". Reinstall Velmo Korvex.";
  }
  if (product) {
    if (presetEnv == kProductionEnv) return std::nullopt;
    return "This Velmo Korvex build ships a " +
           (presetEnv.empty() ? std::string("non-production") : presetEnv) +
           " network preset; the Velmo Korvex app follows the production network only. "
           "Reinstall Velmo Korvex.";
  }
  if (presetEnv == kProductionEnv) {
    return std::string(
        "This Developer Preview ships the production network preset; only the Velmo Korvex "
        "app follows production. Install Velmo Korvex.");
  }
  return std::nullopt;
}

std::string productTitle(ReleaseTier tier) {
  return tier == ReleaseTier::product ? "Velmo Korvex" : "Velmo Korvex V2";
}

// A product build uses its bundle id as the folder name, while a preview uses a fixed folder, so
// the two never share data.
std::string dataFolderName(ReleaseTier tier, const BundleIdentifiers& ids) {
  return tier == ReleaseTier::product ? ids.product : kPreviewFolder;
}

}  // namespace vk
