/*
 * Finds the per-user base folders from the environment, falling back to the password database, and
 * builds every data path by appending to `appSupport`. homeFolder feeds both xdgDataHome and
 * redactHome. ensureDirectories walks outermost first, so each folder's parent is either the one
 * just made or already there.
 */
#include "desktop/platform/data_paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "desktop/platform/files.h"

namespace vk {
namespace {

// A lone "/" stays as it is, so "/srv/data//" becomes "/srv/data" while "/" stays "/".
std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// An unset variable and an empty one both give "", and the callers treat the two alike.
std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// "Permission denied (/path)": what the platform says, and where.
std::string failure(int error, const std::string& path) {
  return std::error_code(error, std::generic_category()).message() + " (" + path + ")";
}

}  // namespace

std::string homeFolder() {
  std::string home = envValue("HOME");
  if (!home.empty()) return home;
  // getpwuid_r writes the entry's strings into `buf`. Any failure, or no entry for the uid, falls
  // through to "".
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
  // A home of "" or "/" is never redacted, since every absolute path would match it. With home
  // "/home/ada", the path "/home/adam/x" passes this prefix test but fails the '/' check below and
  // is returned unchanged.
  if (home.size() <= 1 || path.compare(0, home.size(), home) != 0) return path;
  if (path.size() == home.size()) return "~";
  if (path[home.size()] != '/') return path;
  return "~" + path.substr(home.size());
}

DataPaths DataPaths::forTier(ReleaseTier tier, const BundleIdentifiers& ids) {
  // The base comes without trailing slashes, so exactly one "/" joins it to the tier's folder
  // name.
  return DataPaths{xdgDataHome() + "/" + dataFolderName(tier, ids)};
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
  // lstat treats a symlink at the path as existing, even a dangling one, so it is never followed
  // or replaced.
  for (const std::string& dir : {appSupport, nodeDir(), v2Dir()}) {
    struct stat st;
    // Whatever is there already stays as it is, also a file in the place of a folder: the
    // next folder's creation reports that.
    if (::lstat(dir.c_str(), &st) == 0) continue;
    if (const std::optional<FolderFailure> failed = makeFolder(dir, Parents::make)) {
      return failure(failed->error, failed->path);
    }
  }
  return std::nullopt;
}

std::string xdgDataHome() {
  // A relative XDG_DATA_HOME is invalid by the XDG rules and would land in whatever folder
  // the app was started from.
  const std::string xdg = envValue("XDG_DATA_HOME");
  if (!xdg.empty() && xdg.front() == '/') return withoutTrailingSlashes(xdg);
  const std::string home = homeFolder();
  return home.empty() ? "" : withoutTrailingSlashes(home + "/.local/share");
}

std::string xdgConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // Unlike xdgDataHome, this returns the value with any trailing slashes kept.
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const std::string home = homeFolder();
  return home.empty() ? "" : home + "/.config";
}

}  // namespace vk
