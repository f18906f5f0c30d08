#include "node/desktopnode/follow/network_preset.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "node/base/file_system.h"
#include "node/base/format.h"
#include "node/canonicalnode/nodebind/registry_origin.h"
#include "node/dpwire/canon.h"
#include "node/dpwire/patterns.h"

namespace desktopnode {
namespace {

constexpr std::string_view kBindingPageText =
    "network preset: binding_page must be a plain https page URL (a path, no query, no "
    "fragment)";

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// ^[A-Za-z0-9][A-Za-z0-9 ._-]{0,63}$
bool validName(std::string_view name) {
  if (name.empty() || name.size() > 64 || !isAlnum(name[0])) return false;
  for (char c : name.substr(1)) {
    if (!(isAlnum(c) || c == ' ' || c == '.' || c == '_' || c == '-')) return false;
  }
  return true;
}

// The scheme of an endpoint (IsEndpoint has checked the "scheme://" shape), lowered.
std::string schemeOf(std::string_view endpoint) {
  std::string scheme(endpoint.substr(0, endpoint.find("://")));
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return scheme;
}

// Characters of a URL's host and path that the platform's URL writer leaves as they are,
// less those a binding page may not hold at all. Any other character would be written
// escaped, so the URL would not read back as the text.
bool keptInHost(char c) {
  return isAlnum(c) || std::string_view("-_.~!$&()*+,;=:[]").find(c) != std::string_view::npos;
}
bool keptInPath(char c) {
  return isAlnum(c) || std::string_view("-_.~$&+,/:;=@!()*[]").find(c) != std::string_view::npos;
}

// "" or ":" followed by digits only.
bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (!isDigit(c)) return false;
  }
  return true;
}

bool validPageHost(std::string_view host) {
  if (host.empty()) return false;
  for (char c : host) {
    if (!keptInHost(c)) return false;
  }
  if (host.front() == '[') {
    const std::size_t close = host.rfind(']');
    return close != std::string_view::npos && validOptionalPort(host.substr(close + 1));
  }
  const std::size_t colon = host.rfind(':');
  return colon == std::string_view::npos || validOptionalPort(host.substr(colon));
}

// Lexical clean of a rooted path: "." and empty segments dropped, ".." takes back the
// segment before it and never climbs above the root.
std::string cleanPath(std::string_view path) {
  std::vector<std::string_view> segments;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  std::string out;
  for (std::string_view segment : segments) {
    out += '/';
    out += segment;
  }
  return out.empty() ? "/" : out;
}

}  // namespace

base::Error checkBindingPage(std::string_view text) {
  const base::Error refused = base::Error::New(std::string(kBindingPageText));

  constexpr std::string_view kPrefix = "https://";
  // Upper-case schemes are refused here too: the URL would be written back in lower case.
  if (!text.starts_with(kPrefix)) return refused;
  const std::string_view rest = text.substr(kPrefix.size());
  if (rest.find_first_of("?#") != std::string_view::npos) return refused;

  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return refused;
  const std::string_view authority = rest.substr(0, slash);
  const std::string_view path = rest.substr(slash);
  // "@" in the authority is user information; control characters, the forbidden characters
  // and everything the writer would escape all fail the two character checks.
  if (!validPageHost(authority)) return refused;
  if (path.size() <= 1) return refused;
  for (char c : path) {
    if (!keptInPath(c)) return refused;
  }

  std::string cleaned = cleanPath(path);
  if (path.back() == '/' && cleaned.back() != '/') cleaned += '/';
  if (cleaned != path) {
    return base::Error::New("network preset: binding_page must be a plain path (no dot segments)");
  }
  return {};
}

base::Result<Network> ParseNetwork(std::string_view data) {
  Network n;
  if (base::Error err = dpwire::DecodeJSON(data, &n, {.refuse_unknown_keys = true})) {
    if (err.Is(dpwire::ErrTrailingJSONData())) {
      return base::Error::New("network preset: trailing data");
    }
    return base::Error::Wrap("network preset", err);
  }
  if (n.Schema != kNetworkSchema) {
    return base::Error::New(base::Format("network preset: schema must be %s", kNetworkSchema));
  }
  if (!validName(n.Name)) return base::Error::New("network preset: name is missing or malformed");
  if (!dpwire::appPattern.Match(n.Network)) {
    return base::Error::New("network preset: network id is missing or malformed");
  }
  if (!dpwire::IsEnv(n.Env)) {
    return base::Error::New("network preset: env must be development, staging or production");
  }
  if (!dpwire::IsEndpoint(n.Control)) {
    return base::Error::New("network preset: control must be a base URL without a trailing slash");
  }
  if (schemeOf(n.Control) != "https") {
    return base::Error::New("network preset: the control plane must be https");
  }
  base::Result<dpwire::KeySet> keys = dpwire::ParseKeySet(n.DirectoryKeys);
  if (!keys.ok()) return base::Error::Wrap("network preset: directory_keys", keys.error());

  if (n.Registry.empty() != n.BindingPage.empty()) {
    return base::Error::New(
        "network preset: registry and binding_page come together (both or neither)");
  }
  if (!n.Registry.empty()) {
    base::Result<std::string> origin = nodebind::RegistryOrigin(n.Registry);
    if (!origin.ok() || *origin != n.Registry) {
      return base::Error::New(
          "network preset: registry must be an https origin (no path, no trailing slash)");
    }
    if (base::Error err = checkBindingPage(n.BindingPage)) return err;
  }
  n.Keys = std::move(keys).value();
  return n;
}

base::Result<Network> LoadNetwork(const std::string& path) {
  base::Result<std::string> data = base::ReadFileBounded(path, kMaxNetworkPresetBytes);
  if (!data.ok()) return base::Error::Wrap("network preset", data.error());
  return ParseNetwork(*data);
}

}  // namespace desktopnode
