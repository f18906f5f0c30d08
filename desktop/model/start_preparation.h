// The start-up's steps that only read and make files, before the daemon can start: the
// bundle's presets loaded and checked, the data folders made and, in the developer preview,
// what an earlier install left in the node folder. The first start-up runs them in place; a
// start again after a failure runs them on a worker, so a slow or failing disk never holds
// the window. Any thread: they touch only the values they are given and the files.
#ifndef DESKTOP_MODEL_START_PREPARATION_H_
#define DESKTOP_MODEL_START_PREPARATION_H_

#include <optional>
#include <string>

#include "desktop/core/legacy_install.h"
#include "desktop/core/presets.h"
#include "desktop/core/release_tier.h"
#include "desktop/platform/bundle.h"
#include "desktop/platform/data_paths.h"

namespace vk {

struct StartPreparation {
  // Set once it has passed the bundle check, with the path of the file it came from.
  std::optional<NetworkPreset> preset;
  std::string networkPath;
  std::optional<ProbePreset> probePreset;
  std::string probePath;
  // The developer preview's look at an earlier install (none in the product tier).
  std::optional<LegacyInstall> legacy;
  // The user-facing text of the first step that failed; the steps after it did not run.
  std::optional<std::string> failure;

  // The steps in their order, each only after those before it succeeded. Idempotent: a
  // second run loads the same files again and makes only the folders still missing.
  static StartPreparation run(const Bundle& bundle, const BundleIdentifiers& ids, ReleaseTier tier,
                              const DataPaths& paths);
};

}  // namespace vk

#endif  // DESKTOP_MODEL_START_PREPARATION_H_
