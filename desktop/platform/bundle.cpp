#include "desktop/platform/bundle.h"

#include <unistd.h>

#include "desktop/platform/files.h"

namespace vk {
namespace {

// info.json is a handful of keys written by the build; anything larger is not it.
constexpr std::size_t kInfoCap = 64 * 1024;

std::string parentOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash);
}

std::optional<std::string> ifExists(std::string path) {
  if (!pathExists(path)) return std::nullopt;
  return path;
}

}  // namespace

Bundle Bundle::locate() {
  std::string exe(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
  // Without its own path the app has no tree: the empty root holds no info and no presets,
  // which the bootstrap reports as an inconsistent bundle.
  if (n <= 0 || static_cast<std::size_t>(n) >= exe.size()) return at("");
  exe.resize(static_cast<std::size_t>(n));
  return at(installRootOf(exe));
}

Bundle Bundle::at(std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  Bundle b;
  b.root = std::move(root);
  if (b.root.empty()) return b;
  const FileRead read = readFileCapped(b.root + "/share/velmo-korvex/info.json", kInfoCap);
  if (read.bytes) b.info = parseBundleInfo(*read.bytes);
  return b;
}

nlohmann::json parseBundleInfo(std::string_view bytes) {
  nlohmann::json info = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  return info.is_object() ? info : nlohmann::json::object();
}

std::string installRootOf(const std::string& executable) { return parentOf(parentOf(executable)); }

std::optional<std::string> Bundle::infoString(std::string_view key) const {
  const auto it = info.find(key);
  if (it == info.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string Bundle::appPath() const { return root + "/bin/velmo-korvex"; }

std::string Bundle::daemonPath() const { return root + "/libexec/velmo-korvex/velmo-desktop-node"; }

std::optional<std::string> Bundle::networkPreset() const {
  return ifExists(root + "/share/velmo-korvex/network.json");
}

std::optional<std::string> Bundle::probePreset() const {
  return ifExists(root + "/share/velmo-korvex/probe-network.json");
}

}  // namespace vk
