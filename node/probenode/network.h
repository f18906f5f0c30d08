// The probe network preset ("velmo-korvex/probe-network@1"): the network's environment, the
// control plane's base URL and the pinned keys of the probe service and of the directory.
// Plain values; any thread may read a Network it holds.
#ifndef NODE_PROBENODE_NETWORK_H_
#define NODE_PROBENODE_NETWORK_H_

#include <optional>
#include <string>
#include <string_view>

#include "node/base/error.h"
#include "node/dpwire/keys.h"

namespace probenode {

inline constexpr std::string_view kNetworkSchema = "velmo-korvex/probe-network@1";

struct Network {
  std::string Schema;         // schema
  std::string Env;            // env
  std::string Control;        // control: https base URL, no trailing slash
  std::string ProbeKeys;      // probe_keys, as read
  std::string DirectoryKeys;  // directory_keys, as read
  // Parsed by ParseNetwork; absent in a Network that did not pass it, which New refuses.
  std::optional<dpwire::KeySet> probeKeys;
  std::optional<dpwire::KeySet> dirKeys;

  template <class V>
  void Fields(V& v) {
    v.Field("schema", Schema);
    v.Field("env", Env);
    v.Field("control", Control);
    v.Field("probe_keys", ProbeKeys);
    v.Field("directory_keys", DirectoryKeys);
  }
};

// The preset from the file's bytes; every failure is a "probe network: " text.
base::Result<Network> ParseNetwork(std::string_view data);

// Reads the file at path and parses it.
base::Result<Network> LoadNetwork(const std::string& path);

}  // namespace probenode

#endif  // NODE_PROBENODE_NETWORK_H_
