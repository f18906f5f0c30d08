// The owner role's task and when it asks the registry, its verdicts in the owner block, and
// the checks of an inspected request.
#include "node/desktopnode/roles/owner_role.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "node/buildinfo/buildinfo.h"
#include "node/canonicalnode/nodebind/check.h"
#include "node/desktopnode/roles/owner_role_testutil.h"

namespace desktopnode {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

// kOwnerTestNow is nodebind::kTestIssuedAt + 10, so the fake clock stands 10 s after the test
// statement was issued.
constexpr std::int64_t kNow = kOwnerTestNow;

// --- the role's task and when it asks ----------------------------------------------------

TEST_F(OwnerRoleTest, WithoutABindingPageTheTaskEndsAndTheBlockIsBare) {
  Config c = config();
  c.Network.BindingPage.clear();
  std::unique_ptr<ownerRole> r = makeRole(c);
  engaged_ = true;
  // The preset lacks the binding page, so run returns before any refresh: engaged is never called
  // and the registry is never read.
  r->run(runCtx_);  // returns at once
  const OwnerView v = r->view();
  // Only the state, platform and probe.v1 capability are set, so every other field of the block
  // must stay empty.
  OwnerView want;
  want.State = "NOT_CONFIGURED";
  want.Platform = std::string(buildinfo::kPlatform);
  want.Capabilities = {"probe.v1"};
  EXPECT_EQ(v, want);
  EXPECT_EQ(engagedCalls_, 0);
  EXPECT_EQ(registry_.reads(), 0);
}

TEST_F(OwnerRoleTest, WithIntentNoneTheRegistryIsNeverAsked) {
  ownerRole* r = start(makeRole());
  // The refresh at start calls engaged once; it says false, so nothing is asked.
  ASSERT_TRUE(eventually([&] { return engagedCalls_ == 1; }));
  // Still "UNKNOWN": the role looks again after a minute, not after 300 seconds.
  ASSERT_TRUE(clock_.AwaitSleepers(1));
  // 60 s is kOwnerUnknownEvery, the period while no verdict is held.
  clock_.Advance(60s);
  ASSERT_TRUE(eventually([&] { return engagedCalls_ == 2; }));
  // An inspect alone does not let the role ask, nor does a poke.
  r->inspect({"i1", "", "", "", line()});
  EXPECT_EQ(r->view().Preview->State, "ready");
  r->poke();
  // The poke wakes one refresh, which calls engaged a third time and still asks nothing.
  ASSERT_TRUE(eventually([&] { return engagedCalls_ == 3; }));
  EXPECT_EQ(registry_.reads() + registry_.completes(), 0);
  const OwnerView v = r->view();
  EXPECT_EQ(v.State, "UNKNOWN");
  // NOT_CHECKED with CheckedAt 0 means no verdict was ever recorded.
  EXPECT_EQ(v.Reason, "NOT_CHECKED");
  EXPECT_EQ(v.CheckedAt, 0);
  EXPECT_EQ(v.Registry, nodebind::kTestRegistry);
  EXPECT_EQ(v.BindingLink, BindingLink(node_, ownerPreset()));
}

TEST_F(OwnerRoleTest, AJoinAsksAtOnceAndARepeatedVerdictAddsNothing) {
  ownerRole* r = start(makeRole());
  ASSERT_TRUE(eventually([&] { return engagedCalls_ == 1; }));
  engaged_ = true;
  r->poke();  // the contribution driver's joined hook
  // changes_ counts setChanged calls; record always asks for a rewrite, so each refresh adds
  // exactly one.
  ASSERT_TRUE(eventually([&] { return changes_ == 1; }));
  EXPECT_EQ(registry_.reads(), 1);
  r->poke();
  // The repeated NOT_BOUND verdict still reads the registry and asks for a rewrite, but adds no
  // event or log line, since those follow only a new state or reason.
  ASSERT_TRUE(eventually([&] { return changes_ == 2; }));
  EXPECT_EQ(registry_.reads(), 2);
  const OwnerView v = r->view();
  EXPECT_EQ(v.State, "NOT_BOUND");
  EXPECT_EQ(v.Reason, "OWNER_BINDING_REQUIRED");
  EXPECT_EQ(v.CheckedAt, kNow);
  EXPECT_THAT(events(), ElementsAre("owner: The binding registry shows this node not bound to a "
                                    "Velmo ID: its owner binds it to contribute"));
  EXPECT_THAT(log_.messages(),
              ElementsAre("event=owner state=NOT_BOUND reason=OWNER_BINDING_REQUIRED"));
}

TEST_F(OwnerRoleTest, AFailedQuestionIsAskedAgainAfterAMinuteAVerdictAfterThePeriod) {
  engaged_ = true;
  // nullopt as the status stands for no answer at all.
  registry_.setRead({std::nullopt, ""});
  ownerRole* r = start(makeRole());
  ASSERT_TRUE(eventually([&] { return changes_ == 1; }));
  EXPECT_EQ(r->view().Reason, "REGISTRY_UNAVAILABLE");
  ASSERT_TRUE(clock_.AwaitSleepers(1));
  // 59 s is short of the 60 s period, so no second read happens yet.
  clock_.Advance(59s);
  EXPECT_EQ(registry_.reads(), 1);
  clock_.Advance(1s);
  ASSERT_TRUE(eventually([&] { return changes_ == 2; }));
  registry_.setRead({200, boundBody()});
  ASSERT_TRUE(clock_.AwaitSleepers(1));
  // Still 60 s: the previous verdict was UNKNOWN, so the short period applies once more.
  clock_.Advance(60s);
  ASSERT_TRUE(eventually([&] { return changes_ == 3; }));
  EXPECT_EQ(r->view().State, "BOUND");
  // Bound: the full period, counted anew after a wake.
  ASSERT_TRUE(clock_.AwaitSleepers(1));
  // 200 s into the 300 s period, the poke forces a refresh and the period starts anew from it.
  clock_.Advance(200s);
  r->poke();
  ASSERT_TRUE(eventually([&] { return changes_ == 4; }));
  ASSERT_TRUE(clock_.AwaitSleepers(1));
  clock_.Advance(299s);
  // Four reads: at start, after each of the two minutes, and on the poke; 299 s after the poke is
  // still short of the period.
  EXPECT_EQ(registry_.reads(), 4);
  clock_.Advance(1s);
  ASSERT_TRUE(eventually([&] { return changes_ == 5; }));
  EXPECT_EQ(registry_.reads(), 5);
  EXPECT_THAT(events(),
              ElementsAre("owner: The binding registry could not be read (REGISTRY_UNAVAILABLE)",
                          "owner: The binding registry shows this node bound to its owner's Velmo "
                          "ID for probe.v1"));
}

// Every kind of registry answer, and what the owner block keeps of it.
TEST_F(OwnerRoleTest, RegistryAnswersAndFaults) {
  engaged_ = true;
  // A bound record of this node with one field changed by change.
  auto body = [&](auto change) {
    canonicalnode::PublicNode pn = nodebind::boundNode(node_);
    change(pn);
    return nodebind::nodeBody(pn);
  };
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    std::string state, reason, ownership, nodeStatus, message;
  };
  const std::string unread = "The binding registry could not be read (REGISTRY_UNAVAILABLE)";
  const std::string notBound =
      "The binding registry shows this node not bound to a Velmo ID: its owner binds it to "
      "contribute";
  // Only a 404 carrying NOT_FOUND gives NOT_BOUND; an empty or oversized 404, another node's
  // record, a malformed body, a redirect or a 503 all leave UNKNOWN with REGISTRY_UNAVAILABLE, and
  // a bound record fails on status or capability state as NOT_READY.
  const Case cases[] = {
      {"no answer", {std::nullopt, ""}, "UNKNOWN", "REGISTRY_UNAVAILABLE", "", "", unread},
      {"503",
       {503, R"({"code":"UNAVAILABLE"})"},
       "UNKNOWN",
       "REGISTRY_UNAVAILABLE",
       "",
       "",
       unread},
      {"404 empty", {404, ""}, "UNKNOWN", "REGISTRY_UNAVAILABLE", "", "", unread},
      {"404 too large",
       {404, R"({"code":"NOT_FOUND","x":")" + std::string(5000, 'x') + "\"}"},
       "UNKNOWN",
       "REGISTRY_UNAVAILABLE",
       "",
       "",
       unread},
      {"another node",
       {200, nodebind::nodeBody(nodebind::boundNode("0x" + std::string(64, 'f')))},
       "UNKNOWN",
       "REGISTRY_UNAVAILABLE",
       "",
       "",
       unread},
      {"malformed", {200, "{\"node\":7}"}, "UNKNOWN", "REGISTRY_UNAVAILABLE", "", "", unread},
      {"redirect", {302, ""}, "UNKNOWN", "REGISTRY_UNAVAILABLE", "", "", unread},
      {"unknown node",
       {404, R"({"code":"NOT_FOUND"})"},
       "NOT_BOUND",
       "OWNER_BINDING_REQUIRED",
       "",
       "",
       notBound},
      {"bound",
       {200, boundBody()},
       "BOUND",
       "",
       "CANONICAL_BOUND",
       "active",
       "The binding registry shows this node bound to its owner's Velmo ID for probe.v1"},
      {"pending",
       {200, body([](auto& pn) { pn.Ownership = "PENDING"; })},
       "NOT_BOUND",
       "OWNER_BINDING_REQUIRED",
       "PENDING",
       "active",
       notBound},
      {"suspended",
       {200, body([](auto& pn) { pn.Status = "suspended"; })},
       "NOT_READY",
       "NODE_NOT_ACTIVE",
       "CANONICAL_BOUND",
       "suspended",
       "The binding registry shows this node bound, but it cannot contribute (NODE_NOT_ACTIVE)"},
      {"revoked",
       {200, body([](auto& pn) { pn.Capabilities[0].State = "revoked"; })},
       "NOT_READY",
       "CAPABILITY_NOT_REQUESTED",
       "CANONICAL_BOUND",
       "active",
       "The binding registry shows this node bound, but it cannot contribute "
       "(CAPABILITY_NOT_REQUESTED)"},
      // Judged on the registry's words as answered; only what the block shows is cleaned.
      {"ownership with a control character",
       {200, body([](auto& pn) { pn.Ownership = std::string("CANONICAL_BOUND\0", 16); })},
       "NOT_BOUND",
       "OWNER_BINDING_REQUIRED",
       "CANONICAL_BOUND",
       "active",
       notBound},
      {"status with a line break",
       {200, body([](auto& pn) { pn.Status = "active\n"; })},
       "NOT_READY",
       "NODE_NOT_ACTIVE",
       "CANONICAL_BOUND",
       "active",
       "The binding registry shows this node bound, but it cannot contribute (NODE_NOT_ACTIVE)"},
      {"capability state with a control character",
       {200, body([](auto& pn) { pn.Capabilities[0].State = "requested\x01"; })},
       "NOT_READY",
       "CAPABILITY_NOT_REQUESTED",
       "CANONICAL_BOUND",
       "active",
       "The binding registry shows this node bound, but it cannot contribute "
       "(CAPABILITY_NOT_REQUESTED)"},
  };
  // Each case gets a fresh role and one refresh; CheckedAt is kNow even when the question failed,
  // and exactly one event is added.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The event hook appends under the same mutex, so clearing takes it too.
      std::lock_guard g(mu_);
      events_.clear();
    }
    registry_.setRead(c.answer);
    std::unique_ptr<ownerRole> r = makeRole();
    r->refresh(ctx_);
    const OwnerView v = r->view();
    EXPECT_EQ(v.State, c.state);
    EXPECT_EQ(v.Reason, c.reason);
    EXPECT_EQ(v.Ownership, c.ownership);
    EXPECT_EQ(v.NodeStatus, c.nodeStatus);
    EXPECT_EQ(v.CheckedAt, kNow);
    EXPECT_THAT(events(), ElementsAre("owner: " + c.message));
  }
}

// An UNKNOWN verdict does not replace the ownership and status the registry showed last, but
// CheckedAt still moves to the failed ask.
TEST_F(OwnerRoleTest, AFailedQuestionKeepsWhatTheRegistryShowedLast) {
  engaged_ = true;
  std::unique_ptr<ownerRole> r = makeRole();
  registry_.setRead({200, boundBody()});
  r->refresh(ctx_);
  registry_.setRead({503, ""});
  // Advancing 5 s shows CheckedAt is the time of the second, failed question.
  clock_.Advance(5s);
  r->refresh(ctx_);
  const OwnerView v = r->view();
  EXPECT_EQ(v.State, "UNKNOWN");
  EXPECT_EQ(v.Ownership, "CANONICAL_BOUND");
  EXPECT_EQ(v.NodeStatus, "active");
  EXPECT_EQ(v.CheckedAt, kNow + 5);
  EXPECT_THAT(log_.messages(),
              ElementsAre("event=owner state=BOUND reason=",
                          "event=owner state=UNKNOWN reason=REGISTRY_UNAVAILABLE"));
}

TEST_F(OwnerRoleTest, RegistryTextReachesTheBlockCleanAndBounded) {
  engaged_ = true;
  canonicalnode::PublicNode pn = nodebind::boundNode(node_);
  // A newline, an escape sequence and 500 letters; since this is not CANONICAL_BOUND the verdict
  // is NOT_BOUND.
  pn.Ownership = "BOUND\n\x1b[2J" + std::string(500, 'A');
  pn.Status = "act\tive";
  registry_.setRead({200, nodebind::nodeBody(pn)});
  std::unique_ptr<ownerRole> r = makeRole();
  r->refresh(ctx_);
  const OwnerView v = r->view();
  EXPECT_EQ(v.State, "NOT_BOUND");
  // Control characters are dropped, so the prefix reads BOUND[2J followed by the letters, and the
  // whole value stays within 203 bytes.
  EXPECT_LE(v.Ownership.size(), 203u);
  EXPECT_EQ(v.Ownership.substr(0, 9), "BOUND[2JA");
  // The tab is dropped from the shown status.
  EXPECT_EQ(v.NodeStatus, "active");
  // The log line carries only state and reason, none of the registry's text.
  EXPECT_THAT(log_.messages(),
              ElementsAre("event=owner state=NOT_BOUND reason=OWNER_BINDING_REQUIRED"));
}

// --- inspect ------------------------------------------------------------------------------

TEST_F(OwnerRoleTest, InspectChecksTheRequestAndShowsItsCode) {
  // A fresh role inspects the test statement's line; the preview must match want field by field.
  std::unique_ptr<ownerRole> r = makeRole();
  r->inspect({"i-1", "", "", "", line()});
  const canonicalnode::NodeBinding s = statement();
  BindPreviewView want;
  want.ID = "i-1";
  want.State = "ready";
  want.Binding = s.Binding;
  want.Node = node_;
  want.Platform = std::string(buildinfo::kPlatform);
  want.Capabilities = {"probe.v1"};
  want.Env = "development";
  want.IssuedAt = s.IssuedAt;
  want.ExpiresAt = s.ExpiresAt;
  // The code the user compares with the one on the binding page.
  want.Code = nodebind::CheckCode(s);
  want.VelmoID = nodebind::kTestVelmoID;
  want.At = kNow;
  const OwnerView v = r->view();
  ASSERT_TRUE(v.Preview.has_value());
  EXPECT_EQ(*v.Preview, want);
  // Inspect leaves the owner state and action untouched.
  EXPECT_EQ(v.State, "UNKNOWN");
  EXPECT_FALSE(v.Action.has_value());
  EXPECT_THAT(events(), ElementsAre("owner: Binding request " + s.Binding +
                                    " checked; waiting for your confirmation (owner check code " +
                                    want.Code + ")"));
  // The preview asks for one rewrite and nothing reaches the registry.
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(registry_.reads() + registry_.completes(), 0);
}

TEST_F(OwnerRoleTest, InspectRefusals) {
  // The test statement with one change, turned back into a request line.
  auto changed = [&](auto change) {
    canonicalnode::NodeBinding s = statement();
    change(s);
    return requestLine(s);
  };
  const std::string other = "0x" + std::string(64, 'c');
  struct Case {
    const char* name;
    std::string line;
    std::string error;  // empty: ready
  };
  // Lines built from a changed statement or a changed Velmo ID; an empty error means the request
  // must be ready.
  const Case cases[] = {
      {"not a line", "%%%", "the statement is neither JSON nor base64url JSON"},
      {"unsorted capabilities", changed([](auto& s) {
         // Out of order: p2p sorts before probe.v1.
         s.Capabilities = {"probe.v1", "p2p"};
       }),
       "canonicalnode: set is not in canonical order (sorted, no duplicates)"},
      {"another node", changed([&](auto& s) { s.Node = other; }),
       "the statement names node " + other + "; this node is " + node_},
      {"another registry", changed([](auto& s) { s.Audience = "https://other.example"; }),
       "the statement is for registry \"https://other.example\"; this node binds only at "
       "https://registry.velmo.example"},
      {"another env", changed([](auto& s) { s.Env = "staging"; }),
       "the binding request is for the staging network; this node is on development: request "
       "one on this network's binding page"},
      {"expired", changed([](auto& s) {
         // Expiring at the current second already counts as expired.
         s.ExpiresAt = kNow;
         s.IssuedAt = kNow - 600;
       }),
       "the binding request has expired: request a new line on the binding page"},
      {"121 s ahead", changed([](auto& s) {
         // One second past kBindClockAllowance, which is 120 s, so the request is not yet valid.
         s.IssuedAt = kNow + 121;
         s.ExpiresAt = s.IssuedAt + 600;
       }),
       "the binding request is not valid yet: check this computer's date and time"},
      {"120 s ahead", changed([](auto& s) {
         // Exactly at the allowance: still accepted.
         s.IssuedAt = kNow + 120;
         s.ExpiresAt = s.IssuedAt + 600;
       }),
       ""},
      {"no owner", requestLine(statement(), ""),
       "the binding request does not name its owner's Velmo ID: request a new binding request "
       "on the binding page"},
      {"another owner", requestLine(statement(), nodebind::kOtherVelmoID),
       "the binding request is not for the Velmo ID it names: it was altered \u2014 request a new "
       "binding request on the binding page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard g(mu_);
      events_.clear();
    }
    std::unique_ptr<ownerRole> r = makeRole();
    r->inspect({"i1", "", "", "", c.line});
    const std::optional<BindPreviewView> p = r->view().Preview;
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->ID, "i1");
    EXPECT_EQ(p->At, kNow);
    // A ready case checks nothing beyond its state.
    if (c.error.empty()) {
      EXPECT_EQ(p->State, "ready");
      continue;
    }
    EXPECT_EQ(p->State, "refused");
    EXPECT_EQ(p->Error, c.error);
    // A refused preview carries no check code.
    EXPECT_EQ(p->Code, "");
    EXPECT_THAT(events(),
                ElementsAre("owner: A binding request was refused before signing: " + c.error));
  }
}

}  // namespace
}  // namespace desktopnode
