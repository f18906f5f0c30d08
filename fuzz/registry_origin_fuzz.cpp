// The registry origin on arbitrary text. An accepted origin is used as the base of every
// registry URL and compared byte for byte with the preset's, so it must be its own canonical
// form (fed back in it comes out unchanged) and free of anything but an https origin's
// characters; a refusal never carries the raw text unless it is printable. A violation aborts.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "node/canonicalnode/nodebind/registry_origin.h"
#include "node/desktopnode/follow/network_preset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  base::Result<std::string> origin = nodebind::RegistryOrigin(raw);
  if (!origin.ok()) {
    const std::string expected =
        "the binding registry must be an https origin (got \"" + nodebind::printable(raw) + "\")";
    if (origin.error().text() != expected) std::abort();
    return 0;
  }
  const std::string& o = *origin;
  if (!o.starts_with("https://") || o.size() <= 8 || o.back() == '/') std::abort();
  for (char c : o.substr(8)) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                    c == ':' || c == '[' || c == ']';
    if (!ok) std::abort();
  }
  if (o.ends_with(":443")) std::abort();
  base::Result<std::string> again = nodebind::RegistryOrigin(o);
  if (!again.ok() || *again != o) std::abort();
  // Any origin plus a plain page makes a binding page the preset accepts.
  if (desktopnode::checkBindingPage(o + "/bind")) std::abort();
  return 0;
}
