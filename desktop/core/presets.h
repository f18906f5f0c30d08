// The two preset files the bundle ships, as the app reads them: their schema and the few
// fields it uses (the daemon reads and verifies them in full). Loading checks that the bundle
// is whole and that the probe.v1 preset describes the same network as the network preset.
// Pure functions over bytes the caller read; any thread.
#ifndef DESKTOP_CORE_PRESETS_H_
#define DESKTOP_CORE_PRESETS_H_

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vk {

inline constexpr std::string_view kNetworkPresetSchema = "velmo-korvex/desktop-network@2";
inline constexpr std::string_view kProbePresetSchema = "velmo-korvex/probe-network@1";

// What reading a preset file gave: its bytes, or why it could not be read.
struct PresetFile {
  std::optional<std::string> path;   // none: the bundle has no such file
  std::optional<std::string> bytes;  // none: it could not be read…
  std::string readError;             // …as the platform describes it
};

// A preset as loaded, with the path of the file it came from: what the daemon is then
// started with, so that it reads the very file the app checked.
template <typename Preset>
struct LoadedPreset {
  Preset preset;
  std::string path;
};

struct NetworkPreset {
  std::string schema;
  std::string name;
  std::string network;
  std::string env;
  std::string control;
  friend bool operator==(const NetworkPreset&, const NetworkPreset&) = default;

  // The preset, or the user-facing text of why it cannot be used.
  static std::variant<LoadedPreset<NetworkPreset>, std::string> load(const PresetFile& file);
};

struct ProbePreset {
  std::string schema;
  std::string env;
  std::string control;
  std::string probeKeys;      // probe_keys
  std::string directoryKeys;  // directory_keys
  friend bool operator==(const ProbePreset&, const ProbePreset&) = default;

  // The preset, or the user-facing text of why it cannot be used. `networkFile` is the
  // network preset file read once more, for its directory_keys.
  static std::variant<LoadedPreset<ProbePreset>, std::string> load(const PresetFile& file,
                                                                   const NetworkPreset& network,
                                                                   const PresetFile& networkFile);

  // probe_keys in one line for people: "name · key" per entry, long keys shortened.
  std::string signerLabel() const;
};

}  // namespace vk

#endif  // DESKTOP_CORE_PRESETS_H_
