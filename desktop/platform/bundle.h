// The app's install tree, the Linux form of an app bundle:
//   <root>/bin/velmo-korvex                          the app
//   <root>/libexec/velmo-korvex/velmo-desktop-node   the daemon
//   <root>/share/velmo-korvex/network.json           the network preset
//   <root>/share/velmo-korvex/probe-network.json     the probe.v1 preset
//   <root>/share/velmo-korvex/info.json              the bundle's info keys (written by the build)
// <root> is found from the app's own executable, one folder up from bin/. Read once at
// start; a plain value afterwards, any thread.
#ifndef DESKTOP_PLATFORM_BUNDLE_H_
#define DESKTOP_PLATFORM_BUNDLE_H_

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vk {

struct Bundle {
  std::string root;                                // absolute, without a trailing slash
  nlohmann::json info = nlohmann::json::object();  // info.json; {} when missing or not an object

  // The tree of the running executable (/proc/self/exe).
  static Bundle locate();
  // The tree at `root`, its info.json read now.
  static Bundle at(std::string root);

  // info[key] when it is text.
  std::optional<std::string> infoString(std::string_view key) const;
  // CFBundleIdentifier.
  std::optional<std::string> identifier() const { return infoString("CFBundleIdentifier"); }

  std::string appPath() const;     // <root>/bin/velmo-korvex
  std::string daemonPath() const;  // <root>/libexec/velmo-korvex/velmo-desktop-node
  // The preset files, when they exist.
  std::optional<std::string> networkPreset() const;
  std::optional<std::string> probePreset() const;
};

// info.json's bytes as the bundle's info keys: {} when they are not a JSON object.
nlohmann::json parseBundleInfo(std::string_view bytes);

// The install root of the app whose executable is at `executable` (two folders up, as
// `locate` finds its own); "" when the path has no such folders.
std::string installRootOf(const std::string& executable);

}  // namespace vk

#endif  // DESKTOP_PLATFORM_BUNDLE_H_
