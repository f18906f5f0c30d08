/*
 * Turns raw values from the daemon and presets into text for people: an environment's display
 * name, a platform target's name and an error message. Environment and error texts follow a fixed
 * order of checks, where the first match decides. Unknown inputs are passed through as they are,
 * and empty ones become a dash.
 */
#include <array>

#include "desktop/core/activity_text.h"
#include "desktop/core/cards.h"
#include "desktop/core/platform_words.h"
#include "desktop/core/text_replace.h"

namespace vk::product {
namespace {

// Shown where a value is absent, so an empty field never renders as blank.
constexpr const char* kMissing = "—";

bool containsAny(std::string_view text, std::initializer_list<std::string_view> words) {
  for (const std::string_view word : words) {
    if (text.find(word) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

// A non-empty name always wins. Otherwise the environment words are matched case-sensitively, so
// "Production" falls through and is shown as is.
std::string environmentName(const std::string& env, const std::optional<std::string>& name) {
  if (name && !name->empty()) return *name;
  if (env == "development") return "Velmo DEV";
  if (env == "test") return "Velmo TEST";
  if (env == "production") return "Velmo";
  if (env.empty()) return kMissing;
  return env;
}

// Exact match against the kPlatformNames table. Unknown targets, including case variants, are
// returned unchanged.
std::string platformName(const std::string& platform) {
  if (platform.empty()) return kMissing;
  for (const auto& [target, name] : kPlatformNames) {
    if (platform == target) return std::string(name);
  }
  return platform;
}

// The order matters: an error naming both PLATFORM_NOT_OPEN and a binding code gets the not-open
// text. Binding codes are checked before the unreachable words, so "DP_NODE_NOT_ADMITTED
// (timeout)" reads as unbound.
std::string errorText(const std::string& error) {
  if (containsAny(error, {"PLATFORM_NOT_OPEN"})) {
    return platformText(
        "the network does not take contributions from {Mac} yet. {This Mac} joins by itself "
        "once it does.");
  }
  if (containsAny(error, {"OWNER_BINDING_REQUIRED", "DP_NODE_NOT_ADMITTED"})) {
    return platformText(
        "{this Mac} is not bound to a Velmo ID yet. Bind it to your Velmo ID first.");
  }
  // The network's words for "no answer", and libcurl's, which the daemon passes on as it
  // words them ("Failed to connect to 127.0.0.1 port 8443 after 1 ms: Couldn't connect to
  // server", "Could not resolve host: …", "Operation timed out after …").
  if (containsAny(error,
                  {"unreachable", "no such host", "timeout", "connection refused",
                   "Connection refused", "Couldn't connect to server", "Failed to connect to",
                   "Could not resolve host", "Couldn't resolve host", "timed out",
                   "Timeout was reached", "context deadline exceeded", "Connection reset"})) {
    return "the network could not be reached. It is tried again automatically.";
  }
  // Anything unmatched is shown after scrub, with the daemon's term replaced by "network".
  return replaceAll(scrub(error), "control plane", "network");
}

}  // namespace vk::product
