// The two presets that point a node at the devnet, network.json and probe-network.json, in
// the forms the daemon reads strictly, and the test CA's certificate beside them (the
// daemon trusts it through SSL_CERT_FILE). Pure functions and plain file writes; the caller
// owns the folder, so call from one thread per folder.
#ifndef DEVNET_PRESETS_H_
#define DEVNET_PRESETS_H_

#include <string>
#include <string_view>

#include "devnet/control_plane.h"
#include "node/base/error.h"

namespace devnet {

inline constexpr std::string_view kNetworkPresetSchema = "velmo-korvex/desktop-network@2";
inline constexpr std::string_view kProbePresetSchema = "velmo-korvex/probe-network@1";

struct PresetValues {
  std::string name = "Velmo Devnet";
  std::string network = "devnet";
  std::string env;
  std::string control;
  std::string directory_keys;
  std::string probe_keys;
  // Both or neither: the owner binding runs only with both. Empty leaves the key out.
  std::string registry;
  std::string binding_page;
};

// The values of cp now: its env, base URL and key sets, with the binding registry at the
// control plane's own origin and the binding page at "/bind" beside it (placeholders on
// 127.0.0.1 until those doubles serve there).
PresetValues PresetValuesFor(const ControlPlane& cp);

// network.json: schema, name, network, env, control, directory_keys, then registry and
// binding_page when set; two-blank indent and a final line feed.
std::string NetworkPresetJSON(const PresetValues& v);
// probe-network.json: schema, env, control, probe_keys, directory_keys.
std::string ProbePresetJSON(const PresetValues& v);

struct PresetFiles {
  std::string network;        // <dir>/network.json
  std::string probe_network;  // <dir>/probe-network.json
  std::string ca;             // <dir>/ca.pem
};

// Writes the two presets of v and a copy of the PEM file ca_pem into dir, which must exist.
base::Result<PresetFiles> WritePresets(const PresetValues& v, const std::string& ca_pem,
                                       const std::string& dir);
// The same for PresetValuesFor(cp) and cp's CA certificate.
base::Result<PresetFiles> WritePresets(const ControlPlane& cp, const std::string& dir);

}  // namespace devnet

#endif  // DEVNET_PRESETS_H_
