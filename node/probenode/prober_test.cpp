/*
 * Tests Prober's construction and request plumbing. ProberHarness supplies a fake HTTP client
 * whose answers are set per request name (such as "GET status"), a controllable clock and a
 * state-file path, and ProberPeer reaches private members. The tests cover New's config checks and
 * defaults, refusal of another node's state file, exchange's mapping of each answer to an error
 * kind and a net_ code, reachability, query encoding, observe's flags and the error helpers.
 */
#include "node/probenode/prober.h"

#include <gtest/gtest.h>

#include <string>

#include "node/dpwire/probe_testutil.h"
#include "node/httpclient/client.h"
#include "node/probenode/prober_testutil.h"

namespace probenode {
namespace {

// Any JSON object: the refusal tests only look at errors.
struct Anything {
  // Has no fields, so "{}" decodes into it, while "{\"x\":1}" fails strict decoding as an unknown
  // key, which the malformed-answer case uses.
  template <class V>
  void Fields(V&) {}
};

// Each case breaks one check of a valid harness config, and the cases follow New's order of
// checks.
TEST(NewTest, ChecksTheConfigurationInOrder) {
  ProberHarness h;
  struct Case {
    const char* name;
    std::function<void(Config&)> edit;
    const char* err;
  };
  // An ES256 signer whose derived NodeID fails the Ed25519 hex pattern.
  auto es256 = std::make_shared<dpwire::Es256Signer>();
  const Case cases[] = {
      {"no signer", [](Config& c) { c.Node = nullptr; },
       "probenode: the node's NodeID signer is required"},
      {"network not validated", [](Config& c) { c.Network.probeKeys.reset(); },
       "probenode: the network was not validated"},
      {"no state file", [](Config& c) { c.StateFile.clear(); }, "probenode: state file required"},
      {"software of 65", [](Config& c) { c.Software = std::string(65, 'a'); },
       "probenode: software must be a label"},
      {"software with a blank", [](Config& c) { c.Software = "velmo node"; },
       "probenode: software must be a label"},
      {"es256 key", [&](Config& c) { c.Node = es256; },
       "probenode: the NodeID key must be Ed25519"},
  };
  for (const Case& c : cases) {
    Config cfg = h.config();
    c.edit(cfg);
    auto p = New(cfg);
    ASSERT_FALSE(p.ok()) << c.name;
    EXPECT_EQ(p.error().text(), c.err) << c.name;
  }

  // Boundaries that must pass: a 64-character software label, and a zero Parallel and
  // ProbeTimeout, which take their defaults.
  Config ok = h.config();
  ok.Software = std::string(64, 'a');
  ok.Parallel = 0;
  ok.ProbeTimeout = base::Duration(0);
  EXPECT_TRUE(New(ok).ok());
}

TEST(NewTest, RefusesAnotherNodesStateAndWritesNothingAtStart) {
  ProberHarness h;
  auto p = h.make();
  ASSERT_NE(p, nullptr);
  std::string text;
  // ReadFile fails because New only reads the state; nothing is written until something changes.
  EXPECT_FALSE(testsupport::ReadFile(h.statePath(), &text));
  EXPECT_EQ(p->Current().first.Intent, "none");
  EXPECT_EQ(p->Current().first.State, "NOT_JOINED");

  // A state saved for a different NodeID; New must refuse to adopt it.
  localState other = freshState(dpwire::hexID('9'));
  ASSERT_FALSE(writeState(h.statePath(), other));
  auto refused = New(h.config());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "probenode: state: the state file belongs to another NodeID");
}

TEST(DoTest, MapsEveryAnswerToItsErrorAndCode) {
  enum Kind { kNone, kNotServed, kWire, kUnverified };
  struct Case {
    const char* name;
    int status;
    std::string body;
    Kind kind;
    const char* code;  // net.Error afterwards
    bool owner = false;
    const char* text = nullptr;  // error text, when checked
  };
  // One character longer than a token may be, so net.Error falls back to HTTP_500, while the error
  // text shows the code cut to 64 characters.
  const std::string longCode(65, 'C');
  const Case cases[] = {
      {"200", 200, "{}", kNone, ""},
      {"404 empty", 404, "", kNotServed, "PROBE_NOT_SERVED"},
      {"404 not JSON", 404, "<html>", kNotServed, "PROBE_NOT_SERVED"},
      {"403 without code", 403, R"({"error":"x"})", kNotServed, "PROBE_NOT_SERVED"},
      {"profile not served", 400, R"({"code":"DP_PROFILE_NOT_SERVED"})", kNotServed,
       "PROBE_NOT_SERVED"},
      {"404 not found", 404, R"({"code":"DP_NOT_FOUND","error":"none"})", kWire, "DP_NOT_FOUND",
       false, "control plane refused (404 DP_NOT_FOUND)"},
      {"302", 302, "", kWire, "HTTP_302", false, "control plane refused (302 )"},
      {"502 other", 502, R"({"code":"DP_BUSY"})", kWire, "DP_BUSY"},
      {"owner", 409,
       R"({"code":"DP_NODE_NOT_ADMITTED","error":"OWNER_BINDING_REQUIRED: bind first"})", kWire,
       "OWNER_BINDING_REQUIRED", true},
      {"platform", 409,
       R"({"code":"DP_NODE_NOT_ADMITTED","error":"admission refused: probe.v1 is not open to platform linux"})",
       kWire, "PLATFORM_NOT_OPEN"},
      {"not admitted", 409, R"({"code":"DP_NODE_NOT_ADMITTED","error":"no"})", kWire,
       "DP_NODE_NOT_ADMITTED"},
      {"code of 65", 500, "{\"code\":\"" + longCode + "\"}", kWire, "HTTP_500", false,
       "control plane refused (500 "
       "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC)"},
      {"code with a control", 500, R"({"code":"DP\u0007X"})", kWire, "HTTP_500", false,
       "control plane refused (500 DPX)"},
      {"code with a blank", 500, R"({"code":"DP X"})", kWire, "HTTP_500"},
      {"200 malformed", 200, R"({"x":1})", kUnverified, "", false,
       "control plane answer did not verify: malformed answer"},
      {"200 oversized", 200, "{" + std::string(kMaxAnswerBytes, ' ') + "}", kUnverified, ""},
  };
  for (const Case& c : cases) {
    // A fresh harness per case keeps one case's flags and codes from leaking into the next.
    ProberHarness h;
    auto p = h.make();
    h.SetJSON("GET status", c.status, c.body);
    Anything out;
    base::Error err = ProberPeer::get(*p, h.ctx(), "/v2/probe", {{"view", {"status"}}}, &out);
    switch (c.kind) {
      case kNone:
        EXPECT_FALSE(err) << c.name << ": " << err.text();
        break;
      case kNotServed:
        EXPECT_TRUE(err.Is(ErrProbeNotServed)) << c.name << ": " << err.text();
        break;
      case kWire: {
        auto w = asWireError(err);
        ASSERT_TRUE(w) << c.name << ": " << err.text();
        EXPECT_EQ(w->status, c.status) << c.name;
        break;
      }
      case kUnverified:
        EXPECT_TRUE(isUnverified(err)) << c.name << ": " << err.text();
        break;
    }
    if (c.text != nullptr) {
      EXPECT_EQ(err.text(), c.text) << c.name;
    }
    NetworkView net = ProberPeer::net(*p);
    EXPECT_EQ(net.Error, c.code) << c.name;
    // Every case got an HTTP answer, so the control plane is reachable even on error statuses.
    EXPECT_TRUE(net.Reachable) << c.name;
    EXPECT_EQ(ProberPeer::ownerRequired(*p), c.owner) << c.name;
  }
}

// A 100000-character code and error must still give an error text of at most 100 bytes, a code
// within kMaxCodeBytes and an error within 210 bytes.
TEST(DoTest, RefusalTextsStayBounded) {
  ProberHarness h;
  auto p = h.make();
  const std::string noise(100000, 'x');
  h.SetJSON("GET status", 500, "{\"code\":\"" + noise + "\",\"error\":\"" + noise + "\"}");
  Anything out;
  base::Error err = ProberPeer::get(*p, h.ctx(), "/v2/probe", {{"view", {"status"}}}, &out);
  auto w = asWireError(err);
  ASSERT_TRUE(w);
  EXPECT_LE(err.text().size(), 100u);
  EXPECT_LE(w->body.Code.size(), kMaxCodeBytes);
  EXPECT_LE(w->body.Error.size(), 210u);
  EXPECT_EQ(ProberPeer::net(*p).Error, "HTTP_500");
}

// A transport failure marks the control plane unreachable with CONTROL_UNREACHABLE. After 30
// seconds, a 503 answer marks it reachable again with the server's code. CheckedAt follows the
// clock each time, and GetJoinStatus returns a status even though the fetch failed.
TEST(DoTest, ReachabilityFollowsTheLastExchange) {
  ProberHarness h;
  auto p = h.make();
  EXPECT_EQ(ProberPeer::net(*p).CheckedAt, 0);
  h.Set("GET status", [](const httpclient::Request&) -> base::Result<httpclient::Response> {
    return base::Error::WithCause("Get: connection refused", httpclient::ErrNoAnswer());
  });
  JoinResult js = p->GetJoinStatus(h.ctx());
  ASSERT_TRUE(js.status);
  EXPECT_FALSE(js.status->Network.Reachable);
  EXPECT_EQ(js.status->Network.Error, "CONTROL_UNREACHABLE");
  EXPECT_EQ(js.status->Network.CheckedAt, h.now());

  h.clock().Advance(std::chrono::seconds(30));
  h.SetJSON("GET status", 503, R"({"code":"DP_BUSY"})");
  js = p->GetJoinStatus(h.ctx());
  EXPECT_TRUE(js.status->Network.Reachable);
  EXPECT_EQ(js.status->Network.Error, "DP_BUSY");
  EXPECT_EQ(js.status->Network.CheckedAt, h.now());
}

TEST(DoTest, QueriesAreSortedAndEscaped) {
  ProberHarness h;
  auto p = h.make();
  (void)p->GetAccountingReceipts(h.ctx(), 4);
  auto reqs = h.Requests("GET receipts");
  ASSERT_EQ(reqs.size(), 1u);
  // The receipts query comes out sorted as after, node, view, whatever order viewQuery filled it
  // in.
  EXPECT_EQ(reqs[0].url,
            std::string(kControl) + "/v2/probe?after=4&node=" + h.node() + "&view=receipts");
  EXPECT_LE(reqs[0].body_limit, kMaxAnswerBytes);

  Anything out;
  (void)ProberPeer::get(*p, h.ctx(), "/v2/x", {{"b", {"a b&c"}}, {"a", {"/"}}}, &out);
  // "a b&c" encodes as "a+b%26c" and "/" as "%2F", and key a comes before key b.
  EXPECT_EQ(h.http().requests().back().url, std::string(kControl) + "/v2/x?a=%2F&b=a+b%26c");
}

TEST(ObserveTest, FoldsOutcomesIntoTheFlags) {
  ProberHarness h;
  auto p = h.make();
  ProberPeer::observe(*p, ErrProbeNotServed);
  EXPECT_TRUE(ProberPeer::notServed(*p));
  // A wrapped unverified error is still recognised, and it sets net.Error.
  ProberPeer::observe(*p, base::Error::Wrap("fetch", unverifiedError("x")));
  EXPECT_TRUE(ProberPeer::unverified(*p));
  EXPECT_EQ(ProberPeer::net(*p).Error, "ANSWER_UNVERIFIED");
  // An unrelated error leaves both flags as they were; only the success that follows clears them.
  ProberPeer::observe(*p, base::Error::New("other"));
  EXPECT_TRUE(ProberPeer::notServed(*p) && ProberPeer::unverified(*p));
  ProberPeer::observe(*p, base::Error());
  EXPECT_FALSE(ProberPeer::notServed(*p) || ProberPeer::unverified(*p));
}

// wireError's text shows the status and code, asWireError sees through Wrap, and stateError keeps
// its cause while adding the state-file prefix.
TEST(ErrorsTest, KindsAndTexts) {
  dpwire::ErrorBody body;
  body.Code = "DP_NODE_NOT_ADMITTED";
  base::Error w = wireError(409, body);
  EXPECT_EQ(w.text(), "control plane refused (409 DP_NODE_NOT_ADMITTED)");
  EXPECT_TRUE(asWireError(base::Error::Wrap("round", w)));
  EXPECT_FALSE(asWireError(unverifiedError("x")));
  EXPECT_FALSE(isUnverified(w));

  base::Error cause = base::Error::New("rename: no space");
  base::Error s = stateError(cause);
  EXPECT_EQ(s.text(), "probenode: state file: rename: no space");
  EXPECT_EQ(s.cause(), cause);
  EXPECT_TRUE(isStateError(s));
  EXPECT_EQ(ErrProbeNotServed.text(), "probenode: the control plane serves no probe.v1");
}

}  // namespace
}  // namespace probenode
