// The two tiers one source builds: the product and the developer preview. The tier is read
// once from the bundle's info (info.json, key VelmoReleaseTier) and passed to whatever
// depends on it; it decides the data folder, the bundle identifier the bundle must carry,
// which network preset it may ship, whether the legacy clean-up runs, and several texts.
// Pure, any thread.
#ifndef DESKTOP_CORE_RELEASE_TIER_H_
#define DESKTOP_CORE_RELEASE_TIER_H_

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vk {

enum class ReleaseTier { product, devPreview };

// The two reverse-DNS identifiers given to the build, one per tier.
struct BundleIdentifiers {
  std::string product;
  std::string preview;
};

// product exactly when info["VelmoReleaseTier"] is the text "product"; devPreview for any
// other value, a value that is not text, no such key, or info that is not an object.
ReleaseTier releaseTierFrom(const nlohmann::json& info);

// Why this bundle must not run: its identifier is missing or not the tier's, or it ships a
// network preset of an environment the tier does not follow. None when it is consistent.
std::optional<std::string> bundleProblem(ReleaseTier tier, const BundleIdentifiers& ids,
                                         const std::optional<std::string>& bundleID,
                                         const std::string& presetEnv);

// The product's name as the window, the tray menu and the version line give it: "Velmo
// Korvex" in the product tier, "Velmo Korvex V2" in the developer preview.
std::string productTitle(ReleaseTier tier);

// The name of the tier's data folder: the product identifier, or "Velmo Korvex".
std::string dataFolderName(ReleaseTier tier, const BundleIdentifiers& ids);

}  // namespace vk

#endif  // DESKTOP_CORE_RELEASE_TIER_H_
