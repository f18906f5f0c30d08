#include "desktop/model/start_preparation.h"

#include <utility>
#include <variant>

#include "desktop/model/legacy_cleanup.h"
#include "desktop/platform/files.h"

namespace vk {
namespace {

// A preset file is a few kilobytes.
constexpr std::size_t kPresetCap = 1024 * 1024;

PresetFile readPreset(const std::optional<std::string>& path) {
  PresetFile file;
  file.path = path;
  if (!path) return file;
  FileRead read = readFileCapped(*path, kPresetCap);
  file.bytes = std::move(read.bytes);
  file.readError = std::move(read.error);
  return file;
}

}  // namespace

StartPreparation StartPreparation::run(const Bundle& bundle, const BundleIdentifiers& ids,
                                       ReleaseTier tier, const DataPaths& paths) {
  StartPreparation out;
  auto network = NetworkPreset::load(readPreset(bundle.networkPreset()));
  if (auto* text = std::get_if<std::string>(&network)) {
    out.failure = std::move(*text);
    return out;
  }
  auto& [preset, networkPath] = std::get<LoadedPreset<NetworkPreset>>(network);
  if (auto problem = bundleProblem(tier, ids, bundle.identifier(), preset.env)) {
    out.failure = std::move(problem);
    return out;
  }
  out.preset = std::move(preset);
  out.networkPath = std::move(networkPath);

  auto probe =
      ProbePreset::load(readPreset(bundle.probePreset()), *out.preset, readPreset(out.networkPath));
  if (auto* text = std::get_if<std::string>(&probe)) {
    out.failure = std::move(*text);
    return out;
  }
  // The daemon is started on the files loaded here, not on the bundle looked at once more.
  auto& [probePreset, probePath] = std::get<LoadedPreset<ProbePreset>>(probe);
  out.probePreset = std::move(probePreset);
  out.probePath = std::move(probePath);

  if (auto error = paths.ensureDirectories()) {
    out.failure = std::move(error);
    return out;
  }
  // Only the developer preview shares its node folder with the earlier storage product.
  if (tier != ReleaseTier::product) out.legacy = LegacyCleanup::detect(paths.nodeDir());
  return out;
}

}  // namespace vk
