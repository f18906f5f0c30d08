/*
 * Builds the network card's display text from the daemon's status document, or from its absence. A
 * fixed table maps the network state word to a state line, a tone and a directory line. Two
 * helpers turn the probe join snapshot into the this-node line and the manual-approval line.
 * toneOf and thisNodeOf use the same table and helpers, so other callers show what the card shows.
 */
#include <array>

#include "desktop/core/cards.h"
#include "desktop/core/platform_words.h"

namespace vk {
namespace {

struct NetworkStateRow {
  std::string_view word;  // the daemon's network state; empty in the last row
  std::string_view state;
  Tone tone;
  std::string_view directory;  // may hold platform words
};

// networkStateRow falls back to kNetworkStates.back(), so the catch-all row with the empty word
// must stay last.
constexpr std::array<NetworkStateRow, 6> kNetworkStates = {{
    {"connected", "Connected", Tone::good, "Verified"},
    {"degraded", "Connected (refresh failed)", Tone::warning, "Verified (last refresh failed)"},
    {"stale", "Not connected", Tone::bad, "Expired — check the internet connection"},
    {"refused", "Not connected", Tone::bad, "Did not verify — check {this Mac's} date and time"},
    {"unreachable", "Unreachable", Tone::bad, "Not reachable — check the internet connection"},
    {"", "Connecting…", Tone::working, "Not checked yet"},
}};

// The match is exact and linear. Any word not in the table, such as "paused", gets the last row,
// so it reads Connecting… with the working tone.
const NetworkStateRow& networkStateRow(const std::string& word) {
  for (const auto& row : kNetworkStates) {
    if (row.word == word) return row;
  }
  return kNetworkStates.back();
}

// JOINED and ACTIVE read alike. Any state not matched below reads Not joined, including
// REQUIRES_ACTION for a reason other than OWNER_BINDING_REQUIRED.
std::string thisNodeText(const NodeStatus::Contribution::Join& join) {
  const std::string& s = join.state;
  if (s == "JOINED" || s == "ACTIVE") return "Self-joined";
  if (s == "PAUSED") return "Self-joined · paused";
  if (s == "JOINING") {
    if (join.network.error == "PLATFORM_NOT_OPEN") {
      return platformText("Waiting for the network to open to {Mac}");
    }
    return "Joining…";
  }
  if (s == "REQUIRES_ACTION" && join.reason == "OWNER_BINDING_REQUIRED") {
    return "Waiting for your Velmo ID binding";
  }
  return "Not joined";
}

// A REQUIRES_ACTION for an owner binding is not held here; it shows on the this-node line instead.
std::string manualApprovalText(const NodeStatus::Contribution::Join& join) {
  const bool held =
      join.state == "REQUIRES_ACTION" &&
      (join.reason == "OPERATOR_REVIEW" || join.reason == "AWAITING_OPERATOR_APPROVAL");
  return held ? "Held for review by the network" : "Not required";
}

}  // namespace

NetworkCard NetworkCard::derive(const std::optional<NodeStatus>& status,
                                const std::optional<std::string>& presetName, ReleaseTier tier,
                                const TimeFormat& times) {
  // These are the same words as the table's last row. The name comes from the preset, else from
  // the release tier.
  if (!status) {
    return NetworkCard{
        .name = presetName
                    ? *presetName
                    : std::string(tier == ReleaseTier::product ? "Velmo Korvex" : "Velmo DEV"),
        .state = "Connecting…",
        .tone = Tone::working,
        .directory = "Not checked yet",
        .lastChecked = "—",
        .members = "—",
        .thisNode = "Not joined",
        .manualApproval = "Not required",
        .emptyNote = std::nullopt,
    };
  }
  const NodeStatus::Network& network = status->network;
  const NetworkStateRow& row = networkStateRow(network.state);
  NetworkCard card{
      .name = product::environmentName(network.env, presetName ? *presetName : network.name),
      .state = std::string(row.state),
      .tone = row.tone,
      .directory = platformText(row.directory),
      .lastChecked = localTime(network.lastOkAt, times),
      .members = "—",
      .thisNode = "Not joined",
      .manualApproval = "Not required",
      .emptyNote = std::nullopt,
  };
  // Only these two states show the member count. Every other state keeps the dash, even though
  // admitted_nodes is always present in a decoded document.
  if (network.state == "connected" || network.state == "degraded") {
    card.members = std::to_string(network.admittedNodes);
    if (network.admittedNodes == 0) {
      card.emptyNote =
          "No other nodes are currently listed. Your node can remain connected and will refresh "
          "automatically.";
    }
  }
  if (status->contribution) card.manualApproval = manualApprovalText(status->contribution->join);
  card.thisNode = thisNodeOf(status);
  return card;
}

std::string NetworkCard::thisNodeOf(const std::optional<NodeStatus>& status) {
  return status && status->contribution ? thisNodeText(status->contribution->join) : "Not joined";
}

Tone NetworkCard::toneOf(const NodeStatus::Network& network) {
  return networkStateRow(network.state).tone;
}

}  // namespace vk
