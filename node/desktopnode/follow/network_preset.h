// The network preset (schema "velmo-korvex/desktop-network@2"): which relay network the node
// belongs to, its control plane, the pinned directory keys and the optional owner binding.
// Read strictly once per start; a parsed Network is an immutable value for any thread.
#ifndef NODE_DESKTOPNODE_FOLLOW_NETWORK_PRESET_H_
#define NODE_DESKTOPNODE_FOLLOW_NETWORK_PRESET_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "node/base/error.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/keys.h"

namespace desktopnode {

inline constexpr std::string_view kNetworkSchema = "velmo-korvex/desktop-network@2";

// The preset is a few hundred bytes; a larger file is refused before it is parsed, so a
// wrong -network path (a log, a device) costs neither memory nor time.
inline constexpr std::size_t kMaxNetworkPresetBytes = 1 << 20;

// The parsed preset. The member Network (the network id) shares the record's name, as the
// file's keys give it; C++ allows that for a record without constructors.
struct Network {
  std::string Schema;
  std::string Name;
  std::string Network;
  std::string Env;
  std::string Control;
  std::string DirectoryKeys;
  std::string Registry;
  std::string BindingPage;

  // The parsed DirectoryKeys. Only a successful ParseNetwork fills it; it is never empty
  // then, so an empty set marks a preset that was not validated.
  dpwire::KeySet Keys;

  // True when the preset names both a binding registry and a binding page.
  bool OwnerBinding() const { return !Registry.empty() && !BindingPage.empty(); }
  bool Validated() const { return !Keys.empty(); }

  template <class V>
  void Fields(V& v) {
    v.Field("schema", Schema);
    v.Field("name", Name);
    v.Field("network", Network);
    v.Field("env", Env);
    v.Field("control", Control);
    v.Field("directory_keys", DirectoryKeys);
    v.Field("registry", Registry, dpwire::kOmitEmpty);
    v.Field("binding_page", BindingPage, dpwire::kOmitEmpty);
  }
};

// Reads the file at path (at most kMaxNetworkPresetBytes) and parses it. A read failure is
// "network preset: " + the failure ("network preset: open <path>: no such file or directory").
base::Result<Network> LoadNetwork(const std::string& path);

// Parses and checks a preset; every refusal begins "network preset: ".
base::Result<Network> ParseNetwork(std::string_view data);

// The binding page must be a plain https page URL that reads back as written: scheme https,
// a host, no user information, query or fragment, a path longer than "/", no blank, quote,
// apostrophe, "<", ">", "\", "`" or "%", and no dot segments or doubled slashes.
base::Error checkBindingPage(std::string_view text);

}  // namespace desktopnode

#endif  // NODE_DESKTOPNODE_FOLLOW_NETWORK_PRESET_H_
