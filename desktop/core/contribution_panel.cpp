/*
 * Builds the contribution panel model from the supervisor state, node status, any pending action,
 * an optional signer and the release tier. A table of join-state rows, searched first-match,
 * supplies the headline, detail, tone and offered actions. derive then adds a note for the last
 * failed command, the summary lines and the diagnostic rows. Free functions map each Action to its
 * wire word, button label and progress text, and a wire word back to an Action. newActionID and
 * commandLine produce the id and JSON line of a command sent to the daemon.
 */
#include "desktop/core/contribution_panel.h"

#include <sys/random.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "desktop/core/cards.h"
#include "desktop/core/command_line.h"
#include "desktop/core/platform_words.h"

namespace vk {
namespace {

using Action = ContributionPanel::Action;
using Line = FieldLine;

// Which text of the join a row's condition compares with its `when`.
enum class Test { always, reason, networkError };

// One row of the join-state table. `detail` may hold platform words; a row whose detail
// names the reason puts it between `detail` and `detailEnd`, as the daemon wrote it.
struct JoinRow {
  // Rows for one state list their specific tests before the Test::always fallback, which would
  // otherwise match first.
  std::string_view state;
  Test test;
  // Compared with the reason or network error according to test; unused for Test::always.
  std::string_view when;
  std::string_view headline;
  std::string_view detail;
  // Appended after the daemon's reason; read only when namesReason is set.
  std::string_view detailEnd;
  bool namesReason;
  Tone tone;
  // Only the first actionCount entries are offered; later slots are zero-initialised and never
  // read.
  std::array<Action, 2> actions;
  std::size_t actionCount;
  // True only on the plain NOT_JOINED row, where the panel shows the join explanation.
  bool explainJoin;
};

// Fixed two-slot arrays keep every row a constant of one type; actionCount says how many slots
// count.
constexpr std::array<Action, 2> kNone = {};
constexpr std::array<Action, 2> kJoin = {Action::join};
constexpr std::array<Action, 2> kLeave = {Action::leave};
constexpr std::array<Action, 2> kPauseLeave = {Action::pause, Action::leave};
constexpr std::array<Action, 2> kResumeLeave = {Action::resume, Action::leave};

// First matching row wins; a state of no row is shown as the daemon words it. The rows of a node
// that is not eligible offer nothing here: their actions depend on the join's intent.
constexpr JoinRow kJoinRows[] = {
    {"NOT_JOINED", Test::reason, "LEAVE_NOT_CONFIRMED", "Leaving",
     "You left; the network has not confirmed it yet. It is sent again until it does.", "", false,
     Tone::working, kJoin, 1, false},
    {"NOT_JOINED", Test::always, "", "Not joined",
     "{This Mac} is not contributing. It can join Velmo Korvex's probe.v1 role with its "
     "existing Node ID.",
     "", false, Tone::working, kJoin, 1, true},
    {"JOINING", Test::networkError, "PLATFORM_NOT_OPEN", "Not open to {Mac} yet",
     "The network does not take probe.v1 contributions from {Mac} yet. {This Mac} is bound "
     "and ready: it joins by itself as soon as the network opens to {Mac}. Nothing else is "
     "needed on this computer.",
     "", false, Tone::warning, kLeave, 1, false},
    {"JOINING", Test::reason, "CONTROL_UNREACHABLE", "Joining",
     "The network cannot be reached right now; the join is sent again every minute.", "", false,
     Tone::working, kLeave, 1, false},
    {"JOINING", Test::reason, "RESUME_NOT_CONFIRMED", "Joining",
     "Resuming; the network has not confirmed it yet.", "", false, Tone::working, kLeave, 1, false},
    {"JOINING", Test::always, "", "Joining", "Waiting for the network to confirm the join.", "",
     false, Tone::working, kLeave, 1, false},
    {"REQUIRES_ACTION", Test::reason, "OWNER_BINDING_REQUIRED",
     "Bind this node to your Velmo ID to contribute",
     "{This Mac} joins probe.v1 once you bind it to your Velmo ID. The join continues by "
     "itself after binding.",
     "", false, Tone::warning, kLeave, 1, false},
    {"REQUIRES_ACTION", Test::reason, "OPERATOR_REVIEW", "Held for review",
     "The network's operator is reviewing this node before it contributes. It waits; nothing "
     "is needed on this computer, and it goes on by itself when the review ends.",
     "", false, Tone::warning, kLeave, 1, false},
    {"REQUIRES_ACTION", Test::reason, "AWAITING_OPERATOR_APPROVAL", "Waiting for approval",
     "The network holds new probers until its operator approves them. This node waits; "
     "nothing else is needed on this computer.",
     "", false, Tone::warning, kLeave, 1, false},
    {"REQUIRES_ACTION", Test::always, "", "Requires action", "The network holds this node (",
     "). It waits; nothing is needed on this computer.", true, Tone::warning, kLeave, 1, false},
    {"JOINED", Test::always, "", "Joined — no work this round",
     "Joined. The network assigned {this Mac} no work in the current round; it looks again "
     "every minute.",
     "", false, Tone::good, kPauseLeave, 2, false},
    {"ACTIVE", Test::always, "", "Contributing",
     "Joined and checking the relay nodes the network assigned this round.", "", false, Tone::good,
     kPauseLeave, 2, false},
    {"PAUSED", Test::reason, "PAUSE_NOT_CONFIRMED", "Paused",
     "Paused here; the network has not confirmed it yet. No new work is taken.", "", false,
     Tone::warning, kResumeLeave, 2, false},
    {"PAUSED", Test::always, "", "Paused",
     "No new work is taken. {This Mac} stays joined; Resume continues.", "", false, Tone::warning,
     kResumeLeave, 2, false},
    {"EXPIRED", Test::always, "", "Membership lapsed",
     "Membership in the network lapsed. While joined it renews on the next step.", "", false,
     Tone::warning, kLeave, 1, false},
    {"INELIGIBLE", Test::reason, "PROBE_NOT_SERVED", "Not eligible",
     "This network does not offer the probe.v1 role.", "", false, Tone::bad, kNone, 0, false},
    {"INELIGIBLE", Test::reason, "OPERATOR_REFUSED", "Not eligible",
     "The network's operator refused this node.", "", false, Tone::bad, kNone, 0, false},
    {"INELIGIBLE", Test::reason, "OPERATOR_REVOKED", "Not eligible",
     "The network's operator revoked this node.", "", false, Tone::bad, kNone, 0, false},
    {"INELIGIBLE", Test::always, "", "Not eligible", "The network does not accept this node (",
     ").", true, Tone::bad, kNone, 0, false},
    {"ERROR", Test::always, "", "Error", "The network's answer did not verify (",
     "); nothing is shown as work. Check this computer's date and time.", true, Tone::bad, kLeave,
     1, false},
};

// What headlineOf settles for the panel, with platform words already filled in.
struct Headline {
  std::string headline;
  std::string detail;
  Tone tone;
  std::vector<Action> actions;
  bool explainJoin;
};

// A JOINING state with a PLATFORM_NOT_OPEN network error matches its own row before any JOINING
// reason row is tried. For REQUIRES_ACTION with an unlisted reason R, the three reason rows are
// skipped and the always row gives "The network holds this node (" + R + "). It waits; …".
Headline headlineOf(const NodeStatus::Contribution::Join& join) {
  for (const JoinRow& row : kJoinRows) {
    if (row.state != join.state) continue;
    if (row.test == Test::reason && join.reason != row.when) continue;
    if (row.test == Test::networkError && join.network.error != row.when) continue;
    Headline out{platformText(row.headline),
                 platformText(row.detail),
                 row.tone,
                 {row.actions.begin(), row.actions.begin() + row.actionCount},
                 row.explainJoin};
    // The daemon's reason goes in as it is; only the table text passes through platformText.
    if (row.namesReason) out.detail += join.reason + platformText(row.detailEnd);
    // The ineligible rows offer nothing. When the join's intent is still joined or paused, Leave
    // is offered instead.
    if (join.state == "INELIGIBLE" && (join.intent == "joined" || join.intent == "paused")) {
      out.actions = {Action::leave};
    }
    return out;
  }
  // A state this app does not know is shown as the daemon words it.
  return {join.state, join.reason, Tone::working, {Action::leave}, false};
}

// Shared by the panel's payout line and the separation text; separation always passes false.
std::string payoutText(bool enabled, ReleaseTier tier) {
  if (enabled) return "Enabled";
  return tier == ReleaseTier::product ? "Not enabled" : "Disabled in DEV";
}

// The counters come from another process: their sum is taken wide and clamped rather than
// left to overflow.
std::int64_t clampedSum(std::initializer_list<std::int64_t> values) {
  // Four 64-bit terms cannot overflow a 128-bit sum. For example, two terms of INT64_MAX total
  // about 1.8e19, which is clamped back to INT64_MAX.
  __int128 sum = 0;
  for (const std::int64_t value : values) sum += value;
  if (sum > std::numeric_limits<std::int64_t>::max())
    return std::numeric_limits<std::int64_t>::max();
  if (sum < std::numeric_limits<std::int64_t>::min())
    return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(sum);
}

// True only for a recorded action in state "failed" that carries an error text. Callers
// dereference action->error after this check.
bool failedWithError(const std::optional<NodeStatus::Contribution::Action>& action) {
  return action && action->state == "failed" && action->error.has_value();
}

// Rows come in a fixed order. Negative receipts and the last action error are added only when
// present.
std::vector<Line> diagnosticsOf(const NodeStatus::Contribution& c,
                                const std::optional<std::string>& signer, const TimeFormat& times) {
  const auto& join = c.join;
  const auto& work = c.contribution;
  std::vector<Line> rows;
  if (join.admission) {
    std::string membership = join.admission->state;
    // An empty reason or "-" adds nothing. Otherwise the row reads state, a dash, then the reason.
    if (!join.admission->reason.empty() && join.admission->reason != "-") {
      membership += " — " + join.admission->reason;
    }
    rows.push_back({"Membership state", membership});
    rows.push_back({"Member until", localTime(join.admission->admittedUntil, times)});
    rows.push_back({"Renews after", localTime(join.admission->renewAfter, times)});
  } else {
    rows.push_back({"Membership state", "none"});
  }
  rows.push_back({"Assignments", std::to_string(work.assignments)});
  rows.push_back({"Reported", std::to_string(work.reported)});
  const auto& counts = work.receipts;
  const std::int64_t negative =
      clampedSum({counts.negativeCorroborated, counts.negativeUncorroborated,
                  counts.negativeContradicted, counts.negativeVoided});
  // Shown only when the clamped total is at least 1. For example, counts 2, 0, 1, 0 give "3
  // (corroborated 2, uncorroborated 0, contradicted 1, voided 0)". The parts are printed
  // unclamped.
  if (negative >= 1) {
    rows.push_back({"Negative receipts",
                    std::to_string(negative) + " (corroborated " +
                        std::to_string(counts.negativeCorroborated) + ", uncorroborated " +
                        std::to_string(counts.negativeUncorroborated) + ", contradicted " +
                        std::to_string(counts.negativeContradicted) + ", voided " +
                        std::to_string(counts.negativeVoided) + ")"});
  }
  rows.push_back({"Work units", std::to_string(work.workUnits)});
  if (failedWithError(c.action)) {
    rows.push_back({"Last action error", c.action->action + ": " + *c.action->error});
  }
  // A signer, when given, is shown in place of the probe keys the status reports.
  rows.push_back({"Accounting authority",
                  work.accounting + " — probe key " + (signer ? *signer : c.probeKeys)});
  const std::string& error = join.network.error;
  std::string control = join.network.control + " — ";
  // Reachability picks the word, and a non-empty error is appended either way. Unreachable with
  // error E reads "unreachable (E)". Unreachable with no error reads "not checked yet".
  if (join.network.reachable) {
    control += "reachable";
  } else {
    control += error.empty() ? "not checked yet" : "unreachable";
  }
  if (!error.empty()) control += " (" + error + ")";
  rows.push_back({"Control plane", control});
  return rows;
}

}  // namespace

// Wire words written into command lines and matched back by contributionActionFrom. The return
// after the switch covers values outside the four enumerators, as in label and progressText.
std::string_view rawValue(ContributionPanel::Action action) {
  switch (action) {
    case Action::join:
      return "join";
    case Action::pause:
      return "pause";
    case Action::resume:
      return "resume";
    case Action::leave:
      return "leave";
  }
  return "join";
}

// Inverse of rawValue over the four actions. Any other word, including one differing only in case,
// gives none.
std::optional<ContributionPanel::Action> contributionActionFrom(std::string_view raw) {
  for (const Action action : {Action::join, Action::pause, Action::resume, Action::leave}) {
    if (rawValue(action) == raw) return action;
  }
  return std::nullopt;
}

std::string_view label(ContributionPanel::Action action) {
  switch (action) {
    case Action::join:
      return "Join Velmo Korvex";
    case Action::pause:
      return "Pause";
    case Action::resume:
      return "Resume";
    case Action::leave:
      return "Leave Velmo Korvex";
  }
  return "Join Velmo Korvex";
}

// The busy text derive shows while an action is pending.
std::string_view progressText(ContributionPanel::Action action) {
  switch (action) {
    case Action::join:
      return "Joining…";
    case Action::pause:
      return "Pausing…";
    case Action::resume:
      return "Resuming…";
    case Action::leave:
      return "Leaving…";
  }
  return "Joining…";
}

// Gates in order: a stopped supervisor, a missing status or a state other than "running" gives the
// placeholder. A running node without contribution data gives the not-available text. Both return
// before the panel is marked available and before any action is set.
ContributionPanel ContributionPanel::derive(const SupervisorState& supervisor,
                                            const std::optional<NodeStatus>& status,
                                            const std::optional<PendingAction>& pending,
                                            const std::optional<std::string>& signer,
                                            ReleaseTier tier, const TimeFormat& times) {
  ContributionPanel panel;
  if (!supervisor.isRunning() || !status || status->state != "running") {
    panel.headline = "Starts with the node";
    panel.detail =
        "The contribution role runs inside the node; it is shown once the node is running.";
    return panel;
  }
  if (!status->contribution) {
    panel.headline = "Not available in this node build";
    panel.detail = "The running node does not report the probe.v1 role.";
    return panel;
  }
  const NodeStatus::Contribution& c = *status->contribution;
  const auto& join = c.join;
  const auto& work = c.contribution;

  // The headline's actions are kept for later, since a pending command replaces them with busy
  // text.
  Headline headline = headlineOf(join);
  panel.available = true;
  panel.state = join.state;
  panel.headline = std::move(headline.headline);
  panel.detail = std::move(headline.detail);
  panel.tone = headline.tone;
  panel.explainJoin = headline.explainJoin;

  if (c.discovered) {
    panel.discoveredNote =
        "Found on the network: this Node ID had already joined probe.v1 through another app "
        "with the same key; this app continues that contribution.";
  }

  // The goal reached, or a network that is not open yet, explains itself better than the
  // error of the command that led there.
  if (!pending && failedWithError(c.action) && !reached(c.action->action, join.state) &&
      !(join.state == "JOINING" && join.network.error == "PLATFORM_NOT_OPEN")) {
    // The failure note needs no pending action, a failed action carrying an error, and a state
    // that has not reached that action's goal. An unknown action word is shown as the daemon wrote
    // it. For example, a failed "pause" while JOINED yields "Pause did not complete: " plus the
    // error text.
    const std::optional<Action> action = contributionActionFrom(c.action->action);
    const std::string name = action ? std::string(label(*action)) : c.action->action;
    panel.failure = name + " did not complete: " + product::errorText(*c.action->error);
  }

  // While a command is pending, only its progress text is set and the action list is left unset.
  if (pending) {
    panel.busy = std::string(progressText(pending->action));
  } else {
    panel.actions = std::move(headline.actions);
  }

  // Current round shows a dash below 1, as the card does.
  panel.lines = {
      {"Role", c.role},
      {"Membership", NetworkCard::thisNodeOf(status)},
      {"Current round", work.round < 1 ? "—" : std::to_string(work.round)},
      {"Verified work", std::to_string(work.receipts.verified)},
      {"Payout", payoutText(work.payout.enabled, tier)},
  };
  panel.diagnostics = diagnosticsOf(c, signer, times);
  panel.receipts = c.receipts;
  return panel;
}

// Join or resume counts as reached in JOINED, ACTIVE or REQUIRES_ACTION; pause only in PAUSED;
// leave only in NOT_JOINED; any other word never. So a failed join now in REQUIRES_ACTION shows no
// failure note.
bool ContributionPanel::reached(std::string_view action, std::string_view state) {
  if (action == "join" || action == "resume") {
    return state == "JOINED" || state == "ACTIVE" || state == "REQUIRES_ACTION";
  }
  if (action == "pause") return state == "PAUSED";
  if (action == "leave") return state == "NOT_JOINED";
  return false;
}

// Reads from getrandom with no flags. actionIDFrom retries EINTR and short reads; any other
// failure prints to stderr and aborts, so callers always receive a 16-digit id.
std::string ContributionPanel::newActionID() {
  const std::optional<std::string> id =
      actionIDFrom([](void* buffer, std::size_t size) { return getrandom(buffer, size, 0); });
  if (!id) {
    std::fputs("velmo-korvex: the system's random source is unavailable\n", stderr);
    std::abort();
  }
  return *id;
}

std::optional<std::string> ContributionPanel::commandLine(std::string_view id, Action action) {
  // The keys are distinct and the fixed words are ASCII, so the result is none only when id is not
  // valid UTF-8. An id from newActionID is plain hex.
  return buildCommandLine({{"id", id}, {"probe", rawValue(action)}, {"v", kCommandSchema}});
}

// The join explanation's sentences, with platform words filled in; only the fifth depends on the
// tier.
std::vector<std::string> ContributionPanel::joinExplanation(ReleaseTier tier) {
  return {
      platformText("{This Mac} keeps its own Node ID. Its private key never leaves {this Mac}."),
      "No public endpoint and no open port: probe.v1 makes outbound HTTPS requests only.",
      platformText("Joining does not make {this Mac} a relay or a server: it serves nothing to "
                   "the network."),
      platformText("probe.v1 is outbound verification work: {this Mac} checks the relay nodes "
                   "the network assigns and reports signed results."),
      std::string("Each accepted check is recorded in a receipt the network signs. ") +
          (tier == ReleaseTier::product ? "Payout is not enabled." : "Payout is disabled in DEV."),
      "Joining is a self-join: a node bound to its owner's Velmo ID joins by itself, with no "
      "manual approval.",
  };
}

// Payout is described as not enabled here whatever the status reports, since payoutText is passed
// false.
std::vector<FieldLine> ContributionPanel::separation(ReleaseTier tier) {
  return {
      {"Contribution work",
       "Real — checks of the relay nodes the network assigns, reported under this Node ID"},
      {"Signed receipts", "Real — each accepted check is recorded in a receipt the network signs"},
      {"Payout", payoutText(false, tier) + " — no token is paid, no amount, rate or estimate is "
                                           "shown"},
  };
}

}  // namespace vk
