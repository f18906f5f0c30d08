// The app's reader of the two preset files the bundle ships, on any file bytes: the probe.v1
// preset up to the first NUL (no JSON text holds one), then the network preset. Beyond not
// crashing (hostile nesting included): a preset that loads carries its schema, a probe.v1
// preset that loads names the network preset's network, and its signer label (and that of
// the input itself as probe_keys, when it is UTF-8) is UTF-8: keys are shortened at whole
// characters. A violation aborts.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "desktop/core/presets.h"
#include "desktop/core/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = bytes.find('\0');
  vk::PresetFile probeFile{"probe-network.json", std::string(bytes.substr(0, nul)), ""};
  vk::PresetFile networkFile{"network.json", std::string(), ""};
  if (nul != std::string_view::npos) networkFile.bytes = std::string(bytes.substr(nul + 1));

  vk::NetworkPreset network;
  const auto loadedNetwork = vk::NetworkPreset::load(networkFile);
  if (const auto* loaded = std::get_if<vk::LoadedPreset<vk::NetworkPreset>>(&loadedNetwork)) {
    if (loaded->preset.schema != vk::kNetworkPresetSchema || loaded->path != "network.json") {
      std::abort();
    }
    network = loaded->preset;
  }
  // With no network preset that loads, the probe.v1 preset is read against an empty one.
  const auto loadedProbe = vk::ProbePreset::load(probeFile, network, networkFile);
  if (const auto* loaded = std::get_if<vk::LoadedPreset<vk::ProbePreset>>(&loadedProbe)) {
    const vk::ProbePreset& probe = loaded->preset;
    if (probe.schema != vk::kProbePresetSchema || probe.env != network.env ||
        probe.control != network.control) {
      std::abort();
    }
    if (!vk::isValidUtf8(probe.signerLabel())) std::abort();
  }

  if (vk::isValidUtf8(bytes)) {
    vk::ProbePreset raw;
    raw.probeKeys = std::string(bytes);
    if (!vk::isValidUtf8(raw.signerLabel())) std::abort();
  }
  return 0;
}
