// The display model of the contribution tab (the node's part in the probe.v1 role), with the
// four contribution actions, the ids of every app command and the contribution command line.
// Pure values, any thread.
#ifndef DESKTOP_CORE_CONTRIBUTION_PANEL_H_
#define DESKTOP_CORE_CONTRIBUTION_PANEL_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/core/field_line.h"
#include "desktop/core/local_time.h"
#include "desktop/core/node_status.h"
#include "desktop/core/release_tier.h"
#include "desktop/core/supervisor_state.h"
#include "desktop/core/tone.h"

namespace vk {

struct PendingAction;

struct ContributionPanel {
  // The four contribution commands; their raw values are the `probe` values of the line.
  enum class Action { join, pause, resume, leave };

  bool available = false;  // the node runs and reports the contribution role
  std::string state;       // the daemon's join state; empty while not available
  std::string headline;
  std::string detail;
  Tone tone = Tone::working;
  std::vector<Action> actions;         // the buttons offered, in order
  std::optional<std::string> busy;     // while a contribution command awaits its answer
  std::optional<std::string> failure;  // why the last command failed
  std::vector<FieldLine> lines;
  std::vector<FieldLine> diagnostics;
  std::vector<NodeStatus::Contribution::Receipt> receipts;
  bool explainJoin = false;  // show joinExplanation
  std::optional<std::string> discoveredNote;
  friend bool operator==(const ContributionPanel&, const ContributionPanel&) = default;

  // `signer` is the probe preset's signer label, when it names one; `times` words the
  // membership's times.
  static ContributionPanel derive(const SupervisorState& supervisor,
                                  const std::optional<NodeStatus>& status,
                                  const std::optional<PendingAction>& pending,
                                  const std::optional<std::string>& signer, ReleaseTier tier,
                                  const TimeFormat& times);

  // Whether the join `state` already shows the effect of the raw `action`.
  static bool reached(std::string_view action, std::string_view state);

  // A fresh command id: 8 bytes of the system's cryptographic random source as 16 lowercase
  // hex digits. Ends the process when that source is unavailable: an id that another
  // process could guess would let it answer for this one.
  static std::string newActionID();

  // The contribution command line of `action` under `id`, or none when `id` is not UTF-8.
  static std::optional<std::string> commandLine(std::string_view id, Action action);

  // The six sentences shown before joining.
  static std::vector<std::string> joinExplanation(ReleaseTier tier);
  // What is real work and what is not paid, in three rows.
  static std::vector<FieldLine> separation(ReleaseTier tier);
};

// The action's raw value and `probe` text ("join" …).
std::string_view rawValue(ContributionPanel::Action action);
// The action named exactly `raw`, or none.
std::optional<ContributionPanel::Action> contributionActionFrom(std::string_view raw);
// The action's name in every message about it ("Join Velmo Korvex" …).
std::string_view label(ContributionPanel::Action action);
// The progress text while the action awaits its answer ("Joining…" …).
std::string_view progressText(ContributionPanel::Action action);

// A contribution command handed to the daemon and not answered yet. `sentAt` is on the
// monotonic clock, so its time-out neither stalls nor fires when the wall clock is set.
struct PendingAction {
  std::string id;
  ContributionPanel::Action action = ContributionPanel::Action::join;
  std::chrono::steady_clock::time_point sentAt;
  friend bool operator==(const PendingAction&, const PendingAction&) = default;
};

}  // namespace vk

#endif  // DESKTOP_CORE_CONTRIBUTION_PANEL_H_
