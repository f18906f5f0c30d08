/*
 * Tests the owner panel as plain values. derive is fed hand-built NodeStatus documents from
 * withOwner and needingBinding, with a running supervisor unless a case sets another, and each
 * table case carries a label for failure messages. The link tests check isHttpsLink and the link
 * the panel keeps together. Other tables cover trimming, both command lines, check codes, the
 * refusal order of BindConfirmation::from and the minutes of expiresText in a fixed time zone.
 * Expected texts spell the platformText placeholders as "this computer".
 */
#include "desktop/core/owner_panel.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "desktop/core/cards.h"
#include "desktop/core/testing/local_zone.h"
#include "desktop/core/testing/plain_time_format.h"

namespace vk {
namespace {

const coretest::PlainTimeFormat kTimes;

using Line = FieldLine;

// Passes isHttpsLink and has a percent escape in its query; withOwner uses it unless a case passes
// another link.
constexpr const char* kLink =
    "https://bind.velmo.test/bind?node=0x12ab&platform=linux%2Famd64&capabilities=probe.v1";
// This node's own ID in the confirmation tests; readyPreview names it too, so a ready preview is
// for this node.
constexpr const char* kNode = "0x1111111111111111111111111111111111111111111111111111111111111111";
// A "velmoid_" prefix and 26 characters from the base-32 alphabet that isVelmoID accepts.
constexpr const char* kVelmoID = "velmoid_01HZX3K7M9NPQRSTVWXYZ0ABCD";
// The tests compare against this copy, so it must match the headline in owner_panel.cpp.
constexpr const char* kBindNeeded = "Bind this node to your Velmo ID to contribute";

// A running document whose owner block has the given state, reason and link, plus the fixed
// platform and capability that the "Binds" row and the NOT_READY wording read.
NodeStatus withOwner(std::string state, std::optional<std::string> reason = std::nullopt,
                     std::optional<std::string> link = kLink) {
  NodeStatus s;
  s.state = "running";
  NodeStatus::Owner o;
  o.state = std::move(state);
  o.reason = std::move(reason);
  o.bindingLink = std::move(link);
  o.platform = "linux/amd64";
  o.capabilities = {"probe.v1"};
  s.owner = o;
  return s;
}

// Adds the exact join state and reason that make derive treat binding as needed.
NodeStatus needingBinding(NodeStatus s) {
  NodeStatus::Contribution c;
  c.join.state = "REQUIRES_ACTION";
  c.join.reason = "OWNER_BINDING_REQUIRED";
  s.contribution = c;
  return s;
}

// Runs derive with a running supervisor and kTimes, and with no pending bind unless a case passes
// one.
OwnerPanel derive(const std::optional<NodeStatus>& status,
                  const std::optional<PendingBind>& pending = std::nullopt) {
  return OwnerPanel::derive(SupervisorState::running(42), status, pending, kTimes);
}

// Each case expects a default panel with only the two texts set: not available, and no state,
// link, busy text or rows. Every case passes a pending bind, which must not show while the node is
// not running.
TEST(OwnerPanelDerive, WithoutARunningNodeOrItsOwnerBlockNothingIsOffered) {
  NodeStatus stopping = withOwner("BOUND");
  // The document reports stopped while the supervisor runs; the panel still waits for the node.
  stopping.state = "stopped";
  NodeStatus withoutOwner = withOwner("BOUND");
  withoutOwner.owner.reset();
  const std::string starts = "Starts with the node";
  const std::string startsDetail = "The owner binding is shown once the node is running.";
  const struct {
    const char* what;
    SupervisorState supervisor;
    std::optional<NodeStatus> status;
    std::string headline;
    std::string detail;
  } cases[] = {
      {"stopped supervisor", SupervisorState::stopped(), withOwner("BOUND"), starts, startsDetail},
      {"backoff", SupervisorState::backoff(10, 2), withOwner("NOT_BOUND"), starts, startsDetail},
      {"starting", SupervisorState::starting(), withOwner("BOUND"), starts, startsDetail},
      {"no document", SupervisorState::running(1), std::nullopt, starts, startsDetail},
      {"document stopping", SupervisorState::running(1), stopping, starts, startsDetail},
      {"no owner block, stopped", SupervisorState::stopped(), withoutOwner, starts, startsDetail},
      {"no owner block", SupervisorState::running(1), withoutOwner,
       "Not available in this node build", "The running node does not report an owner binding."},
  };
  // Comparing with a default-constructed panel checks every other field as well.
  for (const auto& c : cases) {
    OwnerPanel expected;
    expected.headline = c.headline;
    expected.detail = c.detail;
    EXPECT_EQ(OwnerPanel::derive(c.supervisor, c.status, PendingBind{"1", {}}, kTimes), expected)
        << c.what;
  }
}

// Walks every branch of wordingOf, with and without a needed binding where that changes the
// headline or tone. The link is always kLink, so offerBind follows the wording alone. Braces in a
// daemon-supplied node status, reason or state stay literal, and an unknown state, even "bound" in
// lower case, passes through raw.
TEST(OwnerPanelDerive, OwnerStateTable) {
  const std::string notBoundDetail =
      "This computer is not bound to a Velmo ID yet. A node contributes to probe.v1 once its "
      "owner binds it: bind it to yours.";
  const std::string notCheckedDetail =
      "This computer checks its Velmo ID binding once you bind it or join Velmo Korvex.";
  const std::string unreachableDetail =
      "The Velmo ID binding could not be checked; it is checked again every minute.";
  const struct {
    std::string state;
    std::optional<std::string> reason;
    std::optional<std::string> nodeStatus;
    bool bindingNeeded;
    std::string headline;
    std::string detail;
    Tone tone;
    bool offerBind;
  } cases[] = {
      {"BOUND", std::nullopt, "active", true, "Bound to a Velmo ID",
       "This computer is bound to its owner's Velmo ID for probe.v1. It appears in its owner's "
       "Velmo Korvex dashboard.",
       Tone::good, false},
      {"NOT_BOUND", "OWNER_BINDING_REQUIRED", std::nullopt, false, "Not bound", notBoundDetail,
       Tone::warning, true},
      {"NOT_BOUND", "OWNER_BINDING_REQUIRED", std::nullopt, true, kBindNeeded, notBoundDetail,
       Tone::warning, true},
      {"NOT_READY", "NODE_NOT_ACTIVE", std::nullopt, false, "Bound, but it cannot contribute",
       "The binding of this computer is on hold (not active). Nothing on this computer changes "
       "that.",
       Tone::warning, false},
      {"NOT_READY", "NODE_NOT_ACTIVE", "suspended {this Mac}", true,
       "Bound, but it cannot contribute",
       "The binding of this computer is on hold (suspended {this Mac}). Nothing on this "
       "computer changes that.",
       Tone::warning, false},
      {"NOT_READY", "CAPABILITY_NOT_REQUESTED", "active", false, "Bound, but it cannot contribute",
       "The binding does not include probe.v1. Bind again from this app: its link asks for "
       "probe.v1.",
       Tone::warning, true},
      {"NOT_READY", std::nullopt, std::nullopt, false, "Bound, but it cannot contribute",
       "The binding does not include probe.v1. Bind again from this app: its link asks for "
       "probe.v1.",
       Tone::warning, true},
      {"UNKNOWN", "REGISTRY_UNAVAILABLE", std::nullopt, false, "Binding registry unreachable",
       unreachableDetail, Tone::warning, true},
      {"UNKNOWN", "REGISTRY_UNAVAILABLE", std::nullopt, true, kBindNeeded, unreachableDetail,
       Tone::warning, true},
      {"UNKNOWN", std::nullopt, std::nullopt, false, "Not checked yet", notCheckedDetail,
       Tone::working, true},
      {"UNKNOWN", "NOT_CHECKED", std::nullopt, false, "Not checked yet", notCheckedDetail,
       Tone::working, true},
      {"UNKNOWN", "NOT_CHECKED", std::nullopt, true, kBindNeeded, notCheckedDetail, Tone::warning,
       true},
      {"NOT_CONFIGURED", std::nullopt, std::nullopt, true, "Not configured on this network",
       "This network does not offer Velmo ID binding, so this node cannot be bound here.",
       Tone::working, false},
      {"REVIEWING", "HELD {Mac}", std::nullopt, false, "REVIEWING", "HELD {Mac}", Tone::working,
       false},
      {"bound", std::nullopt, std::nullopt, false, "bound", "", Tone::working, false},
  };
  // Each case also checks that the raw state and the link are copied into the panel unchanged.
  for (const auto& c : cases) {
    NodeStatus status = withOwner(c.state, c.reason);
    status.owner->nodeStatus = c.nodeStatus;
    if (c.bindingNeeded) status = needingBinding(status);
    const OwnerPanel panel = derive(status);
    const std::string what = c.state + "/" + c.reason.value_or("-") + (c.bindingNeeded ? "+" : "");
    EXPECT_TRUE(panel.available) << what;
    EXPECT_EQ(panel.state, c.state) << what;
    EXPECT_EQ(panel.headline, c.headline) << what;
    EXPECT_EQ(panel.detail, c.detail) << what;
    EXPECT_EQ(panel.tone, c.tone) << what;
    EXPECT_EQ(panel.offerBind, c.offerBind) << what;
    EXPECT_EQ(panel.link, kLink) << what;
  }
}

// Only the exact pair matters: another reason, another join state or lower case leaves "Not
// bound".
TEST(OwnerPanelDerive, BindingIsNeededOnlyWhenTheJoinWaitsForIt) {
  const struct {
    std::string joinState;
    std::string reason;
    std::string headline;
  } cases[] = {
      {"REQUIRES_ACTION", "OWNER_BINDING_REQUIRED", kBindNeeded},
      {"REQUIRES_ACTION", "OPERATOR_REVIEW", "Not bound"},
      {"JOINING", "OWNER_BINDING_REQUIRED", "Not bound"},
      {"REQUIRES_ACTION", "owner_binding_required", "Not bound"},
  };
  for (const auto& c : cases) {
    NodeStatus status = needingBinding(withOwner("NOT_BOUND"));
    status.contribution->join.state = c.joinState;
    status.contribution->join.reason = c.reason;
    EXPECT_EQ(derive(status).headline, c.headline) << c.joinState << "/" << c.reason;
  }
}

// Each link is checked directly and through derive with a NOT_BOUND owner, whose wording always
// offers binding, so offerBind must match whether the link was kept. Refused links include user
// information, a backslash before '@', empty or out-of-range ports, non-ASCII hosts and paths,
// broken escapes, stray dots and malformed brackets.
TEST(OwnerPanelLink, OnlyHttpsLinksToAHostAreKept) {
  const struct {
    std::string link;
    bool kept;
  } cases[] = {
      {kLink, true},
      {"https://bind.velmo.test", true},
      {"https://bind.velmo.test/", true},
      {"https://127.0.0.1:8443/bind?node=0x12", true},
      {"https://[::1]:8443/bind", true},
      {"https://[2001:db8::1]/", true},
      {"https://a-b.velmo.test/p%20q?x=1&y=%2F#top", true},
      {"https://bind.velmo.test:443/~owner/(1);a=b,c*+!$'@:", true},
      {"http://bind.velmo.test/", false},
      {"HTTPS://bind.velmo.test/", false},
      {"https:bind.velmo.test/", false},
      {"https://", false},
      {"https:///bind", false},
      {"https://?x=1", false},
      {"https://:443/", false},
      {"https://owner@evil.test/", false},
      {"https://bind.velmo.test@evil.test/", false},
      {"https://bind.velmo.test\\@evil.test/", false},
      {"https://bind.velmo.test:/", false},
      {"https://bind.velmo.test:99999/", false},
      {"https://bind.velmo.test:8a/", false},
      {"https://bind velmo.test/", false},
      {"https://bind.velmo.test/a b", false},
      {"https://bind.velmo.test/\n", false},
      {" https://bind.velmo.test/", false},
      {"https://bind.velmo.test/%zz", false},
      {"https://bind.velmo.test/%4", false},
      {"https://bind.velmo.test/<script>", false},
      {"https://bïnd.velmo.test/", false},
      {"https://bind.velmo.test/é", false},
      {"https://.velmo.test/", false},
      {"https://bind..test/", false},
      {"https://bind.velmo.test./", false},
      {"https://[::1/", false},
      {"https://[zz::1]/", false},
      {"https://[]/", false},
      {"https://[::1]x/", false},
      {"javascript:alert(1)//https://bind.velmo.test/", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isHttpsLink(c.link), c.kept) << c.link;
    const OwnerPanel panel = derive(withOwner("NOT_BOUND", "OWNER_BINDING_REQUIRED", c.link));
    EXPECT_EQ(panel.link, c.kept ? std::optional(c.link) : std::nullopt) << c.link;
    // Binding starts on that page: without it nothing is offered.
    EXPECT_EQ(panel.offerBind, c.kept) << c.link;
  }
  // A state whose wording offers binding still offers nothing when there is no link at all.
  EXPECT_FALSE(derive(withOwner("UNKNOWN", std::nullopt, std::nullopt)).offerBind);
}

// The manage page keeps the port and brackets, drops path, query and fragment, and is refused
// wherever isHttpsLink refuses the link.
TEST(OwnerPanelLink, ManagePageIsOnTheBindingPagesSite) {
  const struct {
    std::string link;
    std::optional<std::string> manage;
  } cases[] = {
      {"https://bind.velmo.test/bind?node=0x12#top", "https://bind.velmo.test/nodes/"},
      {"https://127.0.0.1:8443/bind", "https://127.0.0.1:8443/nodes/"},
      {"https://[::1]:8443", "https://[::1]:8443/nodes/"},
      {"http://bind.velmo.test/bind", std::nullopt},
      {"https://owner@evil.test/", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(manageLinkOf(c.link), c.manage) << c.link;
}

// A failure shows only with no pending bind and an error text; a pending bind shows the busy text
// instead. Braces in the daemon's error stay as written. The second table shows that an empty
// binding ID is treated as none.
TEST(OwnerPanelDerive, FailureBusyAndBindingID) {
  const struct {
    const char* what;
    std::optional<NodeStatus::Contribution::Action> action;
    bool pending;
    std::optional<std::string> failure;
    std::optional<std::string> busy;
  } cases[] = {
      {"failed bind",
       NodeStatus::Contribution::Action{"b1", "bind", "failed", "registry said no {Mac}", 1, 2},
       false, "Confirm binding did not complete: registry said no {Mac}", std::nullopt},
      {"failed bind while a new one is pending",
       NodeStatus::Contribution::Action{"b1", "bind", "failed", "registry said no", 1, 2}, true,
       std::nullopt, "Binding…"},
      {"failed without an error",
       NodeStatus::Contribution::Action{"b1", "bind", "failed", std::nullopt, 1, 2}, false,
       std::nullopt, std::nullopt},
      {"done", NodeStatus::Contribution::Action{"b1", "bind", "done", std::nullopt, 1, 2}, false,
       std::nullopt, std::nullopt},
      {"running and pending",
       NodeStatus::Contribution::Action{"b1", "bind", "running", std::nullopt, 1, {}}, true,
       std::nullopt, "Binding…"},
      {"no action", std::nullopt, false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    NodeStatus status = withOwner("NOT_BOUND", "OWNER_BINDING_REQUIRED");
    status.owner->action = c.action;
    const OwnerPanel panel =
        derive(status, c.pending ? std::optional(PendingBind{"b2", {}}) : std::nullopt);
    EXPECT_EQ(panel.failure, c.failure) << c.what;
    EXPECT_EQ(panel.busy, c.busy) << c.what;
  }
  const struct {
    std::optional<std::string> binding;
    std::optional<std::string> bindingID;
  } ids[] = {{"bind_01HZ", "bind_01HZ"}, {"", std::nullopt}, {std::nullopt, std::nullopt}};
  for (const auto& c : ids) {
    NodeStatus status = withOwner("BOUND");
    status.owner->binding = c.binding;
    EXPECT_EQ(derive(status).bindingID, c.bindingID);
  }
}

// Rows come as registry, Binds, Registry shows, Last checked. Empty texts and a check time of 0
// drop their rows, while Binds stays even with no capabilities, and an empty node status adds
// nothing after the ownership.
TEST(OwnerPanelDerive, Lines) {
  const struct {
    const char* what;
    std::optional<std::string> registry;
    std::vector<std::string> capabilities;
    std::optional<std::string> ownership;
    std::optional<std::string> nodeStatus;
    std::optional<std::int64_t> checkedAt;
    std::vector<Line> lines;
  } cases[] = {
      {"everything",
       "https://registry.velmo.test",
       {"probe.v1", "relay.v2"},
       "CANONICAL_BOUND",
       "active",
       1700000000,
       {{"Binding registry", "https://registry.velmo.test"},
        {"Binds", "probe.v1, relay.v2 on linux/amd64"},
        {"Registry shows", "CANONICAL_BOUND · active"},
        {"Last checked", localTime(1700000000, kTimes)}}},
      {"nothing optional",
       std::nullopt,
       {},
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {{"Binds", " on linux/amd64"}}},
      {"empty texts and a zero time",
       "",
       {"probe.v1"},
       "",
       "active",
       0,
       {{"Binds", "probe.v1 on linux/amd64"}}},
      {"ownership without a node status",
       std::nullopt,
       {"probe.v1"},
       "CANONICAL_BOUND",
       "",
       1,
       {{"Binds", "probe.v1 on linux/amd64"},
        {"Registry shows", "CANONICAL_BOUND"},
        {"Last checked", localTime(1, kTimes)}}},
  };
  for (const auto& c : cases) {
    NodeStatus status = withOwner("BOUND");
    status.owner->registry = c.registry;
    status.owner->capabilities = c.capabilities;
    status.owner->ownership = c.ownership;
    status.owner->nodeStatus = c.nodeStatus;
    status.owner->checkedAt = c.checkedAt;
    EXPECT_EQ(derive(status).lines, c.lines) << c.what;
  }
}

// The exact titles and texts, in order, with the placeholders spelled as "this computer".
TEST(OwnerPanelSteps, TheSixStepsOfBinding) {
  const std::vector<OwnerPanel::Step> steps = {
      {"Open Velmo ID", "The binding page for this computer opens in your browser."},
      {"Sign in",
       "Sign in there with your wallet. The wallet stays in your browser and is never stored by "
       "this app."},
      {"Copy the binding request",
       "Choose Request binding, then Copy binding request on that page."},
      {"Paste it in Velmo Korvex",
       "Return here and choose Paste binding request. This computer checks it and signs nothing "
       "yet."},
      {"Verify the binding request",
       "This app shows your Velmo ID, the binding ID and the owner check code: compare them with "
       "your page."},
      {"Confirm binding",
       "Only then does this computer sign it, with its node key, which never leaves this "
       "computer."},
  };
  EXPECT_EQ(OwnerPanel::steps(), steps);
}

// Builds the multibyte limit cases, such as 1750 copies of a two-byte character.
std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The limit counts bytes after trimming. "at the limit" is 3504 bytes before and 3500 after; 3499
// bytes plus one two-byte character make 3501 and are refused. Zero-width space and é are not
// white space and stay, and neither a lone 0xa0 nor an incomplete three-byte sequence followed by
// 'A' is trimmed. The Unicode case puts two- and three-byte spaces on both sides of "x".
TEST(OwnerPanelCleanStatement, TrimsWhiteSpaceAndLineBreaksAtBothEnds) {
  const std::string limit(3500, 'x');
  const struct {
    const char* what;
    std::string text;
    std::optional<std::string> cleaned;
  } cases[] = {
      {"plain", "velmo-bind-v1 abc", "velmo-bind-v1 abc"},
      {"blanks and line breaks", " \t\r\n velmo abc \n\r\n", "velmo abc"},
      {"inner space kept", "a \n b", "a \n b"},
      {"only white space", " \n\t\r\f\v ", std::nullopt},
      {"empty", "", std::nullopt},
      {"unicode spaces", "\u00a0\u3000\u2028x\u2029\u0085\u202f\u2003\u1680\u205f", "x"},
      {"other characters kept", "\u200bx\u00e9", "\u200bx\u00e9"},
      {"a lone byte is not a space", "x\xa0", "x\xa0"},
      {"a broken sequence is not a space",
       "\xe2\x80"
       "Ax\xe2\x80"
       "A",
       "\xe2\x80"
       "Ax\xe2\x80"
       "A"},
      {"at the limit", " \n" + limit + "\n ", limit},
      {"over the limit", limit + "y", std::nullopt},
      {"multibyte at the limit", repeat("\u00e9", 1750), repeat("\u00e9", 1750)},
      {"multibyte over the limit", limit.substr(1) + "\u00e9", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(OwnerPanel::cleanStatement(c.text), c.cleaned) << c.what;
}

// The expected line is one JSON object with id, inspect and v keys and a trailing newline, its
// statement trimmed and its quote escaped. A blank or too long statement, or text that is not
// UTF-8 in either the statement or the id, gives none.
TEST(OwnerPanelLines, InspectLine) {
  EXPECT_EQ(OwnerPanel::inspectLine("0123456789abcdef", "  velmo-bind-v1/req a\"b\n"),
            "{\"id\":\"0123456789abcdef\",\"inspect\":\"velmo-bind-v1/req a\\\"b\","
            "\"v\":\"velmo-korvex/desktop-node-command@1\"}\n");
  const struct {
    const char* what;
    std::string id;
    std::string statement;
  } refused[] = {
      {"blank", "1", " \n "},
      {"too long", "1", std::string(3501, 'x')},
      {"statement not UTF-8", "1", "req\xff"},
      {"id not UTF-8", "\xc0\xaf", "req"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(OwnerPanel::inspectLine(c.id, c.statement), std::nullopt) << c.what;
  }
}

// Trimming removes the outer line breaks, and the inner one is escaped inside the JSON string, so
// the command stays on one line. Each code is tested both with isCheckCode and through
// commandLine, which must agree.
TEST(OwnerPanelLines, BindLine) {
  const std::optional<std::string> line =
      OwnerPanel::commandLine("a1", "\r\nline one\ninjected\n", "AB12-CD34");
  EXPECT_EQ(line,
            "{\"bind\":\"line one\\ninjected\",\"confirm\":\"AB12-CD34\",\"id\":\"a1\","
            "\"v\":\"velmo-korvex/desktop-node-command@1\"}\n");
  const struct {
    std::string code;
    bool accepted;
  } codes[] = {
      {"AB12-CD34", true},    {"0000-FFFF", true},   {"ab12-CD34", false}, {"AB12-cd34", false},
      {"AB12CD34", false},    {"AB12-CD345", false}, {"AB1-CD34", false},  {"GB12-CD34", false},
      {"AB12-CD34\n", false}, {" AB12-CD34", false}, {"AB12_CD34", false}, {"", false},
  };
  for (const auto& c : codes) {
    EXPECT_EQ(isCheckCode(c.code), c.accepted) << c.code;
    EXPECT_EQ(OwnerPanel::commandLine("a1", "req", c.code).has_value(), c.accepted) << c.code;
  }
  EXPECT_EQ(OwnerPanel::commandLine("a1", "   ", "AB12-CD34"), std::nullopt);
  EXPECT_EQ(OwnerPanel::commandLine("a1", std::string(3501, 'x'), "AB12-CD34"), std::nullopt);
  // A statement that trims fine but is not valid UTF-8 is refused, as in inspectLine.
  EXPECT_EQ(OwnerPanel::commandLine("a1", "req\xed\xa0\x80", "AB12-CD34"), std::nullopt);
}

// A preview that from accepts: state "ready", this node, a binding, a valid check code, an expiry
// and a well-formed Velmo ID. Each refusal case changes part of it.
NodeStatus::Owner::Preview readyPreview() {
  NodeStatus::Owner::Preview p;
  p.id = "0123456789abcdef";
  p.state = "ready";
  p.binding = "bind_01HZX3K7M9";
  p.node = kNode;
  p.platform = "linux/amd64";
  p.capabilities = std::vector<std::string>{"probe.v1"};
  p.env = "development";
  p.issuedAt = 1700000000;
  p.expiresAt = 1700000600;
  p.code = "AB12-CD34";
  p.velmoID = kVelmoID;
  p.at = 1700000001;
  return p;
}

// The statement is stored untrimmed, exactly as given. Without the optional fields, issuedAt,
// roles, platform and environment fall back to 0 and empty.
TEST(BindConfirmationFrom, AcceptsAReadyPreviewForThisNode) {
  const auto result = BindConfirmation::from(readyPreview(), " the line\n", std::string(kNode));
  ASSERT_TRUE(std::holds_alternative<BindConfirmation>(result));
  // Aggregate order follows BindConfirmation's fields, from id and statement through to code.
  const BindConfirmation expected{"0123456789abcdef", " the line\n", kVelmoID,   kNode,
                                  "bind_01HZX3K7M9",  1700000000,    1700000600, {"probe.v1"},
                                  "linux/amd64",      "development", "AB12-CD34"};
  EXPECT_EQ(std::get<BindConfirmation>(result), expected);

  NodeStatus::Owner::Preview sparse = readyPreview();
  sparse.issuedAt.reset();
  sparse.capabilities.reset();
  sparse.platform.reset();
  sparse.env.reset();
  const auto fromSparse = BindConfirmation::from(sparse, "l", std::string(kNode));
  ASSERT_TRUE(std::holds_alternative<BindConfirmation>(fromSparse));
  const BindConfirmation& c = std::get<BindConfirmation>(fromSparse);
  EXPECT_EQ(c.issuedAt, 0);
  EXPECT_TRUE(c.roles.empty());
  EXPECT_EQ(c.platform, "");
  EXPECT_EQ(c.environment, "");
}

// Some cases break two things to pin the order. The refused preview also names another node yet
// gets the not-accepted message, and the other node also lacks a Velmo ID yet gets "not for this
// computer". An empty own NodeID matches nothing, and a malformed check code counts as not for
// this computer.
TEST(BindConfirmationFrom, RefusalsInTheirOrder) {
  const std::string notAccepted = "This computer did not accept that binding request: ";
  const std::string notForThis =
      "That binding request is not for this computer. Nothing was signed.";
  const std::string noOwner =
      "That binding request does not name its owner's Velmo ID. Nothing was signed. Request a "
      "new one on your binding page.";
  using Change = void (*)(NodeStatus::Owner::Preview&, std::optional<std::string>&);
  const struct {
    const char* what;
    Change change;
    std::string message;
  } cases[] = {
      {"refused with an error",
       [](auto& p, auto&) {
         p.state = "refused";
         p.error = "the binding request has expired: request a new line";
         p.node = "0xother";
       },
       notAccepted + "the binding request has expired: request a new line. Nothing was signed."},
      {"refused without an error", [](auto& p, auto&) { p.state = "refused"; },
       notAccepted + "it is not valid. Nothing was signed."},
      {"state in other letter case", [](auto& p, auto&) { p.state = "Ready"; },
       notAccepted + "it is not valid. Nothing was signed."},
      {"another node",
       [](auto& p, auto&) {
         p.node = "0x2222222222222222222222222222222222222222222222222222222222222222";
         p.velmoID.reset();
       },
       notForThis},
      {"own NodeID unknown", [](auto&, auto& own) { own.reset(); }, notForThis},
      {"both NodeIDs empty",
       [](auto& p, auto& own) {
         p.node = "";
         own = "";
       },
       notForThis},
      {"no node", [](auto& p, auto&) { p.node.reset(); }, notForThis},
      {"no binding", [](auto& p, auto&) { p.binding.reset(); }, notForThis},
      {"no code", [](auto& p, auto&) { p.code.reset(); }, notForThis},
      {"lower-case code", [](auto& p, auto&) { p.code = "ab12-cd34"; }, notForThis},
      {"code with a line break", [](auto& p, auto&) { p.code = "AB12-CD34\n"; }, notForThis},
      {"no expiry", [](auto& p, auto&) { p.expiresAt.reset(); }, notForThis},
      {"no Velmo ID", [](auto& p, auto&) { p.velmoID.reset(); }, noOwner},
      {"Velmo ID in lower case",
       [](auto& p, auto&) { p.velmoID = "velmoid_01hzx3k7m9npqrstvwxyz0abcd"; }, noOwner},
      {"Velmo ID with an I",
       [](auto& p, auto&) { p.velmoID = "velmoid_01HZX3K7M9NPQRSTVWXYZ0ABCI"; }, noOwner},
      {"Velmo ID with an L, O or U",
       [](auto& p, auto&) { p.velmoID = "velmoid_LOU3K7M9NPQRSTVWXYZ0ABCD00"; }, noOwner},
      {"Velmo ID too short",
       [](auto& p, auto&) { p.velmoID = "velmoid_01HZX3K7M9NPQRSTVWXYZ0ABC"; }, noOwner},
      {"Velmo ID too long",
       [](auto& p, auto&) { p.velmoID = "velmoid_01HZX3K7M9NPQRSTVWXYZ0ABCDE"; }, noOwner},
      {"Velmo ID with a line break",
       [](auto& p, auto&) { p.velmoID = std::string(kVelmoID) + "\n"; }, noOwner},
      {"Velmo ID with another prefix",
       [](auto& p, auto&) { p.velmoID = "velmoxd_01HZX3K7M9NPQRSTVWXYZ0ABCD"; }, noOwner},
  };
  // Each case starts from readyPreview and this node's ID, which change may alter before from
  // runs. The Velmo ID cases cover lower case, the letters I, L, O and U, one character too few or
  // too many, a trailing line break and another prefix.
  for (const auto& c : cases) {
    NodeStatus::Owner::Preview preview = readyPreview();
    std::optional<std::string> own = kNode;
    c.change(preview, own);
    const auto result = BindConfirmation::from(preview, "line", own);
    ASSERT_TRUE(std::holds_alternative<BindConfirmation::Refusal>(result)) << c.what;
    EXPECT_EQ(std::get<BindConfirmation::Refusal>(result).message, c.message) << c.what;
  }
}

// Two hours east of UTC.
class ExpiresText : public coretest::LocalZoneTest {
 protected:
  // POSIX TZ strings count hours west of UTC, so "UTC-2" puts local time two hours ahead.
  void SetUp() override {
    LocalZoneTest::SetUp();
    setZone("UTC-2");
  }

  // Seconds since the epoch plus optional milliseconds, to test how fractions of a second are
  // treated.
  static std::chrono::system_clock::time_point at(std::int64_t seconds,
                                                  std::chrono::milliseconds extra = {}) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(seconds)) + extra;
  }
};

// Minutes round up: 61 seconds left gives 2, 60 gives 1 and 3601 gives 61. At 1 s 999 ms before
// expiry the fraction is dropped, leaving one whole second, 1 min. At expiry, or half a second
// after, the request has expired.
TEST_F(ExpiresText, MinutesLeftRoundedUpThenExpired) {
  BindConfirmation confirmation;
  confirmation.expiresAt = 1700000600;  // 22:23:20 UTC, 00:23 two hours east
  using std::chrono::milliseconds;
  const std::string expired = "Expired — request a new binding request on your binding page";
  const struct {
    std::chrono::system_clock::time_point now;
    std::string text;
  } cases[] = {
      {at(1700000600 - 61), "00:23 (in 2 min)"},
      {at(1700000600 - 60), "00:23 (in 1 min)"},
      {at(1700000600 - 1), "00:23 (in 1 min)"},
      {at(1700000600 - 1, milliseconds(999)), "00:23 (in 1 min)"},
      {at(1700000600 - 3600), "00:23 (in 60 min)"},
      {at(1700000600 - 3601), "00:23 (in 61 min)"},
      {at(1700000600), expired},
      {at(1700000600, milliseconds(500)), expired},
      {at(1700000600 + 3600), expired},
  };
  for (const auto& c : cases) EXPECT_EQ(confirmation.expiresText(c.now, kTimes), c.text);
}

TEST_F(ExpiresText, ExtremeTimesStayDefined) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  BindConfirmation confirmation;
  confirmation.expiresAt = kMax;
  // 9223372036854775807 seconds left is 153722867280912930 minutes and 7 seconds, rounded up to
  // 153722867280912931.
  EXPECT_EQ(confirmation.expiresText(at(0), kTimes), "— (in 153722867280912931 min)");
  // From -100 the difference is 9223372036854775907, above the int64 maximum, yet it still fits
  // the unsigned count and rounds to 153722867280912932.
  EXPECT_EQ(confirmation.expiresText(at(-100), kTimes), "— (in 153722867280912932 min)");
  confirmation.expiresAt = 253402300799LL + 86400 * 2;  // past the year 9999
  // 253402473599 seconds is 4223374559 minutes and 59 seconds, rounded up to 4223374560.
  EXPECT_EQ(confirmation.expiresText(at(0), kTimes), "— (in 4223374560 min)");
  // The smallest expiry is at or before any now, so it reads as expired.
  confirmation.expiresAt = kMin;
  EXPECT_EQ(confirmation.expiresText(at(0), kTimes),
            "Expired — request a new binding request on your binding page");
  // Seen from -120 there are 61 seconds left, 2 min, and -59 s falls at 01:59 in this
  // two-hours-east zone.
  confirmation.expiresAt = -59;
  EXPECT_EQ(confirmation.expiresText(at(-120), kTimes), "01:59 (in 2 min)");
}

}  // namespace
}  // namespace vk
