/*
 * Validates a node's bind Config in a fixed order, registry origin, env, platform then
 * capabilities, stopping at the first failure.
 */
#include "node/canonicalnode/nodebind/config.h"

#include "node/base/format.h"
#include "node/canonicalnode/identity.h"
#include "node/canonicalnode/nodebind/registry_origin.h"

namespace nodebind {

base::Error Validate(const Config& cfg) {
  base::Result<std::string> origin = RegistryOrigin(cfg.Registry);
  if (!origin.ok()) return origin.error();
  // Exact, case-sensitive names, so "Production" is refused.
  if (cfg.Env != "development" && cfg.Env != "staging" && cfg.Env != "production") {
    return base::Error::New(base::Format(
        "the node's environment %q is not development, staging or production", printable(cfg.Env)));
  }
  // ParsePlatform accepts "-" as any platform, so it is refused here first: the node must name its
  // own platform.
  if (cfg.Platform == "-") return base::Error::New("the node must know its own platform");
  base::Result<canonicalnode::Platform> platform = canonicalnode::ParsePlatform(cfg.Platform);
  if (!platform.ok()) return platform.error();
  // An empty list is refused here; ParseCapabilities then refuses any unknown entry in the list.
  if (cfg.Capabilities.empty()) {
    return base::Error::New("the node serves no capability: there is nothing to bind");
  }
  auto caps = canonicalnode::ParseCapabilities(cfg.Capabilities);
  if (!caps.ok()) return caps.error();
  return {};
}

}  // namespace nodebind
