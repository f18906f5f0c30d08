/*
 * Checks how ContributionPanel builds the contribution tab from the supervisor state, the node's
 * status document and any pending command, and checks its free helpers. Most tests build a
 * NodeStatus with running(), change one part, pass it through the local derive() wrapper and
 * compare fields of the panel against the rows of a table. The tables fix the wording for each
 * join state, which buttons appear, when the last command's failure is shown, and the summary and
 * diagnostics rows. They also fix the exact command line, the id format, the action names and the
 * tier-dependent texts. The tests share no mutable state; kTimes is the only value at file scope,
 * and it is const.
 */
#include "desktop/core/contribution_panel.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "desktop/core/cards.h"
#include "desktop/core/testing/plain_time_format.h"

namespace vk {
namespace {

// Every derive call gets this same formatter, and the expected rows are built with localTime on it
// too, so the test needs no assumption about how times are worded.
const coretest::PlainTimeFormat kTimes;

using Action = ContributionPanel::Action;
using Line = FieldLine;

// Builds the status of a running, connected node that reports the probe.v1 role; only the join
// state, reason, network error and intent vary. The default intent "joined" matters for INELIGIBLE
// states, where Leave is offered only for some intents. The control URL and the accounting value
// come back verbatim in the diagnostics rows.
NodeStatus running(std::string joinState, std::string reason = "", std::string networkError = "",
                   std::string intent = "joined") {
  NodeStatus s;
  s.state = "running";
  s.network.name = "Velmo Devnet";
  s.network.env = "development";
  s.network.state = "connected";
  NodeStatus::Contribution c;
  c.role = "probe.v1";
  // With no signer label passed to derive, the accounting row names this value, as
  // DiagnosticsWithoutAnAdmission expects.
  c.probeKeys = "probe-keys-2025";
  c.join.state = std::move(joinState);
  c.join.reason = std::move(reason);
  c.join.intent = std::move(intent);
  c.join.network.control = "https://control.velmo.test";
  c.join.network.error = std::move(networkError);
  c.contribution.accounting = "control-plane-signed";
  s.contribution = c;
  return s;
}

// The last command's record as a failed outcome with the given action and error. A nullopt error
// must yield neither a failure text nor a "Last action error" row.
NodeStatus::Contribution::Action failed(std::string action, std::optional<std::string> error) {
  return {"a1", std::move(action), "failed", std::move(error), 1700000000, 1700000005};
}

// Fixes the supervisor to running, the tier to product and the signer to none, so each test varies
// only the status and, where needed, the pending command.
ContributionPanel derive(const std::optional<NodeStatus>& status,
                         const std::optional<PendingAction>& pending = std::nullopt,
                         ReleaseTier tier = ReleaseTier::product,
                         const std::optional<std::string>& signer = std::nullopt) {
  return ContributionPanel::derive(SupervisorState::running(42), status, pending, signer, tier,
                                   kTimes);
}

// Returns the first row whose label matches, or nullptr. Callers assert on the result before
// dereferencing it, except where the table guarantees the row exists.
const Line* findLine(const std::vector<Line>& lines, const std::string& label) {
  for (const Line& line : lines) {
    if (line.label == label) return &line;
  }
  return nullptr;
}

// In every case the expected panel is a default-constructed one with only headline and detail set:
// not available, empty state, no actions, no busy text. This holds even though a pending join and
// a signer are passed, so both are ignored until the node runs and reports the role. A backoff
// supervisor with a running document still counts as not running. Only a running supervisor whose
// node lacks the role gets the "Not available" wording.
TEST(ContributionPanelDerive, WithoutARunningNodeOrItsRoleNothingIsOffered) {
  NodeStatus starting = running("JOINED");
  starting.state = "starting";
  NodeStatus withoutRole = running("JOINED");
  withoutRole.contribution.reset();
  const std::string starts = "Starts with the node";
  const std::string startsDetail =
      "The contribution role runs inside the node; it is shown once the node is running.";
  const struct {
    const char* what;
    SupervisorState supervisor;
    std::optional<NodeStatus> status;
    std::string headline;
    std::string detail;
  } cases[] = {
      {"backoff with a running document", SupervisorState::backoff(5, 1), running("ACTIVE"), starts,
       startsDetail},
      {"stopped", SupervisorState::stopped(), running("ACTIVE"), starts, startsDetail},
      {"starting", SupervisorState::starting(), running("ACTIVE"), starts, startsDetail},
      {"no document", SupervisorState::running(7), std::nullopt, starts, startsDetail},
      {"document still starting", SupervisorState::running(7), starting, starts, startsDetail},
      {"no role, backoff", SupervisorState::backoff(5, 1), withoutRole, starts, startsDetail},
      {"no role", SupervisorState::running(7), withoutRole, "Not available in this node build",
       "The running node does not report the probe.v1 role."},
  };
  for (const auto& c : cases) {
    ContributionPanel expected;
    expected.headline = c.headline;
    expected.detail = c.detail;
    // The pending join is there on purpose: if derive showed progress while the role is
    // unavailable, busy would no longer match the expected panel.
    const PendingAction pending{"0123456789abcdef", Action::join, {}};
    EXPECT_EQ(ContributionPanel::derive(c.supervisor, c.status, pending, "signer",
                                        ReleaseTier::product, kTimes),
              expected)
        << c.what;
  }
}

// Each row gives a join state, reason and network error and expects the resulting texts and
// buttons. The rows show several rules. Reasons are matched case-sensitively, so
// "leave_not_confirmed" falls back to plain "Not joined". PLATFORM_NOT_OPEN in the network error
// outranks the CONTROL_UNREACHABLE wording. Unknown reasons under REQUIRES_ACTION, INELIGIBLE and
// ERROR are quoted verbatim. An unknown state shows the state as headline and the reason as
// detail, offering only Leave. explainJoin is true only for NOT_JOINED without a recognised
// reason.
TEST(ContributionPanelDerive, JoinStateTable) {
  const std::vector<Action> join = {Action::join};
  const std::vector<Action> leave = {Action::leave};
  const std::vector<Action> pauseLeave = {Action::pause, Action::leave};
  const std::vector<Action> resumeLeave = {Action::resume, Action::leave};
  const struct {
    std::string state;
    std::string reason;
    std::string networkError;
    std::string headline;
    std::string detail;
    Tone tone;
    std::vector<Action> actions;
    bool explainJoin;
  } cases[] = {
      {"NOT_JOINED", "LEAVE_NOT_CONFIRMED", "", "Leaving",
       "You left; the network has not confirmed it yet. It is sent again until it does.",
       Tone::working, join, false},
      {"NOT_JOINED", "", "", "Not joined",
       "This computer is not contributing. It can join Velmo Korvex's probe.v1 role with its "
       "existing Node ID.",
       Tone::working, join, true},
      {"NOT_JOINED", "leave_not_confirmed", "", "Not joined",
       "This computer is not contributing. It can join Velmo Korvex's probe.v1 role with its "
       "existing Node ID.",
       Tone::working, join, true},
      {"JOINING", "CONTROL_UNREACHABLE", "PLATFORM_NOT_OPEN", "Not open to Linux yet",
       "The network does not take probe.v1 contributions from Linux yet. This computer is bound "
       "and ready: it joins by itself as soon as the network opens to Linux. Nothing else is "
       "needed on this computer.",
       Tone::warning, leave, false},
      {"JOINING", "CONTROL_UNREACHABLE", "dial tcp: timeout", "Joining",
       "The network cannot be reached right now; the join is sent again every minute.",
       Tone::working, leave, false},
      {"JOINING", "RESUME_NOT_CONFIRMED", "", "Joining",
       "Resuming; the network has not confirmed it yet.", Tone::working, leave, false},
      {"JOINING", "JOIN_NOT_CONFIRMED", "", "Joining",
       "Waiting for the network to confirm the join.", Tone::working, leave, false},
      {"REQUIRES_ACTION", "OWNER_BINDING_REQUIRED", "",
       "Bind this node to your Velmo ID to contribute",
       "This computer joins probe.v1 once you bind it to your Velmo ID. The join continues by "
       "itself after binding.",
       Tone::warning, leave, false},
      {"REQUIRES_ACTION", "OPERATOR_REVIEW", "", "Held for review",
       "The network's operator is reviewing this node before it contributes. It waits; nothing "
       "is needed on this computer, and it goes on by itself when the review ends.",
       Tone::warning, leave, false},
      {"REQUIRES_ACTION", "AWAITING_OPERATOR_APPROVAL", "", "Waiting for approval",
       "The network holds new probers until its operator approves them. This node waits; "
       "nothing else is needed on this computer.",
       Tone::warning, leave, false},
      {"REQUIRES_ACTION", "KYC_{This Mac}<b>", "", "Requires action",
       "The network holds this node (KYC_{This Mac}<b>). It waits; nothing is needed on this "
       "computer.",
       Tone::warning, leave, false},
      {"JOINED", "NO_ASSIGNMENT_THIS_ROUND", "", "Joined — no work this round",
       "Joined. The network assigned this computer no work in the current round; it looks "
       "again every minute.",
       Tone::good, pauseLeave, false},
      {"ACTIVE", "", "", "Contributing",
       "Joined and checking the relay nodes the network assigned this round.", Tone::good,
       pauseLeave, false},
      {"PAUSED", "PAUSE_NOT_CONFIRMED", "", "Paused",
       "Paused here; the network has not confirmed it yet. No new work is taken.", Tone::warning,
       resumeLeave, false},
      {"PAUSED", "", "", "Paused",
       "No new work is taken. This computer stays joined; Resume continues.", Tone::warning,
       resumeLeave, false},
      {"EXPIRED", "ADMISSION_EXPIRED", "", "Membership lapsed",
       "Membership in the network lapsed. While joined it renews on the next step.", Tone::warning,
       leave, false},
      {"INELIGIBLE", "PROBE_NOT_SERVED", "", "Not eligible",
       "This network does not offer the probe.v1 role.", Tone::bad, leave, false},
      {"INELIGIBLE", "OPERATOR_REFUSED", "", "Not eligible",
       "The network's operator refused this node.", Tone::bad, leave, false},
      {"INELIGIBLE", "OPERATOR_REVOKED", "", "Not eligible",
       "The network's operator revoked this node.", Tone::bad, leave, false},
      {"INELIGIBLE", "SANCTIONED", "", "Not eligible",
       "The network does not accept this node (SANCTIONED).", Tone::bad, leave, false},
      {"ERROR", "ANSWER_UNVERIFIED", "", "Error",
       "The network's answer did not verify (ANSWER_UNVERIFIED); nothing is shown as work. "
       "Check this computer's date and time.",
       Tone::bad, leave, false},
      {"HIBERNATING", "SLEEPY {Mac}", "", "HIBERNATING", "SLEEPY {Mac}", Tone::working, leave,
       false},
      {"joined", "", "", "joined", "", Tone::working, leave, false},
  };
  for (const auto& c : cases) {
    const ContributionPanel panel = derive(running(c.state, c.reason, c.networkError));
    // Joining state and reason names the failing row, since several rows share a state.
    const std::string what = c.state + "/" + c.reason;
    EXPECT_TRUE(panel.available) << what;
    EXPECT_EQ(panel.state, c.state) << what;
    EXPECT_EQ(panel.headline, c.headline) << what;
    EXPECT_EQ(panel.detail, c.detail) << what;
    EXPECT_EQ(panel.tone, c.tone) << what;
    EXPECT_EQ(panel.actions, c.actions) << what;
    EXPECT_EQ(panel.explainJoin, c.explainJoin) << what;
  }
}

// Under INELIGIBLE, Leave is offered only when the intent is exactly "joined" or "paused". Any
// other intent gives no button, including "Joined" with a capital letter and the empty string. The
// reason "X" shows the rule holds for unknown reasons too.
TEST(ContributionPanelDerive, NotEligibleOffersLeaveOnlyWhileJoinedOrPaused) {
  const struct {
    std::string intent;
    std::vector<Action> actions;
  } cases[] = {
      {"joined", {Action::leave}},
      {"paused", {Action::leave}},
      {"none", {}},
      {"left", {}},
      {"", {}},
      {"Joined", {}},
  };
  for (const char* reason : {"PROBE_NOT_SERVED", "OPERATOR_REFUSED", "OPERATOR_REVOKED", "X"}) {
    for (const auto& c : cases) {
      EXPECT_EQ(derive(running("INELIGIBLE", reason, "", c.intent)).actions, c.actions)
          << reason << " with intent " << c.intent;
    }
  }
}

// failure is set only when the last recorded action failed with an error, no command is pending,
// and reached() says the join state has not already met that action's goal. Known actions are
// named by their label; an unknown raw action such as "rejoin" appears verbatim. Some errors are
// reworded. A refused connection becomes the "could not be reached" sentence. PLATFORM_NOT_OPEN is
// hidden while JOINING, whose headline already covers it, but is explained in other states.
TEST(ContributionPanelDerive, FailureOfTheLastCommand) {
  const struct {
    const char* what;
    std::optional<NodeStatus::Contribution::Action> action;
    std::string joinState;
    std::string networkError;
    bool pending;
    std::optional<std::string> failure;
  } cases[] = {
      {"failed join", failed("join", "the key is rejected"), "NOT_JOINED", "", false,
       "Join Velmo Korvex did not complete: the key is rejected"},
      {"error reworded", failed("pause", "control plane said NOT_ADMITTED"), "JOINED", "", false,
       "Pause did not complete: network said NOT_A_MEMBER"},
      {"unreachable", failed("resume", "dial tcp: connection refused"), "PAUSED", "", false,
       "Resume did not complete: the network could not be reached. It is tried again "
       "automatically."},
      {"failed leave while still joined", failed("leave", "boom"), "JOINED", "", false,
       "Leave Velmo Korvex did not complete: boom"},
      {"unknown action verbatim", failed("rejoin", "boom"), "JOINED", "", false,
       "rejoin did not complete: boom"},
      {"join reached JOINED", failed("join", "boom"), "JOINED", "", false, std::nullopt},
      {"join reached ACTIVE", failed("join", "boom"), "ACTIVE", "", false, std::nullopt},
      {"resume reached REQUIRES_ACTION", failed("resume", "boom"), "REQUIRES_ACTION", "", false,
       std::nullopt},
      {"pause reached", failed("pause", "boom"), "PAUSED", "", false, std::nullopt},
      {"leave reached", failed("leave", "boom"), "NOT_JOINED", "", false, std::nullopt},
      {"platform not open", failed("join", "PLATFORM_NOT_OPEN"), "JOINING", "PLATFORM_NOT_OPEN",
       false, std::nullopt},
      {"platform not open in another state", failed("pause", "PLATFORM_NOT_OPEN"), "JOINED",
       "PLATFORM_NOT_OPEN", false,
       "Pause did not complete: the network does not take contributions from Linux yet. This "
       "computer joins by itself once it does."},
      {"a command pending", failed("join", "boom"), "NOT_JOINED", "", true, std::nullopt},
      {"failed without an error", failed("join", std::nullopt), "NOT_JOINED", "", false,
       std::nullopt},
      {"done with an error", NodeStatus::Contribution::Action{"a1", "join", "done", "x", 1, {}},
       "NOT_JOINED", "", false, std::nullopt},
      {"no action", std::nullopt, "NOT_JOINED", "", false, std::nullopt},
  };
  for (const auto& c : cases) {
    NodeStatus status = running(c.joinState, "", c.networkError);
    // running() always engages contribution, so the arrow is valid here.
    status.contribution->action = c.action;
    // The pending leave carries a different id from the failed record's "a1". Its presence alone
    // is enough to hide the failure.
    const std::optional<PendingAction> pending =
        c.pending ? std::optional(PendingAction{"fedcba9876543210", Action::leave, {}})
                  : std::nullopt;
    EXPECT_EQ(derive(status, pending).failure, c.failure) << c.what;
  }
}

TEST(ContributionPanelDerive, LastActionErrorStaysInTheDiagnostics) {
  // The goal reached hides the failure, a pending command hides it too; the row stays.
  NodeStatus status = running("JOINED");
  status.contribution->action = failed("join", "boom");
  for (const bool pending : {false, true}) {
    const ContributionPanel panel = derive(
        status, pending ? std::optional(PendingAction{"1", Action::pause, {}}) : std::nullopt);
    EXPECT_EQ(panel.failure, std::nullopt);
    const Line* row = findLine(panel.diagnostics, "Last action error");
    ASSERT_NE(row, nullptr) << pending;
    EXPECT_EQ(row->value, "join: boom");
  }
  // When the failed record has no error, the row is left out entirely, not shown empty.
  status.contribution->action = failed("join", std::nullopt);
  const ContributionPanel withoutError = derive(status);
  EXPECT_EQ(findLine(withoutError.diagnostics, "Last action error"), nullptr);
}

// Whenever a command is pending, busy comes from progressText, whatever the join state, and the
// action list is emptied so a second command cannot be started while one awaits its answer.
// Without a pending command, busy stays unset even in the unknown state "SOMETHING".
TEST(ContributionPanelDerive, PendingCommandShowsProgressAndHidesTheButtons) {
  const struct {
    Action action;
    std::string busy;
  } cases[] = {{Action::join, "Joining…"},
               {Action::pause, "Pausing…"},
               {Action::resume, "Resuming…"},
               {Action::leave, "Leaving…"}};
  for (const char* state : {"NOT_JOINED", "JOINED", "PAUSED", "INELIGIBLE", "SOMETHING"}) {
    EXPECT_EQ(derive(running(state)).busy, std::nullopt) << state;
    for (const auto& c : cases) {
      const ContributionPanel panel = derive(running(state), PendingAction{"1", c.action, {}});
      EXPECT_EQ(panel.busy, c.busy) << state;
      EXPECT_TRUE(panel.actions.empty()) << state;
    }
  }
}

// The summary always has these five rows, in this order. A round of zero or less shows as a dash,
// so both 0 and -3 give "—". The Membership wording follows the join state: NOT_JOINED gives "Not
// joined", PAUSED "Self-joined · paused", ACTIVE "Self-joined". The Payout row depends on the
// enabled flag and the tier: disabled under product gives "Not enabled", disabled under devPreview
// gives "Disabled in DEV", and enabled gives "Enabled".
TEST(ContributionPanelDerive, SummaryLines) {
  const struct {
    const char* what;
    std::string joinState;
    std::int64_t round;
    std::int64_t verified;
    bool payout;
    ReleaseTier tier;
    std::vector<Line> lines;
  } cases[] = {
      {"round 0, product",
       "NOT_JOINED",
       0,
       0,
       false,
       ReleaseTier::product,
       {{"Role", "probe.v1"},
        {"Membership", "Not joined"},
        {"Current round", "—"},
        {"Verified work", "0"},
        {"Payout", "Not enabled"}}},
      {"round 1, preview",
       "PAUSED",
       1,
       12,
       false,
       ReleaseTier::devPreview,
       {{"Role", "probe.v1"},
        {"Membership", "Self-joined · paused"},
        {"Current round", "1"},
        {"Verified work", "12"},
        {"Payout", "Disabled in DEV"}}},
      {"negative round, payout on",
       "ACTIVE",
       -3,
       7,
       true,
       ReleaseTier::devPreview,
       {{"Role", "probe.v1"},
        {"Membership", "Self-joined"},
        {"Current round", "—"},
        {"Verified work", "7"},
        {"Payout", "Enabled"}}},
  };
  for (const auto& c : cases) {
    NodeStatus status = running(c.joinState);
    status.contribution->contribution.round = c.round;
    status.contribution->contribution.receipts.verified = c.verified;
    status.contribution->contribution.payout.enabled = c.payout;
    EXPECT_EQ(derive(status, std::nullopt, c.tier).lines, c.lines) << c.what;
  }
}

// The expected list fixes the order of the diagnostics rows when an admission exists. Its state
// and reason are joined by an em dash. Its two times become the "Member until" and "Renews after"
// rows. The signer label passed to derive replaces probeKeys in the accounting row. One voided
// receipt is enough to bring in the negative receipts row. The admission's last two fields feed
// none of these rows.
TEST(ContributionPanelDerive, DiagnosticsWithAnAdmission) {
  NodeStatus status = running("ACTIVE");
  auto& c = *status.contribution;
  c.join.admission = NodeStatus::Contribution::Admission{"ADMITTED", "SELF_JOIN", 1700003600,
                                                         1700001800, 4,           1700000000};
  c.join.network.reachable = true;
  c.contribution.assignments = 5;
  c.contribution.reported = 4;
  c.contribution.workUnits = 9;
  c.contribution.receipts.negativeVoided = 1;
  c.action = failed("pause", "the step was busy");
  const std::vector<Line> expected = {
      {"Membership state", "ADMITTED — SELF_JOIN"},
      {"Member until", localTime(1700003600, kTimes)},
      {"Renews after", localTime(1700001800, kTimes)},
      {"Assignments", "5"},
      {"Reported", "4"},
      {"Negative receipts", "1 (corroborated 0, uncorroborated 0, contradicted 0, voided 1)"},
      {"Work units", "9"},
      {"Last action error", "pause: the step was busy"},
      {"Accounting authority", "control-plane-signed — probe key Velmo probe signer"},
      {"Control plane", "https://control.velmo.test — reachable"},
  };
  EXPECT_EQ(derive(status, std::nullopt, ReleaseTier::product, "Velmo probe signer").diagnostics,
            expected);
}

// Without an admission, Membership state reads "none" and both time rows are dropped. With zero
// negative receipts and no failed action, their rows are absent too. An unreachable control plane
// with no error reads "not checked yet".
TEST(ContributionPanelDerive, DiagnosticsWithoutAnAdmission) {
  const std::vector<Line> expected = {
      {"Membership state", "none"},
      {"Assignments", "0"},
      {"Reported", "0"},
      {"Work units", "0"},
      {"Accounting authority", "control-plane-signed — probe key probe-keys-2025"},
      {"Control plane", "https://control.velmo.test — not checked yet"},
  };
  EXPECT_EQ(derive(running("NOT_JOINED")).diagnostics, expected);
}

// The reason follows an em dash unless it is empty or exactly "-"; "--" is kept as it is. An
// admission with no times still gets a "Member until" row, shown as a dash, which is why the
// lookup is dereferenced without a check.
TEST(ContributionPanelDerive, MembershipStateShowsTheReasonUnlessEmptyOrDash) {
  const struct {
    std::string reason;
    std::string value;
  } cases[] = {{"", "PENDING"},
               {"-", "PENDING"},
               {"--", "PENDING — --"},
               {"OPERATOR_REVIEW", "PENDING — OPERATOR_REVIEW"}};
  for (const auto& c : cases) {
    NodeStatus status = running("REQUIRES_ACTION", "OPERATOR_REVIEW");
    // Only state and reason are given; the remaining admission fields are value-initialised, which
    // yields the dash in "Member until".
    status.contribution->join.admission = NodeStatus::Contribution::Admission{"PENDING", c.reason};
    const ContributionPanel panel = derive(status);
    const std::vector<Line>& rows = panel.diagnostics;
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), (Line{"Membership state", c.value})) << c.reason;
    EXPECT_EQ(findLine(rows, "Member until")->value, "—");
  }
}

// The row appears only when the sum of the four counters is at least one: -1 + 1 = 0 hides it
// although two counters are non-zero. The sum never wraps. kMax + kMax + 1 shows kMax, so it is
// clamped at the int64 maximum. kMax + 1 - 2 shows 9223372036854775806, one below kMax, so the
// total is formed as if nothing overflowed and only then clamped, not clamped at each step.
TEST(ContributionPanelDerive, NegativeReceiptsRowAppearsFromASumOfOne) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const struct {
    std::int64_t corroborated, uncorroborated, contradicted, voided;
    std::optional<std::string> row;
  } cases[] = {
      {0, 0, 0, 0, std::nullopt},
      {0, 0, 0, 1, "1 (corroborated 0, uncorroborated 0, contradicted 0, voided 1)"},
      {2, 3, 4, 5, "14 (corroborated 2, uncorroborated 3, contradicted 4, voided 5)"},
      {-1, 1, 0, 0, std::nullopt},
      // Counters from another process must not overflow the sum.
      {kMax, kMax, 1, 0,
       "9223372036854775807 (corroborated 9223372036854775807, uncorroborated "
       "9223372036854775807, contradicted 1, voided 0)"},
      {kMax, 1, -2, 0,
       "9223372036854775806 (corroborated 9223372036854775807, uncorroborated 1, contradicted "
       "-2, voided 0)"},
  };
  for (const auto& c : cases) {
    NodeStatus status = running("ACTIVE");
    // The first field, the verified count, is zero; the next four take the row's counters in the
    // same order as the expected text.
    status.contribution->contribution.receipts = {0, c.corroborated, c.uncorroborated,
                                                  c.contradicted, c.voided};
    const ContributionPanel panel = derive(status);
    const Line* row = findLine(panel.diagnostics, "Negative receipts");
    EXPECT_EQ(row ? std::optional(row->value) : std::nullopt, c.row);
  }
}

// The Control plane row is always the last diagnostics row. Reachable with an error reads
// "reachable (error)". Unreachable with an error reads "unreachable (error)", and with an empty
// error it reads "not checked yet".
TEST(ContributionPanelDerive, ControlPlaneRow) {
  const struct {
    bool reachable;
    std::string error;
    std::string value;
  } cases[] = {
      {true, "", "https://control.velmo.test — reachable"},
      {true, "slow answer", "https://control.velmo.test — reachable (slow answer)"},
      {false, "", "https://control.velmo.test — not checked yet"},
      {false, "dial tcp: timeout", "https://control.velmo.test — unreachable (dial tcp: timeout)"},
  };
  for (const auto& c : cases) {
    NodeStatus status = running("JOINING", "CONTROL_UNREACHABLE", c.error);
    status.contribution->join.network.reachable = c.reachable;
    EXPECT_EQ(derive(status).diagnostics.back(), (Line{"Control plane", c.value}));
  }
}

// discoveredNote is set only when the status carries a discovery record. Receipts are passed
// through unchanged and in the document's order, r2 before r1, not re-sorted.
TEST(ContributionPanelDerive, DiscoveredNoteAndReceipts) {
  NodeStatus status = running("ACTIVE");
  EXPECT_EQ(derive(status).discoveredNote, std::nullopt);
  status.contribution->discovered = NodeStatus::Contribution::Discovery{1700000000, 1700003600};
  status.contribution->receipts = {
      {"r2", 2, 7, "0xabcd…1234", "relay.v2", "hello", "accepted", 1, "k1", 1700000100},
      {"r1", 1, 7, "0xabcd…5678", "relay.v2", "hello", "accepted", 1, "k1", 1700000050}};
  const ContributionPanel panel = derive(status);
  EXPECT_EQ(panel.discoveredNote,
            "Found on the network: this Node ID had already joined probe.v1 through another app "
            "with the same key; this app continues that contribution.");
  EXPECT_EQ(panel.receipts, status.contribution->receipts);
}

// reached() is true for exactly these eight pairs. join and resume share the same three goal
// states, pause needs PAUSED, and leave needs NOT_JOINED. Matching is exact and case-sensitive, so
// "JOIN" and "joined" never count, and unknown actions such as "bind" are never reached.
TEST(ContributionPanelReached, WhichStatesShowAnAction) {
  const std::set<std::pair<std::string, std::string>> reached = {
      {"join", "JOINED"},   {"join", "ACTIVE"},      {"join", "REQUIRES_ACTION"},
      {"resume", "JOINED"}, {"resume", "ACTIVE"},    {"resume", "REQUIRES_ACTION"},
      {"pause", "PAUSED"},  {"leave", "NOT_JOINED"},
  };
  for (const char* action : {"join", "resume", "pause", "leave", "bind", "", "JOIN"}) {
    for (const char* state : {"NOT_JOINED", "JOINING", "JOINED", "ACTIVE", "PAUSED", "EXPIRED",
                              "REQUIRES_ACTION", "INELIGIBLE", "ERROR", "", "joined"}) {
      EXPECT_EQ(ContributionPanel::reached(action, state), reached.count({action, state}) == 1)
          << action << " " << state;
    }
  }
}

// Each raw value round-trips through contributionActionFrom. Parsing accepts only the exact raw
// strings and rejects capitalised text, a trailing space, an empty string and the display label.
TEST(ContributionPanelAction, NamesLabelsAndProgress) {
  const struct {
    Action action;
    std::string raw, label, progress;
  } cases[] = {
      {Action::join, "join", "Join Velmo Korvex", "Joining…"},
      {Action::pause, "pause", "Pause", "Pausing…"},
      {Action::resume, "resume", "Resume", "Resuming…"},
      {Action::leave, "leave", "Leave Velmo Korvex", "Leaving…"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rawValue(c.action), c.raw);
    EXPECT_EQ(label(c.action), c.label);
    EXPECT_EQ(progressText(c.action), c.progress);
    EXPECT_EQ(contributionActionFrom(c.raw), c.action);
  }
  for (const char* raw : {"", "Join", "join ", "bind", "Join Velmo Korvex"}) {
    EXPECT_EQ(contributionActionFrom(raw), std::nullopt) << raw;
  }
}

// The line is compact JSON with its keys in sorted order (id, probe, v) and exactly one trailing
// newline. An id that is not valid UTF-8, here a lone 0xff byte, yields no line at all rather than
// an escaped one.
TEST(ContributionPanelCommandLine, SortedCompactKeysAndOneNewline) {
  EXPECT_EQ(ContributionPanel::commandLine("0123456789abcdef", Action::join),
            "{\"id\":\"0123456789abcdef\",\"probe\":\"join\","
            "\"v\":\"velmo-korvex/desktop-node-command@1\"}\n");
  EXPECT_EQ(ContributionPanel::commandLine("a1", Action::pause),
            "{\"id\":\"a1\",\"probe\":\"pause\",\"v\":\"velmo-korvex/desktop-node-command@1\"}\n");
  EXPECT_EQ(ContributionPanel::commandLine("\xff", Action::leave), std::nullopt);
}

// Draws 64 ids and checks that each has 16 characters, all lowercase hex. All must be distinct;
// with 64 random bits per id, a chance collision among 64 draws is around one in 10^16.
TEST(ContributionPanelNewActionID, SixteenLowercaseHexDigitsFreshEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string id = ContributionPanel::newActionID();
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 64u);
}

// The six join sentences match between tiers except the fifth, index 4, which words the payout
// state. In the three separation rows only the last, Payout, changes with the tier.
TEST(ContributionPanelTexts, JoinExplanationAndSeparationFollowTheTier) {
  const std::vector<std::string> product = {
      "This computer keeps its own Node ID. Its private key never leaves this computer.",
      "No public endpoint and no open port: probe.v1 makes outbound HTTPS requests only.",
      "Joining does not make this computer a relay or a server: it serves nothing to the "
      "network.",
      "probe.v1 is outbound verification work: this computer checks the relay nodes the network "
      "assigns and reports signed results.",
      "Each accepted check is recorded in a receipt the network signs. Payout is not enabled.",
      "Joining is a self-join: a node bound to its owner's Velmo ID joins by itself, with no "
      "manual approval.",
  };
  EXPECT_EQ(ContributionPanel::joinExplanation(ReleaseTier::product), product);
  std::vector<std::string> preview = product;
  preview[4] =
      "Each accepted check is recorded in a receipt the network signs. Payout is disabled "
      "in DEV.";
  EXPECT_EQ(ContributionPanel::joinExplanation(ReleaseTier::devPreview), preview);

  const std::vector<Line> separation = {
      {"Contribution work",
       "Real — checks of the relay nodes the network assigns, reported under this Node ID"},
      {"Signed receipts", "Real — each accepted check is recorded in a receipt the network signs"},
      {"Payout", "Not enabled — no token is paid, no amount, rate or estimate is shown"},
  };
  EXPECT_EQ(ContributionPanel::separation(ReleaseTier::product), separation);
  EXPECT_EQ(
      ContributionPanel::separation(ReleaseTier::devPreview).back(),
      (Line{"Payout", "Disabled in DEV — no token is paid, no amount, rate or estimate is shown"}));
}

}  // namespace
}  // namespace vk
