/*
 * Tests the membership exchange, entry and set verification, adoption and state saving of Prober
 * against a ProberHarness. The harness serves scripted control-plane answers and records requests,
 * log lines and the state file. ProberPeer reads and drives private members such as the floor, the
 * flags and keepEntry. Most tests start from a fresh harness, so each begins with intent "none",
 * no entry and a floor of 0. One test swaps in a FaultFileSystem to make state writes fail on
 * purpose. Several tests follow the order act requires: the intent's save, then the request, then
 * the entry's save.
 */
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "node/base/fault_file_system.h"
#include "node/dpwire/probe_testutil.h"
#include "node/probenode/prober.h"
#include "node/probenode/prober_testutil.h"

namespace probenode {
namespace {

// The harness's default entry carries generation 5, as the admission check expects.
TEST(ActTest, JoinSavesTheIntentThenKeepsTheAnsweredEntry) {
  ProberHarness h;
  auto p = h.make();
  h.ServeMembership([&](const std::string&) { return h.entry("ADMITTED"); });
  JoinResult r = p->act(h.ctx(), "joined", "join");
  ASSERT_FALSE(r.err) << r.err.text();
  ASSERT_TRUE(r.status);
  EXPECT_EQ(r.status->State, "JOINED");
  EXPECT_EQ(r.status->Reason, "NO_ASSIGNMENT_THIS_ROUND");
  ASSERT_TRUE(r.status->Admission);
  EXPECT_EQ(r.status->Admission->Generation, 5);
  EXPECT_EQ(h.Actions(), std::vector<std::string>{"join"});
  EXPECT_TRUE(h.log().Has("event=membership action=join state=ADMITTED"));

  // The request carries this node's signed membership.
  dpwire::SignedProbeMembership m;
  // DecodeStrictJSON returns an error on failure, so ASSERT_FALSE means the body decoded.
  ASSERT_FALSE(dpwire::DecodeStrictJSON(h.Requests("POST membership")[0].body, &m));
  EXPECT_EQ(m.V, "relay-probe-membership-v2");
  EXPECT_EQ(m.Node, h.node());
  EXPECT_EQ(m.Software, "velmo-desktop-node-1.0.0");
  EXPECT_EQ(m.TS, h.now());
  EXPECT_EQ(h.Requests("POST membership")[0].content_type, "application/json");

  // Reading the file back shows that both the intent and the kept entry were written, not only
  // held in memory.
  base::Result<localState> saved = readState(h.statePath(), h.node());
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->Intent, "joined");
  EXPECT_EQ(saved->IntentAt, h.now());
  ASSERT_TRUE(saved->Entry);
  EXPECT_EQ(saved->Entry->State, "ADMITTED");
}

// A 409 whose error text begins with OWNER_BINDING_REQUIRED is an owner refusal. act still returns
// a status, now REQUIRES_ACTION, and keeps the saved intent.
TEST(ActTest, OwnerRefusalKeepsTheIntentAndAsksForTheBinding) {
  ProberHarness h;
  auto p = h.make();
  h.SetJSON("POST membership", 409,
            R"({"code":"DP_NODE_NOT_ADMITTED","error":"OWNER_BINDING_REQUIRED: bind this node"})");
  JoinResult r = p->act(h.ctx(), "joined", "join");
  ASSERT_TRUE(r.err);
  ASSERT_TRUE(asWireError(r.err));
  ASSERT_TRUE(r.status);
  EXPECT_EQ(r.status->State, "REQUIRES_ACTION");
  EXPECT_EQ(r.status->Reason, "OWNER_BINDING_REQUIRED");
  EXPECT_EQ(r.status->Intent, "joined");
  EXPECT_TRUE(
      h.log().Has("event=membership action=join error=\"control plane refused (409 "
                  "DP_NODE_NOT_ADMITTED)\""));

  // Another refusal clears the flag; an unreachable control plane leaves it alone.
  h.SetJSON("POST membership", 503, R"({"code":"DP_BUSY"})");
  (void)p->act(h.ctx(), "joined", "join");
  // The 503 DP_BUSY refusal is not an owner refusal, so membership clears the flag.
  EXPECT_FALSE(ProberPeer::ownerRequired(*p));
  h.SetJSON("POST membership", 409,
            R"({"code":"DP_NODE_NOT_ADMITTED","error":"OWNER_BINDING_REQUIRED"})");
  (void)p->act(h.ctx(), "joined", "join");
  // A transport failure is not a wire refusal, so the flag set by the 409 just before stays set.
  h.Set("POST membership", [](const httpclient::Request&) -> base::Result<httpclient::Response> {
    return base::Error::WithCause("refused", httpclient::ErrNoAnswer());
  });
  (void)p->act(h.ctx(), "joined", "join");
  EXPECT_TRUE(ProberPeer::ownerRequired(*p));
}

// The intent's save fails before any request, so no POST is sent. Memory is put back to "none"
// with time 0, and the prober is not engaged.
TEST(ActTest, FailedSaveLeavesTheIntentInMemoryAsItWas) {
  ProberHarness h;
  auto p = h.make();
  h.ServeMembership([&](const std::string&) { return h.entry("ADMITTED"); });
  h.BreakStateFolder();
  JoinResult r = p->act(h.ctx(), "joined", "join");
  EXPECT_TRUE(r.err);
  EXPECT_FALSE(r.status);
  EXPECT_TRUE(h.Requests("POST membership").empty());
  localState st = ProberPeer::state(*p);
  EXPECT_EQ(st.Intent, "none");
  EXPECT_EQ(st.IntentAt, 0);
  EXPECT_FALSE(p->Engaged());
}

// Each turn of the state file's writes is told once, whichever write made it: the first
// failure of a run of them, then the first success after it. A disk that comes and goes
// between two looks is told as its net turn, so the news never piles up.
TEST(StateSaveNewsTest, EachTurnIsToldOnce) {
  ProberHarness h;
  base::FaultFileSystem faults;
  Config c = h.config();
  c.FS = &faults;
  base::Result<std::unique_ptr<Prober>> made = New(c);
  ASSERT_TRUE(made.ok()) << made.error().text();
  Prober& p = **made;
  h.ServeMembership([&](const std::string&) { return h.entry("ADMITTED"); });
  const base::Error full = base::PathError("write", h.statePath(), ENOSPC);
  // One join makes up to two saves: the intent's, then the entry's once the answer arrives.
  auto join = [&] { (void)p.act(h.ctx(), "joined", "join"); };  // the intent, then the entry
  auto failed = [](const std::vector<StateSaveNews>& news) {
    std::vector<bool> out;
    for (const StateSaveNews& n : news) out.push_back(n.failed);
    return out;
  };

  join();
  EXPECT_TRUE(p.TakeStateSaveNews().empty()) << "saves that work are no news";

  // Failing every append across both joins gives one failure item, not four.
  faults.FailNext(base::FaultFileSystem::Op::kAppend, full, 100);
  join();
  join();
  std::vector<StateSaveNews> news = p.TakeStateSaveNews();
  ASSERT_EQ(failed(news), std::vector<bool>{true});
  EXPECT_EQ(news[0].err.text(), "write " + h.statePath() + ": no space left on device");
  join();
  EXPECT_TRUE(p.TakeStateSaveNews().empty()) << "a run of failures is told once";

  // The count of 0 here lets the writes succeed again. Two successful joins yield one success
  // item.
  faults.FailNext(base::FaultFileSystem::Op::kAppend, full, 0);
  join();
  join();
  EXPECT_EQ(failed(p.TakeStateSaveNews()), std::vector<bool>{false});

  // Each turn fails the intent's write once, and the next join succeeds. Three fail-then-recover
  // turns collapse into one failure and one success.
  for (int turn = 0; turn < 3; ++turn) {
    faults.FailNext(base::FaultFileSystem::Op::kAppend, full, 1);
    join();  // the intent's write fails, and the entry is not asked for
    join();
  }
  EXPECT_EQ(failed(p.TakeStateSaveNews()), (std::vector<bool>{true, false}));
  faults.FailNext(base::FaultFileSystem::Op::kAppend, full, 1);
  join();
  EXPECT_EQ(failed(p.TakeStateSaveNews()), std::vector<bool>{true});
}

// The folder breaks only while the answer is being served. The intent's save succeeds, but the
// entry's save fails, so act returns no status.
TEST(ActTest, FailedEntrySaveReturnsNoStatus) {
  ProberHarness h;
  auto p = h.make();
  h.Set("POST membership", [&](const httpclient::Request&) {
    h.BreakStateFolder();
    return answer(200, h.proberAnswer(h.entry("ADMITTED")));
  });
  JoinResult r = p->act(h.ctx(), "joined", "join");
  EXPECT_TRUE(r.err);
  EXPECT_FALSE(r.status);
}

// An unknown action makes signing fail, so no POST is sent. The status is still returned, with
// IDENTITY_UNAVAILABLE as its network error.
TEST(ActTest, UnsignableRequestReportsIdentityUnavailable) {
  ProberHarness h;
  auto p = h.make();
  // A request that fails its own checks cannot be signed, as with a broken key.
  JoinResult r = p->act(h.ctx(), "joined", "bogus-action");
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.status->Network.Error, "IDENTITY_UNAVAILABLE");
  EXPECT_TRUE(h.Requests("POST membership").empty());
}

// The cases probe the 120 s tolerance from both sides, along with a wrong node, a wrong
// environment and an unknown signing key.
TEST(VerifyEntryTest, RefusesWhatDoesNotVerify) {
  struct Case {
    const char* name;
    std::function<void(ProberHarness&, dpwire::Prober&)> edit;
    const char* why;  // nullptr: verifies
    bool resign = true;
  };
  const Case cases[] = {
      {"valid", [](ProberHarness&, dpwire::Prober&) {}, nullptr},
      {"issued 120 s ahead",
       [](ProberHarness& h, dpwire::Prober& e) {
         // Issued exactly 120 s ahead means now equals IssuedAt - 120, which is not below the
         // limit, so the entry verifies.
         e.IssuedAt = h.now() + 120;
         e.ExpiresAt = e.IssuedAt + 300;
       },
       nullptr},
      {"issued 121 s ahead",
       [](ProberHarness& h, dpwire::Prober& e) {
         e.IssuedAt = h.now() + 121;
         e.ExpiresAt = e.IssuedAt + 300;
       },
       "prober entry is not current"},
      {"expired 120 s ago",
       [](ProberHarness& h, dpwire::Prober& e) {
         // Expired exactly 120 s ago means now equals ExpiresAt + 120, which is rejected.
         e.ExpiresAt = h.now() - 120;
         e.IssuedAt = e.ExpiresAt - 300;
       },
       "prober entry is not current"},
      {"expired 119 s ago",
       [](ProberHarness& h, dpwire::Prober& e) {
         e.ExpiresAt = h.now() - 119;
         e.IssuedAt = e.ExpiresAt - 300;
       },
       nullptr},
      {"other node", [](ProberHarness&, dpwire::Prober& e) { e.Node = dpwire::hexID('7'); },
       "prober entry names another environment or node"},
      {"other env", [](ProberHarness&, dpwire::Prober& e) { e.Env = "production"; },
       "prober entry names another environment or node"},
      {"unknown key", [](ProberHarness&, dpwire::Prober& e) { e.KeyID = "cp-other"; },
       "prober entry signature"},
  };
  for (const Case& c : cases) {
    // A new harness per case keeps the floor at 0, so an earlier case cannot cause a floor
    // refusal.
    ProberHarness h;
    auto p = h.make();
    dpwire::Prober e = h.entry("ADMITTED");
    c.edit(h, e);
    h.ServeEntry(e);
    JoinResult r = p->GetJoinStatus(h.ctx());
    ASSERT_TRUE(r.status) << c.name;
    if (c.why == nullptr) {
      EXPECT_NE(r.status->State, "ERROR") << c.name;
      EXPECT_TRUE(r.status->Admission) << c.name;
    } else {
      EXPECT_EQ(r.status->State, "ERROR") << c.name;
      EXPECT_EQ(r.status->Reason, "ANSWER_UNVERIFIED") << c.name;
      // An unverified entry shows up both as the state's reason and as the network error, and no
      // admission is kept.
      EXPECT_EQ(r.status->Network.Error, "ANSWER_UNVERIFIED") << c.name;
      EXPECT_FALSE(r.status->Admission) << c.name;
    }
  }
}

TEST(VerifyEntryTest, BadSignatureAndMissingEntry) {
  ProberHarness h;
  auto p = h.make();
  dpwire::ProberEnvelope forged = h.envelope(h.entry("ADMITTED"));
  // Changing the generation after signing breaks the signature. It would also sit above the floor,
  // so only the signature check refuses it.
  forged.Generation = 6;  // after signing
  ProberAnswer a;
  a.Prober = forged;
  h.SetJSON("GET status", 200, dpwire::EncodeJSON(a));
  EXPECT_EQ(p->GetJoinStatus(h.ctx()).status->State, "ERROR");
  h.SetJSON("GET status", 200, R"({"prober":null})");
  // An answer without a prober fails with "no entry", which is also unverified.
  EXPECT_EQ(p->GetJoinStatus(h.ctx()).status->State, "ERROR");
  h.ServeEntry(h.entry("ADMITTED"));
  // With intent "none", a valid ADMITTED entry gives NOT_JOINED with LEAVE_NOT_CONFIRMED.
  EXPECT_EQ(p->GetJoinStatus(h.ctx()).status->State, "NOT_JOINED");
  EXPECT_EQ(p->GetJoinStatus(h.ctx()).status->Reason, "LEAVE_NOT_CONFIRMED");
}

TEST(FloorTest, OneGenerationFloorForEntriesAndSets) {
  ProberHarness h;
  auto p = h.make();
  dpwire::ProberSet set = dpwire::sampleProberSet();
  set.Generation = 7;
  set.IssuedAt = h.now();
  set.ExpiresAt = h.now() + 300;
  // No lines are listed, so Discover adopts nothing but still raises the floor to the set's
  // generation 7.
  set.Probers = {};
  h.SetJSON("GET probers", 200,
            dpwire::EncodeJSON(dpwire::signedEnvelope<dpwire::ProberSetEnvelope>(
                set, dpwire::kProberSetEnvelopeName, *h.cp().ed)));
  DiscoverResult d = p->Discover(h.ctx());
  ASSERT_FALSE(d.err) << d.err.text();
  EXPECT_FALSE(d.adopted);
  EXPECT_EQ(ProberPeer::floor(*p), 7);

  h.ServeEntry(h.entry("ADMITTED", 5));
  // The entry's generation 5 is below the floor of 7 that the set raised, so it is refused.
  // Generation 7 equals the floor and passes.
  JoinResult r = p->GetJoinStatus(h.ctx());
  EXPECT_EQ(r.status->State, "ERROR");
  EXPECT_FALSE(r.status->Admission);
  h.ServeEntry(h.entry("ADMITTED", 7));
  r = p->GetJoinStatus(h.ctx());
  ASSERT_TRUE(r.status->Admission);
  EXPECT_EQ(r.status->Admission->Generation, 7);
}

TEST(DiscoverTest, AdoptsOnlyALiveAdmission) {
  struct Case {
    const char* name;
    const char* intent;         // saved before
    std::int64_t until_offset;  // admitted_until - now of this node's line; 0: not listed
    bool adopted;
    bool asked;
  };
  const Case cases[] = {
      {"joined makes no request", "joined", 100, false, false},
      {"left makes no request", "left", 100, false, false},
      {"not listed", "none", 0, false, true},
      {"admitted until now", "none", -1, false, true},
      {"admitted ahead", "none", 100, true, true},
  };
  for (const Case& c : cases) {
    ProberHarness h;
    // Writing a non-"none" intent before make() lets the prober load it, so Discover returns
    // before asking for the set.
    if (std::string(c.intent) != "none") {
      localState st = freshState(h.node());
      st.Intent = c.intent;
      ASSERT_FALSE(writeState(h.statePath(), st));
    }
    auto p = h.make();
    dpwire::ProberSet set = dpwire::sampleProberSet();
    set.IssuedAt = h.now();
    set.ExpiresAt = h.now() + 300;
    set.Probers = {{dpwire::hexID('0'), h.now() + 1000}};
    if (c.until_offset != 0) {
      set.Probers.push_back({h.node(), h.now() + (c.until_offset < 0 ? 0 : c.until_offset)});
    }
    std::sort(set.Probers.begin(), set.Probers.end(),
              [](const auto& a, const auto& b) { return a.Node < b.Node; });
    h.SetJSON("GET probers", 200,
              dpwire::EncodeJSON(dpwire::signedEnvelope<dpwire::ProberSetEnvelope>(
                  set, dpwire::kProberSetEnvelopeName, *h.cp().ed)));
    // The served entry lets the follow-up GetJoinStatus after adoption find an admission, which
    // gives JOINED.
    h.ServeEntry(h.entry("ADMITTED", 10));
    DiscoverResult d = p->Discover(h.ctx());
    EXPECT_FALSE(d.err) << c.name << ": " << d.err.text();
    EXPECT_EQ(d.adopted, c.adopted) << c.name;
    EXPECT_EQ(h.Requests("GET probers").size(), c.asked ? 1u : 0u) << c.name;
    ASSERT_TRUE(d.status) << c.name;
    if (c.adopted) {
      EXPECT_EQ(d.status->Intent, "joined") << c.name;
      EXPECT_EQ(d.status->State, "JOINED") << c.name;
      EXPECT_TRUE(h.log().Has("event=membership action=adopt state=ADMITTED")) << c.name;
      EXPECT_EQ(ProberPeer::state(*p).IntentAt, h.now()) << c.name;
    } else {
      EXPECT_EQ(d.status->Intent, c.intent) << c.name;
    }
  }
}

TEST(DiscoverTest, FailedSavePutsTheIntentBack) {
  ProberHarness h;
  auto p = h.make();
  dpwire::ProberSet set = dpwire::sampleProberSet();
  set.IssuedAt = h.now();
  set.ExpiresAt = h.now() + 300;
  set.Probers = {{h.node(), h.now() + 1000}};
  h.SetJSON("GET probers", 200,
            dpwire::EncodeJSON(dpwire::signedEnvelope<dpwire::ProberSetEnvelope>(
                set, dpwire::kProberSetEnvelopeName, *h.cp().ed)));
  h.BreakStateFolder();
  DiscoverResult d = p->Discover(h.ctx());
  // Adoption's failed write comes back wrapped by stateError. The intent returns to "none" with
  // time 0, and no status is given.
  EXPECT_TRUE(isStateError(d.err)) << d.err.text();
  EXPECT_TRUE(d.err.text().starts_with("probenode: state file: ")) << d.err.text();
  EXPECT_FALSE(d.status);
  EXPECT_FALSE(d.adopted);
  EXPECT_EQ(ProberPeer::state(*p).Intent, "none");
  EXPECT_EQ(ProberPeer::state(*p).IntentAt, 0);
}

TEST(GetJoinStatusTest, NotFoundClearsTheEntryAndTheFlags) {
  ProberHarness h;
  auto p = h.make();
  h.ServeEntry(h.entry("ADMITTED"));
  (void)p->GetJoinStatus(h.ctx());
  // A 404 with an empty body sets the not-served flag, which gives INELIGIBLE. A 200 with "{}"
  // carries no prober, which makes the entry unverified.
  h.SetJSON("GET status", 404, "");
  EXPECT_EQ(p->GetJoinStatus(h.ctx()).status->State, "INELIGIBLE");
  h.SetJSON("GET status", 200, "{}");
  EXPECT_EQ(p->GetJoinStatus(h.ctx()).status->State, "ERROR");
  ASSERT_TRUE(ProberPeer::notServed(*p) && ProberPeer::unverified(*p));

  // A not-found refusal then clears both flags, the network error and the held entry. The cleared
  // entry is written to the state file too.
  h.ServeNotFound();
  JoinResult r = p->GetJoinStatus(h.ctx());
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.status->Network.Error, "");
  EXPECT_FALSE(ProberPeer::notServed(*p) || ProberPeer::unverified(*p));
  EXPECT_FALSE(r.status->Admission);
  EXPECT_EQ(r.status->State, "NOT_JOINED");
  EXPECT_EQ(r.status->Reason, "");
  base::Result<localState> saved = readState(h.statePath(), h.node());
  ASSERT_TRUE(saved.ok());
  EXPECT_FALSE(saved->Entry);
}

TEST(KeepEntryTest, NeverGoesBackAGeneration) {
  ProberHarness h;
  auto p = h.make();
  // Generation 9 is kept, and generation 8 is ignored without error. Another generation 9 then
  // replaces it, because only a strictly lower generation is refused.
  ASSERT_FALSE(ProberPeer::keepEntry(*p, h.envelope(h.entry("PAUSED", 9))));
  ASSERT_FALSE(ProberPeer::keepEntry(*p, h.envelope(h.entry("ADMITTED", 8))));
  EXPECT_EQ(ProberPeer::state(*p).Entry->State, "PAUSED");
  ASSERT_FALSE(ProberPeer::keepEntry(*p, h.envelope(h.entry("ADMITTED", 9))));
  EXPECT_EQ(ProberPeer::state(*p).Entry->State, "ADMITTED");

  // After a restart the floor is 0, so an older entry verifies but is not kept over the
  // newer one from the file.
  auto again = h.make();
  // The restarted prober loads generation 9 from the file with a floor of 0. Generation 3 passes
  // verification but is not kept over the held 9.
  h.ServeEntry(h.entry("LEFT", 3));
  JoinResult r = again->GetJoinStatus(h.ctx());
  ASSERT_TRUE(r.status->Admission);
  EXPECT_EQ(r.status->Admission->Generation, 9);
}

}  // namespace
}  // namespace probenode
