// The network preset parser on arbitrary bytes. Whatever it accepts must hold what the
// runtime relies on: a validated key set, the owner binding only with both of its values, a
// registry that is its own canonical origin and a binding page that passes its check; a
// refusal is always a preset error. A violation aborts.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "node/canonicalnode/nodebind/registry_origin.h"
#include "node/desktopnode/follow/network_preset.h"
#include "node/dpwire/canon.h"
#include "node/dpwire/json_fields.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  base::Result<desktopnode::Network> n = desktopnode::ParseNetwork(bytes);
  if (!n.ok()) {
    if (!n.error().text().starts_with("network preset: ")) std::abort();
    return 0;
  }
  if (n->Schema != desktopnode::kNetworkSchema || !n->Validated()) std::abort();
  if (!dpwire::IsEndpoint(n->Control)) std::abort();
  if (n->Registry.empty() != n->BindingPage.empty()) std::abort();
  if (n->OwnerBinding()) {
    base::Result<std::string> origin = nodebind::RegistryOrigin(n->Registry);
    if (!origin.ok() || *origin != n->Registry) std::abort();
    if (desktopnode::checkBindingPage(n->BindingPage)) std::abort();
  }
  // The preset as written back is the same preset.
  base::Result<desktopnode::Network> again = desktopnode::ParseNetwork(dpwire::EncodeJSON(*n));
  if (!again.ok() || dpwire::EncodeJSON(*again) != dpwire::EncodeJSON(*n)) std::abort();
  return 0;
}
