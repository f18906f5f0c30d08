/*
 * Reads and validates the probe network preset. LoadNetwork reads the file with a size cap and
 * passes the bytes to ParseNetwork. ParseNetwork decodes the JSON strictly, refusing unknown keys.
 * It then checks the schema, env, control URL and https scheme, and parses the two key sets, in
 * that order, stopping at the first failure. Only a Network that passes every check is returned,
 * with probeKeys and dirKeys filled beside the raw key texts.
 */
#include "node/probenode/network.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "node/base/file_system.h"
#include "node/base/format.h"
#include "node/dpwire/canon.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/patterns.h"

namespace probenode {
namespace {

// A preset is a few hundred bytes; anything far larger is not one and must not be read whole.
constexpr std::size_t kMaxPresetBytes = 1 << 20;

std::string schemeOf(std::string_view endpoint) {
  std::string scheme(endpoint.substr(0, endpoint.find("://")));
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return scheme;
}

}  // namespace

base::Result<Network> ParseNetwork(std::string_view data) {
  Network n;
  if (base::Error err = dpwire::DecodeJSON(data, &n, {.refuse_unknown_keys = true})) {
    // Trailing data gets a fixed text instead of the wrapped decoder text, so a second object and
    // a stray bracket read the same.
    if (err.Is(dpwire::ErrTrailingJSONData())) {
      return base::Error::New("probe network: trailing data");
    }
    return base::Error::Wrap("probe network", err);
  }
  if (n.Schema != kNetworkSchema) {
    return base::Error::New(base::Format("probe network: schema must be %s", kNetworkSchema));
  }
  if (!dpwire::IsEnv(n.Env)) {
    return base::Error::New("probe network: env must be development, staging or production");
  }
  if (!dpwire::IsEndpoint(n.Control)) {
    return base::Error::New("probe network: control must be a base URL without a trailing slash");
  }
  // Runs after IsEndpoint, so only a well-formed base URL reaches it; because of the lowercasing,
  // an upper-case "HTTPS" scheme also passes.
  if (schemeOf(n.Control) != "https") {
    return base::Error::New("probe network: the control plane must be https");
  }
  base::Result<dpwire::KeySet> probe = dpwire::ParseKeySet(n.ProbeKeys);
  if (!probe.ok()) {
    return base::Error::New(base::Format("probe network: probe_keys: %v", probe.error()));
  }
  base::Result<dpwire::KeySet> dir = dpwire::ParseKeySet(n.DirectoryKeys);
  if (!dir.ok()) {
    return base::Error::New(base::Format("probe network: directory_keys: %v", dir.error()));
  }
  // The parsed key sets are stored only here, after every check, which is what New's "network was
  // not validated" test looks for.
  n.probeKeys = std::move(probe).value();
  n.dirKeys = std::move(dir).value();
  return n;
}

base::Result<Network> LoadNetwork(const std::string& path) {
  // A read failure, such as a missing file, comes back as "probe network: " followed by the
  // reader's own text.
  base::Result<std::string> data = base::ReadFileBounded(path, kMaxPresetBytes);
  if (!data.ok()) return base::Error::Wrap("probe network", data.error());
  return ParseNetwork(*data);
}

}  // namespace probenode
