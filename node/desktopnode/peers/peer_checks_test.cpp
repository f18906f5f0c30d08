/*
 * Tests the per-relay checks against FakePeers, a scripted relay that answers as a correct relay
 * unless a PeerScript says otherwise. Each table case changes one thing in that script and expects
 * the word the check returns. Descriptor and ready words come from checkDescriptor and checkReady
 * directly. Accounting, clock and hello results come through verifyPeer, which can also carry
 * values over from an earlier PeerState. Other tests check fullyVerified and peerSummary on
 * hand-built Peer records, and check the refusal probe's codes and the hello body it sends.
 */
#include "node/desktopnode/peers/peer_checks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "node/base/context.h"
#include "node/base/fake_clock.h"
#include "node/desktopnode/follow/get_json.h"
#include "node/desktopnode/peers/peer_testutil.h"
#include "node/desktopnode/peers/peer_verify.h"

namespace desktopnode {
namespace {

constexpr std::int64_t kT0 = 1'767'225'600;

class PeerChecksTest : public ::testing::Test {
 protected:
  // The fake clock starts at kT0 and the fake relays read the same clock, so summary ages and
  // CheckedAt are measured against it.
  PeerChecksTest() : clock_(base::WallTime::FromUnix(kT0)), peers_(clock_) {
    node_ = peers_.Add(1);
  }

  // Runs the whole per-node check. A non-null previous lets values from an earlier result carry
  // over (see AccountingTimesCarryOverAFailedCheck).
  PeerState verify(const PeerState* previous = nullptr) {
    return verifyPeer(ctx_, peers_, kPeerEnv, previous, clock_, node_);
  }

  base::FakeClock clock_;
  FakePeers peers_;
  base::Context ctx_ = base::Context::Background(clock_);
  dpwire::DirNode node_;
};

struct Case {
  const char* name;
  PeerScript script;
  const char* word;
};

// Builds a default PeerScript and applies edit to it, so each case states only how it differs from
// a correct relay.
template <class F>
PeerScript with(F edit) {
  PeerScript s;
  edit(s);
  return s;
}

// A descriptor that verifies but disagrees with the directory gives mismatch. A wrong key, a wrong
// node, a malformed record or an undecodable body gives invalid. A 503, no answer or an answer
// over the byte limit gives unreachable.
TEST_F(PeerChecksTest, DescriptorWords) {
  const Case cases[] = {
      {"correct", PeerScript{}, "verified"},
      {"one profile more", with([](PeerScript& s) {
         s.descriptor = [](dpwire::Descriptor& d) { d.Profiles.push_back("relay-zeta.v1"); };
       }),
       "mismatch"},
      {"another endpoint", with([](PeerScript& s) {
         s.descriptor = [](dpwire::Descriptor& d) { d.Endpoint = "https://elsewhere.test"; };
       }),
       "mismatch"},
      {"another env", with([](PeerScript& s) {
         s.descriptor = [](dpwire::Descriptor& d) { d.Env = "production"; };
       }),
       "mismatch"},
      {"not the pinned digest", with([](PeerScript& s) {
         // A different Software value no longer matches the directory's digest. The signature
         // still holds, so this is a disagreement, not a bad signature.
         s.descriptor = [](dpwire::Descriptor& d) { d.Software = "relay-2.0"; };
       }),
       "mismatch"},
      {"another key", with([](PeerScript& s) { s.signer = dpwire::testEd25519Signer(0x77); }),
       "invalid"},
      {"names another node", with([](PeerScript& s) {
         // Naming another node is invalid, not mismatch: naming node is part of verifying, which
         // comes before agreement is compared.
         s.descriptor = [](dpwire::Descriptor& d) { d.Node = dpwire::hexID('e'); };
       }),
       "invalid"},
      {"malformed record", with([](PeerScript& s) {
         // A blank inside Software makes the record malformed, so it fails verification instead of
         // comparison.
         s.descriptor = [](dpwire::Descriptor& d) { d.Software = "has blank"; };
       }),
       "invalid"},
      {"undecodable", with([](PeerScript& s) { s.raw[kRouteDescriptor] = "<html>"; }), "invalid"},
      {"status 503", with([](PeerScript& s) { s.status[kRouteDescriptor] = 503; }), "unreachable"},
      {"no answer", with([](PeerScript& s) { s.no_answer.insert(kRouteDescriptor); }),
       "unreachable"},
      {"oversized",
       with([](PeerScript& s) { s.raw[kRouteDescriptor] = std::string(kMaxAnswerBytes + 1, ' '); }),
       "unreachable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peers_.Script(node_, c.script);
    EXPECT_EQ(checkDescriptor(ctx_, peers_, kPeerEnv, node_), c.word);
  }
}

// Only a 200 whose status is exactly "ready" is ready. Undecodable and oversized 200 answers give
// not_ready, because an answer with a status did come. No answer at all is the one route to
// unreachable.
TEST_F(PeerChecksTest, ReadyWords) {
  const Case cases[] = {
      {"ready", PeerScript{}, "ready"},
      {"503 not ready", with([](PeerScript& s) { s.ready = "not_ready"; }), "not_ready"},
      {"another status word",
       with([](PeerScript& s) { s.raw[kRouteReady] = R"({"status":"starting"})"; }), "not_ready"},
      {"letter case counts",
       with([](PeerScript& s) { s.raw[kRouteReady] = R"({"status":"Ready"})"; }), "not_ready"},
      {"undecodable 200", with([](PeerScript& s) { s.raw[kRouteReady] = "ready"; }), "not_ready"},
      {"oversized 200",
       with([](PeerScript& s) { s.raw[kRouteReady] = std::string(kMaxAnswerBytes + 1, ' '); }),
       "not_ready"},
      {"no answer", with([](PeerScript& s) { s.no_answer.insert(kRouteReady); }), "unreachable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peers_.Script(node_, c.script);
    EXPECT_EQ(checkReady(ctx_, peers_, node_.Endpoint), c.word);
  }
}

// Both age bounds are inclusive: 3720 s old is still fresh and 3721 is stale. 120 s ahead is fresh
// and 121 is stale. A negative accounting_age puts the issue time ahead of the clock.
TEST_F(PeerChecksTest, AccountingWords) {
  auto age = [](std::int64_t seconds) {
    return with([seconds](PeerScript& s) { s.accounting_age = seconds; });
  };
  const Case cases[] = {
      {"just issued", age(0), "fresh"},
      {"3720 s old", age(3720), "fresh"},
      {"3721 s old", age(3721), "stale"},
      {"120 s ahead", age(-120), "fresh"},
      {"121 s ahead", age(-121), "stale"},
      {"another key", with([](PeerScript& s) { s.signer = dpwire::testEd25519Signer(0x77); }),
       "invalid"},
      {"another env", with([](PeerScript& s) {
         s.accounting = [](dpwire::Accounting& a) { a.Env = "production"; };
       }),
       "invalid"},
      {"names another node", with([](PeerScript& s) {
         s.accounting = [](dpwire::Accounting& a) { a.Node = dpwire::hexID('e'); };
       }),
       "invalid"},
      {"malformed rows", with([](PeerScript& s) {
         s.accounting = [](dpwire::Accounting& a) {
           // One unparsable row is enough to make the whole summary fail verification.
           a.Rows = {"b:x.v1:-:today:chunks_served:1", "a"};
         };
       }),
       "invalid"},
      {"undecodable", with([](PeerScript& s) { s.raw[kRouteAccounting] = "[]"; }), "invalid"},
      {"status 500", with([](PeerScript& s) { s.status[kRouteAccounting] = 500; }), "unreachable"},
      {"no answer", with([](PeerScript& s) { s.no_answer.insert(kRouteAccounting); }),
       "unreachable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peers_.Script(node_, c.script);
    EXPECT_EQ(verify().Record.Accounting, c.word);
  }
}

// The last verified summary's times stay while a new one does not come through.
TEST_F(PeerChecksTest, AccountingTimesCarryOverAFailedCheck) {
  // The first check runs at kT0 against a summary 600 s old. It records AccountingAt = kT0 - 600
  // and AcctObservedAt = kT0.
  peers_.Script(node_, with([](PeerScript& s) { s.accounting_age = 600; }));
  const PeerState first = verify();
  EXPECT_EQ(first.Record.AccountingAt, kT0 - 600);
  EXPECT_EQ(first.AcctObservedAt, kT0);

  clock_.Advance(std::chrono::seconds(300));
  peers_.Script(node_, with([](PeerScript& s) { s.no_answer.insert(kRouteAccounting); }));
  // 300 s later the accounting route gives no answer. The word turns unreachable, but both times
  // are copied from first, while CheckedAt moves on to kT0 + 300.
  const PeerState second = verify(&first);
  EXPECT_EQ(second.Record.Accounting, "unreachable");
  EXPECT_EQ(second.Record.AccountingAt, kT0 - 600);
  EXPECT_EQ(second.AcctObservedAt, kT0);
  EXPECT_EQ(second.Record.CheckedAt, kT0 + 300);

  // With no previous state there is nothing to carry over, so both times are 0.
  const PeerState without = verify(nullptr);
  EXPECT_EQ(without.Record.AccountingAt, 0);
  EXPECT_EQ(without.AcctObservedAt, 0);

  peers_.Script(node_, PeerScript{});
  // The default script issues its summary at the fake clock's now, kT0 + 300. Asking for env
  // "production" fails the env check and gives the refused error.
  EXPECT_EQ(*checkAccounting(ctx_, peers_, kPeerEnv, node_), kT0 + 300);
  EXPECT_TRUE(isRefused(checkAccounting(ctx_, peers_, "production", node_).error()));
}

// The node serves two profiles, so one hello is sent per profile and each gets its own verified
// entry in Hello.
TEST_F(PeerChecksTest, WholeCheckOfAGoodRelay) {
  const dpwire::DirNode two = peers_.Add(2, {"relay-archive.v1", kPeerProfile});
  // Every request moves the clock's monotonic time: the duration is the whole check's.
  peers_.OnRequest(
      [this](const httpclient::Request&) { clock_.Advance(std::chrono::milliseconds(7)); });
  const PeerState s = verifyPeer(ctx_, peers_, kPeerEnv, nullptr, clock_, two);
  const Peer& p = s.Record;
  EXPECT_EQ(p.NodeID, two.Node);
  EXPECT_EQ(p.Class, kPeerClass);
  EXPECT_EQ(p.Endpoint, two.Endpoint);
  EXPECT_EQ(p.Profiles, two.Profiles);
  EXPECT_EQ(p.AdmittedUntil, two.AdmittedUntil);
  EXPECT_EQ(p.Descriptor, "verified");
  EXPECT_EQ(p.Hello, (std::map<std::string, std::string>{{"relay-archive.v1", "verified"},
                                                         {kPeerProfile, "verified"}}));
  EXPECT_EQ(p.Clock, "ok");
  EXPECT_EQ(p.Ready, "ready");
  EXPECT_EQ(p.Accounting, "fresh");
  // descriptor, two hellos, readiness, accounting: five requests of 7 ms.
  EXPECT_EQ(p.RTTMillis, 35);
  EXPECT_EQ(p.CheckedAt, clock_.Now().UnixSeconds());
  // Clock ok, ready, fresh accounting and every hello verified make this the fully verified case.
  EXPECT_TRUE(fullyVerified(p));
}

TEST_F(PeerChecksTest, HelloFailuresAndClock) {
  // A 121-second skew makes the clock skewed, yet the hello still verifies, so the clock is judged
  // apart from the hello.
  peers_.Script(node_, with([](PeerScript& s) { s.skew = 121; }));
  EXPECT_EQ(verify().Record.Clock, "skewed");
  EXPECT_EQ(verify().Record.Hello.at(kPeerProfile), "verified");

  const dpwire::DirNode two = peers_.Add(2, {"relay-archive.v1", kPeerProfile});
  peers_.Script(two, with([](PeerScript& s) {
                  // Replacing the client nonce in the relay's answer breaks its binding to the
                  // request, so both profiles fail with code binding and the clock word becomes
                  // unknown.
                  s.hello = [](dpwire::Hello& h) { h.ClientNonce = dpwire::hex16('0'); };
                }));
  const PeerState s = verifyPeer(ctx_, peers_, kPeerEnv, nullptr, clock_, two);
  EXPECT_EQ(s.Record.Clock, "unknown");
  EXPECT_EQ(s.Record.Hello,
            (std::map<std::string, std::string>{{"relay-archive.v1", "failed:binding"},
                                                {kPeerProfile, "failed:binding"}}));
  EXPECT_FALSE(fullyVerified(s.Record));
  // The summary holds the descriptor and ready words plus each failed hello by profile. Clock and
  // accounting are not part of it.
  EXPECT_EQ(peerSummary(s.Record),
            "descriptor verified, ready ready, hello relay-archive.v1 failed:binding, hello "
            "relay-store.v1 failed:binding");
}

// A skewed clock and stale accounting do not stop full verification, and the summary leaves both
// out.
TEST_F(PeerChecksTest, SummaryAndFullVerification) {
  Peer good;
  good.Descriptor = "verified";
  good.Ready = "ready";
  good.Hello = {{"a.v1", "verified"}, {"b.v1", "verified"}};
  good.Clock = "skewed";
  good.Accounting = "stale";
  EXPECT_TRUE(fullyVerified(good));
  EXPECT_EQ(peerSummary(good), "descriptor verified, ready ready");

  const struct {
    const char* name;
    std::function<void(Peer&)> edit;
    const char* summary;
  } cases[] = {
      {"no hello", [](Peer& p) { p.Hello.clear(); }, "descriptor verified, ready ready"},
      {"descriptor mismatch", [](Peer& p) { p.Descriptor = "mismatch"; },
       "descriptor mismatch, ready ready"},
      {"not ready", [](Peer& p) { p.Ready = "not_ready"; }, "descriptor verified, ready not_ready"},
      {"one hello failed", [](Peer& p) { p.Hello["b.v1"] = "failed:http"; },
       "descriptor verified, ready ready, hello b.v1 failed:http"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Peer p = good;
    c.edit(p);
    EXPECT_FALSE(fullyVerified(p));
    EXPECT_EQ(peerSummary(p), c.summary);
  }
}

// All three cases return ok: the default relay refuses with DP_PROFILE_NOT_SERVED, a relay serving
// any profile answers 200 and gives "", and a 500 gives its error body's code.
TEST_F(PeerChecksTest, RefusalCodes) {
  const struct {
    const char* name;
    PeerScript script;
    const char* code;
  } cases[] = {
      {"refuses", PeerScript{}, "DP_PROFILE_NOT_SERVED"},
      {"serves any profile", with([](PeerScript& s) { s.serve_any_profile = true; }), ""},
      {"another refusal", with([](PeerScript& s) { s.status[kRouteHello] = 500; }), "DP_INTERNAL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    peers_.Script(node_, c.script);
    base::Result<std::string> code = helloRefusal(ctx_, peers_, node_.Endpoint);
    ASSERT_TRUE(code.ok()) << code.error().text();
    EXPECT_EQ(*code, c.code);
  }
  // Compact, keys in this order, a fresh 16-byte nonce.
  EXPECT_TRUE(std::regex_match(
      peers_.LastHelloBody(),
      std::regex(
          R"(\{"client_nonce":"0x[0-9a-f]{32}","profiles":\["desktop-refusal-probe\.v1"\]\})")))
      << peers_.LastHelloBody();

  // Only a missing answer, not a refusal, makes helloRefusal return an error.
  peers_.Script(node_, with([](PeerScript& s) { s.no_answer.insert(kRouteHello); }));
  EXPECT_FALSE(helloRefusal(ctx_, peers_, node_.Endpoint).ok());
}

}  // namespace
}  // namespace desktopnode
