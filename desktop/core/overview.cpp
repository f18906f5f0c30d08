/*
 * Builds the Overview from a start-up failure, the supervisor's state, the status document and the
 * NodeWatch. A fatal text ends the work at once. Otherwise nodePart picks the node line from the
 * state and, only while running, from the daemon's own document; then a quiet suffix or an exit
 * error is added. The network line, its tone and the verified peer count come from the card
 * document, which the four-argument derive takes to be the status itself.
 */
#include "desktop/core/overview.h"

#include <algorithm>

#include "desktop/core/cards.h"
#include "desktop/core/platform_words.h"

namespace vk {
namespace {

// A node line and its tone, before any quiet suffix or exit error is added.
struct NodePart {
  std::string line;
  Tone tone;
};

NodePart nodePart(const SupervisorState& state, const std::optional<NodeStatus>& status) {
  switch (state.kind) {
    case SupervisorState::Kind::running:
      // A document whose pid is not the running daemon's belongs to an earlier daemon, so the line
      // waits.
      if (!isOwnDocument(state, status)) return {"Starting…", Tone::working};
      if (status->state == "running") return {"Running", Tone::good};
      if (status->state == "error") {
        return {"Error: " + status->error.value_or("unknown"), Tone::bad};
      }
      if (status->state == "stopped") return {"Stopping…", Tone::working};
      // Any state word that does not match exactly, including "Running" with a capital, reads as
      // starting.
      return {"Starting…", Tone::working};
    case SupervisorState::Kind::backoff:
      return {"Restarting in " + std::to_string(state.seconds) + " s", Tone::warning};
    case SupervisorState::Kind::stopped:
      return {"Stopped", Tone::bad};
    case SupervisorState::Kind::starting:
      break;
  }
  return {"Starting…", Tone::working};
}

// Any other state, including an empty one, reads as still connecting.
std::string networkLineOf(const std::string& networkState, const std::string& name) {
  if (networkState == "connected") return "Connected to " + name;
  if (networkState == "degraded") {
    return name + ": the last refresh failed; using the last verified directory";
  }
  if (networkState == "stale") {
    return name + ": no current directory. Check the internet connection.";
  }
  if (networkState == "refused") {
    return name +
           platformText(": the network's answer did not verify. Check {this Mac's} date and time.");
  }
  if (networkState == "unreachable") {
    return name + " is unreachable. Check the internet connection.";
  }
  return "Connecting to " + name + "…";
}

}  // namespace

bool isOwnDocument(const SupervisorState& state, const std::optional<NodeStatus>& status) {
  return state.isRunning() && status && status->pid == state.pid;
}

bool hasSettledDocument(const SupervisorState& state, const std::optional<NodeStatus>& status) {
  return isOwnDocument(state, status) && status->state != "starting";
}

std::string_view Overview::nodeHeadline() const {
  std::string_view headline = nodeLine;
  // Cuts the detail's length off the end, then any trailing spaces: "Restarting in 5 s: why" with
  // detail "why" gives "Restarting in 5 s:". With an empty detail, only trailing spaces go.
  headline.remove_suffix(std::min(nodeDetail.size(), headline.size()));
  while (headline.ends_with(' ')) headline.remove_suffix(1);
  return headline;
}

Overview Overview::derive(const std::optional<std::string>& fatal, const SupervisorState& state,
                          const std::optional<NodeStatus>& status, const NodeWatch& watch) {
  // With no start holding the cards, they show the file's own document.
  return derive(fatal, state, status, watch, status);
}

Overview Overview::derive(const std::optional<std::string>& fatal, const SupervisorState& state,
                          const std::optional<NodeStatus>& status, const NodeWatch& watch,
                          const std::optional<NodeStatus>& cardStatus) {
  Overview overview;
  // Kept when there is a fatal text and when the card document is an error.
  overview.networkLine = "Not connected";
  overview.networkTone = Tone::bad;
  if (fatal) {
    overview.nodeLine = "Cannot start: " + *fatal;
    overview.nodeDetail = *fatal;
    overview.nodeTone = Tone::bad;
    return overview;
  }
  NodePart node = nodePart(state, status);
  overview.nodeLine = std::move(node.line);
  overview.nodeTone = node.tone;
  // A quiet daemon's suffix is added in place of any exit error detail.
  if (state.isRunning() && isQuiet(watch)) {
    overview.nodeLine += " — no status for " + ageWords(*watch.silence);
    // max only raises the tone: working and good rise to warning, and bad stays bad.
    overview.nodeTone = std::max(overview.nodeTone, Tone::warning);
  } else if (const auto error = exitError(state, status, watch)) {
    overview.nodeDetail = product::errorText(*error);
    overview.nodeLine += ": " + overview.nodeDetail;
  }
  if (!cardStatus) {
    overview.networkLine = "Connecting…";
    overview.networkTone = Tone::working;
    return overview;
  }
  const NodeStatus& shown = *cardStatus;
  // An error document leaves the network at "Not connected" with zero peers.
  if (shown.state == "error") return overview;
  // The network card's name and tone, which with a status depend on neither tier nor preset.
  overview.networkLine = networkLineOf(
      shown.network.state, product::environmentName(shown.network.env, shown.network.name));
  overview.networkTone = NetworkCard::toneOf(shown.network);
  // Peers are counted whatever the network state.
  overview.verifiedPeers = static_cast<int>(
      std::count_if(shown.peers.begin(), shown.peers.end(),
                    [](const NodeStatus::Peer& peer) { return peer.fullyVerified(); }));
  return overview;
}

}  // namespace vk
