// Where the app keeps its per-user data: the tier's data folder under $XDG_DATA_HOME
// (default ~/.local/share), with the node folder inside it (also the daemon's working
// folder) and node/v2 for the daemon's status, probe state, log and pid files. Nothing is
// created until `ensureDirectories`. Main thread.
#ifndef DESKTOP_PLATFORM_DATA_PATHS_H_
#define DESKTOP_PLATFORM_DATA_PATHS_H_

#include <optional>
#include <string>

#include "desktop/core/release_tier.h"

namespace vk {

struct DataPaths {
  std::string appSupport;  // the data folder, absolute, without a trailing slash

  // The tier's folder name under xdgDataHome().
  static DataPaths forTier(ReleaseTier tier, const BundleIdentifiers& ids);

  std::string nodeDir() const;     // <data>/node
  std::string wallet() const;      // <data>/node/wallet
  std::string v2Dir() const;       // <data>/node/v2
  std::string statusFile() const;  // <data>/node/v2/status.json
  std::string probeState() const;  // <data>/node/v2/probe-state.json
  std::string nodeLog() const;     // <data>/node/v2/node.log
  std::string pidFile() const;     // <data>/node/v2/velmo-desktop-node.pid
  // The data folder as a person reads it, the home folder shown as "~".
  std::string displayPath() const;

  // Creates the data folder, node and node/v2 where nothing exists at the path (mode 0700,
  // with missing parents); what exists is left as it is. The first failure stops it: its
  // text, e.g. "Permission denied (/path)". None on success.
  std::optional<std::string> ensureDirectories() const;
};

// The user's home folder ($HOME, else the password database).
std::string homeFolder();
// $XDG_DATA_HOME when it is absolute (the XDG rules ignore a relative one), else
// ~/.local/share; without trailing slashes; "" without a home folder.
std::string xdgDataHome();
// $XDG_CONFIG_HOME when it is absolute (the XDG rules ignore a relative one), else
// ~/.config; "" without a home folder.
std::string xdgConfigHome();
// `path` with a leading home folder shown as "~".
std::string redactHome(const std::string& path);

}  // namespace vk

#endif  // DESKTOP_PLATFORM_DATA_PATHS_H_
