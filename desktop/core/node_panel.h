// The display model of the Node tab: the node's identity, its software, its process and its
// files, each as the text the tab shows, from the status document (or its absence), the
// supervisor's state and what the app knows without the daemon. The node's state line is
// the overview's. Pure, any thread.
#ifndef DESKTOP_CORE_NODE_PANEL_H_
#define DESKTOP_CORE_NODE_PANEL_H_

#include <optional>
#include <string>

#include "desktop/core/local_time.h"
#include "desktop/core/node_status.h"
#include "desktop/core/supervisor_state.h"

namespace vk {

// The process line of the diagnostics: "running (pid 42)", "exited (status 2); restarting
// in 10 s", "starting…" or "stopped".
std::string processLine(const SupervisorState& state);

struct NodePanel {
  // How many characters of the commit the software line shows. They are cut where a person
  // sees a character end, which only the views' text layer knows.
  static constexpr int kCommitShown = 12;

  std::optional<std::string> nodeID;
  // What stands for the Node ID while it is unknown: "Generating…", or "—" for a node that
  // cannot start (it generates nothing).
  std::string nodeIDPlaceholder;
  std::string fullNodeID;
  // The running daemon's version, else the bundled one.
  std::string software;
  std::string started;
  std::string process;
  // "velmo-desktop-node 1.0.0 · commit " followed by the first `kCommitShown` characters of
  // `commit`; without a status document the bundled version and no commit.
  std::string softwareLine;
  std::string commit;
  std::string dataDirectory;
  std::string identityCreated;
  std::string statusUpdated;
  std::string legacy;
  friend bool operator==(const NodePanel&, const NodePanel&) = default;

  struct Inputs {
    const std::optional<NodeStatus>& status;
    const std::optional<std::string>& nodeID;
    SupervisorState state;
    bool cannotStart = false;
    const std::string& binaryVersion;
    const std::string& dataDirectory;
    bool legacyPresent = false;
    const TimeFormat& times;
  };
  static NodePanel derive(const Inputs& in);
};

}  // namespace vk

#endif  // DESKTOP_CORE_NODE_PANEL_H_
