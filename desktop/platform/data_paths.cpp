#include "desktop/platform/data_paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace vk {
namespace {

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// "Permission denied (/path)": what the platform says, and where.
std::string failure(int error, const std::string& path) {
  return std::error_code(error, std::generic_category()).message() + " (" + path + ")";
}

// Creates the folder and its missing parents with mode 0700; the parents that exist are
// left as they are.
std::optional<std::string> makeFolders(const std::string& path) {
  std::vector<std::string> missing;
  struct stat st;
  for (std::string p = path; !p.empty() && ::stat(p.c_str(), &st) != 0;) {
    if (errno != ENOENT) return failure(errno, p);
    missing.push_back(p);
    const std::size_t slash = p.find_last_of('/');
    if (slash == std::string::npos || slash == 0) break;
    p.resize(slash);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0) {
      // Made by someone else in the meantime: as good as made here.
      if (errno == EEXIST && ::stat(it->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      return failure(errno, *it);
    }
    // A umask that takes the owner's own bits would leave a folder the app cannot use; this
    // folder is new, so its mode is ours to set.
    if (::chmod(it->c_str(), 0700) != 0) return failure(errno, *it);
  }
  return std::nullopt;
}

}  // namespace

std::string homeFolder() {
  std::string home = envValue("HOME");
  if (!home.empty()) return home;
  std::vector<char> buf(16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return "";
}

std::string redactHome(const std::string& path) {
  const std::string home = withoutTrailingSlashes(homeFolder());
  if (home.size() <= 1 || path.compare(0, home.size(), home) != 0) return path;
  if (path.size() == home.size()) return "~";
  if (path[home.size()] != '/') return path;
  return "~" + path.substr(home.size());
}

DataPaths DataPaths::forTier(ReleaseTier tier, const BundleIdentifiers& ids) {
  // A relative XDG_DATA_HOME is invalid by the XDG rules and would land in whatever folder
  // the app was started from.
  std::string base = envValue("XDG_DATA_HOME");
  if (base.empty() || base.front() != '/') base = homeFolder() + "/.local/share";
  return DataPaths{withoutTrailingSlashes(base) + "/" + dataFolderName(tier, ids)};
}

std::string DataPaths::nodeDir() const { return appSupport + "/node"; }
std::string DataPaths::wallet() const { return nodeDir() + "/wallet"; }
std::string DataPaths::v2Dir() const { return nodeDir() + "/v2"; }
std::string DataPaths::statusFile() const { return v2Dir() + "/status.json"; }
std::string DataPaths::probeState() const { return v2Dir() + "/probe-state.json"; }
std::string DataPaths::nodeLog() const { return v2Dir() + "/node.log"; }
std::string DataPaths::pidFile() const { return v2Dir() + "/velmo-desktop-node.pid"; }
std::string DataPaths::displayPath() const { return redactHome(appSupport); }

std::optional<std::string> DataPaths::ensureDirectories() const {
  for (const std::string& dir : {appSupport, nodeDir(), v2Dir()}) {
    struct stat st;
    // Whatever is there already stays as it is, also a file in the place of a folder: the
    // next folder's creation reports that.
    if (::lstat(dir.c_str(), &st) == 0) continue;
    if (std::optional<std::string> error = makeFolders(dir)) return error;
  }
  return std::nullopt;
}

std::string xdgConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const std::string home = homeFolder();
  return home.empty() ? "" : home + "/.config";
}

}  // namespace vk
