/*
 * Tests the membership request's canonical text, each field rule, and signing. Each rule case
 * mutates a fresh sample and is checked by expectCanonical. The signing tests cover verification,
 * the JSON wire form with a strict decode, and refusals that must never reach the signer.
 */
#include "node/dpwire/probe_membership.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "node/dpwire/canon.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/probe_testutil.h"
#include "node/dpwire/strict_json.h"

namespace dpwire {
namespace {

// Eight lines: the envelope header, the domain line, then the six fields in Fields order. The last
// line has no trailing newline.
TEST(ProbeMembershipTest, CanonicalTextIsTheEightLines) {
  ProbeMembership m = sampleMembership(hexID('8'));
  base::Result<std::string> text = m.Canonical();
  ASSERT_TRUE(text.ok()) << text.error().text();
  EXPECT_EQ(*text,
            "velmo-korvex relay-probe-membership-v2\n"
            "domain: velmo.relay.v2/probe.v1/probe-membership\n"
            "node: " +
                hexID('8') +
                "\n"
                "env: staging\n"
                "action: join\n"
                "software: velmo-desktop-node-1.0.0\n"
                "ts: 1767225605\n"
                "nonce: " +
                hex16('4'));
}

TEST(ProbeMembershipTest, Rules) {
  constexpr const char* kMalformed = "probe membership request is malformed";
  struct Case {
    const char* name;
    std::function<void(ProbeMembership&)> mutate;
    const char* err;
  };
  // A nullptr err means the mutated request must canonicalise without error.
  const Case cases[] = {
      {"valid", [](ProbeMembership&) {}, nullptr},
      {"renew", [](ProbeMembership& m) { m.Action = "renew"; }, nullptr},
      {"pause", [](ProbeMembership& m) { m.Action = "pause"; }, nullptr},
      {"resume", [](ProbeMembership& m) { m.Action = "resume"; }, nullptr},
      {"leave", [](ProbeMembership& m) { m.Action = "leave"; }, nullptr},
      {"ts 2^53-1", [](ProbeMembership& m) { m.TS = kMaxCanonicalNumber; }, nullptr},
      {"node upper case", [](ProbeMembership& m) { m.Node = "0X" + m.Node.substr(2); }, kMalformed},
      {"node short", [](ProbeMembership& m) { m.Node.pop_back(); }, kMalformed},
      {"env", [](ProbeMembership& m) { m.Env = "Staging"; }, kMalformed},
      {"action unknown", [](ProbeMembership& m) { m.Action = "Join"; }, kMalformed},
      {"action empty", [](ProbeMembership& m) { m.Action.clear(); }, kMalformed},
      {"software with a blank", [](ProbeMembership& m) { m.Software = "velmo node"; }, kMalformed},
      {"software empty", [](ProbeMembership& m) { m.Software.clear(); }, kMalformed},
      {"ts 0", [](ProbeMembership& m) { m.TS = 0; }, kMalformed},
      {"ts negative", [](ProbeMembership& m) { m.TS = -1; }, kMalformed},
      {"nonce of 64 digits", [](ProbeMembership& m) { m.Nonce = hexID('4'); }, kMalformed},
      {"ts 2^53", [](ProbeMembership& m) { m.TS = kMaxCanonicalNumber + 1; },
       "canonical value contains a forbidden character"},
  };
  for (const Case& c : cases) {
    ProbeMembership m = sampleMembership(hexID('8'));
    c.mutate(m);
    expectCanonical(c.name, m, c.err);
  }
}

// NodeKey turns the signer's NodeID back into a verification key, so signing and verifying meet
// only through the id.
TEST(ProbeMembershipTest, SignRoundTrip) {
  std::shared_ptr<const Signer> node = testEd25519Signer(7);
  ASSERT_NE(node, nullptr);
  const std::string id = NodeIDOf(node->Public());
  auto signed_m = SignProbeMembership(id, "production", "renew", "velmo-desktop-node-1.0.0",
                                      kProbeT0, hex16('5'), *node);
  ASSERT_TRUE(signed_m.ok()) << signed_m.error().text();
  EXPECT_EQ(signed_m->V, "relay-probe-membership-v2");
  EXPECT_EQ(signed_m->Node, id);
  EXPECT_EQ(signed_m->Action, "renew");
  auto key = NodeKey(id);
  ASSERT_TRUE(key.ok());
  EXPECT_TRUE(VerifyObject(*signed_m, *key, signed_m->Sig).ok());

  // The wire form: "v" first, the request's keys in table order, "sig" last.
  const std::string wire = EncodeJSON(*signed_m);
  // The ts of 1767225600 here is kProbeT0 as passed to SignProbeMembership.
  EXPECT_EQ(wire, "{\"v\":\"relay-probe-membership-v2\",\"node\":\"" + id +
                      "\",\"env\":\"production\",\"action\":\"renew\","
                      "\"software\":\"velmo-desktop-node-1.0.0\",\"ts\":1767225600,"
                      "\"nonce\":\"" +
                      hex16('5') + "\",\"sig\":\"" + signed_m->Sig + "\"}");
  SignedProbeMembership back;
  ASSERT_TRUE(DecodeStrictJSON(wire, &back).ok());
  EXPECT_TRUE(VerifyObject(back, *key, back.Sig).ok());
  // Changing any signed field after decoding leaves the old Sig unable to verify: renew becomes
  // leave, so ErrBadSignature.
  back.Action = "leave";
  EXPECT_TRUE(VerifyObject(back, *key, back.Sig).Is(ErrBadSignature));
}

// Each CountingSigner and the Es256Signer count their calls. Every case must fail before any
// signer is used, both for a node mismatch and for a malformed record.
TEST(ProbeMembershipTest, SignRefusesBeforeSigning) {
  auto node = std::make_shared<CountingSigner>(testEd25519Signer(7));
  const std::string id = NodeIDOf(node->Public());
  CountingSigner other(testEd25519Signer(8));
  Es256Signer es;
  ASSERT_FALSE(es.Public().IsZero());
  struct Case {
    const char* name;
    const Signer* signer;
    std::string node;
    std::int64_t ts;
    const char* err;
  };
  const Case cases[] = {
      {"another node's key", &other, id, kProbeT0, "probe membership: the signer is not the node"},
      {"es256 key", &es, id, kProbeT0, "probe membership: the signer is not the node"},
      // An es256 key has the empty NodeID; an empty node still fails the record's rules.
      {"es256 key, empty node", &es, "", kProbeT0, "probe membership request is malformed"},
      {"own key, malformed request", node.get(), id, 0, "probe membership request is malformed"},
  };
  for (const Case& c : cases) {
    // The node check comes first, so only the last two cases reach the record's rules. The es256
    // case with an empty node matches the empty NodeID, then fails as malformed.
    auto got = SignProbeMembership(c.node, "staging", "join", "velmo", c.ts, hex16('5'), *c.signer);
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error().text(), c.err) << c.name;
  }
  // Zero calls shows SignObject validates the record before asking the signer to sign.
  EXPECT_EQ(node->calls(), 0);
  EXPECT_EQ(other.calls(), 0);
  EXPECT_EQ(es.calls(), 0);
}

}  // namespace
}  // namespace dpwire
