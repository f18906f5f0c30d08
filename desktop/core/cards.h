// The display cards: small values that turn the status document (or its absence) into the
// fixed texts and tones the window, the tray menu and the app model show, and the wording
// helpers they share (Product; localTime from local_time.h). Pure functions of their arguments; the
// release tier and the user's time format are passed in. Any thread.
#ifndef DESKTOP_CORE_CARDS_H_
#define DESKTOP_CORE_CARDS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "desktop/core/local_time.h"
#include "desktop/core/node_status.h"
#include "desktop/core/release_tier.h"
#include "desktop/core/tone.h"

namespace vk {

struct NetworkCard {
  std::string name;
  std::string state;
  Tone tone = Tone::working;
  std::string directory;
  std::string lastChecked;
  std::string members;
  std::string thisNode;
  std::string manualApproval;
  std::optional<std::string> emptyNote;
  friend bool operator==(const NetworkCard&, const NetworkCard&) = default;

  static NetworkCard derive(const std::optional<NodeStatus>& status,
                            const std::optional<std::string>& presetName, ReleaseTier tier,
                            const TimeFormat& times);
  // The parts of the card that other cards and panels repeat, without deriving the rest.
  static std::string thisNodeOf(const std::optional<NodeStatus>& status);
  static Tone toneOf(const NodeStatus::Network& network);
};

struct ContributionCard {
  std::string role;  // always "probe.v1"
  std::string state;
  Tone tone = Tone::working;
  std::string verifiedWork;
  std::string currentRound;
  std::string payout;
  std::string thisNode;
  friend bool operator==(const ContributionCard&, const ContributionCard&) = default;

  static ContributionCard derive(const std::optional<NodeStatus>& status, ReleaseTier tier);
};

struct CapabilityCard {
  std::string role;  // always "probe.v1"
  std::string state;
  Tone tone = Tone::working;
  friend bool operator==(const CapabilityCard&, const CapabilityCard&) = default;

  static CapabilityCard derive(const std::optional<NodeStatus>& status, ReleaseTier tier);
};

namespace product {
// The network's display name: `name` when given and not empty, else the word of `env`.
std::string environmentName(const std::string& env, const std::optional<std::string>& name);
// "linux/amd64" → "Linux · x86-64" and the other platforms of the words table; any other
// text as it is; "" → "—".
std::string platformName(const std::string& platform);
// An error the node reported, as one sentence that follows a label and a colon.
std::string errorText(const std::string& error);
}  // namespace product

}  // namespace vk

#endif  // DESKTOP_CORE_CARDS_H_
