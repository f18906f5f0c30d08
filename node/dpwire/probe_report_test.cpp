/*
 * Tests ProbeReport in four parts. It checks the exact canonical text and that Digest of the
 * report equals Digest of that text. A table of mutations covers each general rule and each OK or
 * FAIL rule with its own error. It round-trips a signed report through JSON, and it checks the
 * cases where SignProbeReport refuses. Mutations start from sampleReport, an OK report, and
 * makeFail turns that into a FAIL. CountingSigner wrappers show that refused reports never reach a
 * Sign call.
 */
#include "node/dpwire/probe_report.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "node/dpwire/canon.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/probe_testutil.h"
#include "node/dpwire/strict_json.h"

namespace dpwire {
namespace {

// These are the four errors of ProbeReport::Canonical, in the order it checks: general rules, then
// OK, then FAIL, then an unknown result.
constexpr const char* kMalformed = "probe report is malformed";
constexpr const char* kOK = "an OK probe report names its evidence and no failure";
constexpr const char* kFAIL = "a FAIL probe report names its failure and no evidence";
constexpr const char* kResult = "probe report result must be OK or FAIL";

// Clears evidence and target time as a FAIL requires, so the chosen failure code alone decides
// whether the report is valid.
void makeFail(ProbeReport& r, const char* failure) {
  r.Result = "FAIL";
  r.Failure = failure;
  r.Evidence = "-";
  r.TargetTime = 0;
}

TEST(ProbeReportTest, CanonicalTextAndDigest) {
  ProbeReport r = sampleReport(hexID('8'));
  base::Result<std::string> text = r.Canonical();
  ASSERT_TRUE(text.ok()) << text.error().text();
  // The times come from kProbeT0 = 1767225600: started_at is +1000, target_time +1001 and
  // issued_at +1002.
  EXPECT_EQ(*text,
            "velmo-korvex relay-probe-report-v2\n"
            "domain: velmo.relay.v2/probe.v1/probe-report\n"
            "node: " +
                hexID('8') +
                "\n"
                "env: staging\n"
                "round: 1234\n"
                "assignment: " +
                hexID('b') +
                "\n"
                "target: " +
                hexID('3') +
                "\n"
                "profile: desktop-refusal-probe.v1\n"
                "probe_type: hello\n"
                "challenge: " +
                hex16('a') +
                "\n"
                "result: OK\n"
                "failure: -\n"
                "evidence: " +
                hexID('9') +
                "\n"
                "target_time: 1767226601\n"
                "started_at: 1767226600\n"
                "rtt_ms: 87\n"
                "issued_at: 1767226602");
  base::Result<std::string> id = Digest(r);
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(*id, Digest(std::string_view(*text)));

  // A negative RTT breaks a general rule, so Digest returns the Canonical error instead of
  // hashing.
  r.RTTMillis = -1;
  EXPECT_EQ(Digest(r).error().text(), kMalformed);
}

TEST(ProbeReportTest, Rules) {
  struct Case {
    const char* name;
    std::function<void(ProbeReport&)> mutate;
    const char* err;
  };
  // The first case is the unchanged sample. The RTT bounds 0 and 600000 pass, while -1 and 600001
  // fail. "dns" and "-" are not failure codes, so a FAIL that names either gets kFAIL.
  const Case cases[] = {
      {"ok", [](ProbeReport&) {}, nullptr},
      {"fail", [](ProbeReport& r) { makeFail(r, "timeout"); }, nullptr},
      {"rtt_ms 600000", [](ProbeReport& r) { r.RTTMillis = 600000; }, nullptr},
      {"rtt_ms 0", [](ProbeReport& r) { r.RTTMillis = 0; }, nullptr},
      {"rtt_ms 600001", [](ProbeReport& r) { r.RTTMillis = 600001; }, kMalformed},
      {"rtt_ms -1", [](ProbeReport& r) { r.RTTMillis = -1; }, kMalformed},
      {"node", [](ProbeReport& r) { r.Node.clear(); }, kMalformed},
      {"env", [](ProbeReport& r) { r.Env = "local"; }, kMalformed},
      {"round 0", [](ProbeReport& r) { r.Round = 0; }, kMalformed},
      {"assignment", [](ProbeReport& r) { r.Assignment = hex16('b'); }, kMalformed},
      {"target", [](ProbeReport& r) { r.Target = "0x3"; }, kMalformed},
      {"profile", [](ProbeReport& r) { r.Profile = "desktop-refusal-probe"; }, kMalformed},
      {"probe_type", [](ProbeReport& r) { r.ProbeType = "ping"; }, kMalformed},
      {"challenge of 64 digits", [](ProbeReport& r) { r.Challenge = hexID('a'); }, kMalformed},
      {"started_at 0", [](ProbeReport& r) { r.StartedAt = 0; }, kMalformed},
      {"issued_at 0", [](ProbeReport& r) { r.IssuedAt = 0; }, kMalformed},
      {"ok, target_time 0", [](ProbeReport& r) { r.TargetTime = 0; }, kOK},
      {"ok, target_time negative", [](ProbeReport& r) { r.TargetTime = -1; }, kOK},
      {"ok with a failure", [](ProbeReport& r) { r.Failure = "timeout"; }, kOK},
      {"ok without evidence", [](ProbeReport& r) { r.Evidence = "-"; }, kOK},
      {"fail, failure dns", [](ProbeReport& r) { makeFail(r, "dns"); }, kFAIL},
      {"fail, failure -", [](ProbeReport& r) { makeFail(r, "-"); }, kFAIL},
      {"fail with evidence",
       [](ProbeReport& r) {
         // This FAIL is otherwise valid and then gets evidence back, so only the evidence breaks
         // the FAIL rule.
         makeFail(r, "http");
         r.Evidence = hexID('9');
       },
       kFAIL},
      {"fail with target_time",
       [](ProbeReport& r) {
         // A target_time of 1 is the only fault in this otherwise valid FAIL.
         makeFail(r, "clock");
         r.TargetTime = 1;
       },
       kFAIL},
      {"result ok in lower case", [](ProbeReport& r) { r.Result = "ok"; }, kResult},
      {"result empty", [](ProbeReport& r) { r.Result.clear(); }, kResult},
      // The general rules come first.
      {"result ok, round 0",
       [](ProbeReport& r) {
         // This breaks both a result rule and a general rule; the general error wins because it is
         // checked first.
         r.Result = "ok";
         r.Round = 0;
       },
       kMalformed},
      {"started_at 2^53", [](ProbeReport& r) { r.StartedAt = kMaxCanonicalNumber + 1; },
       "canonical value contains a forbidden character"},
  };
  for (const Case& c : cases) {
    ProbeReport r = sampleReport(hexID('8'));
    c.mutate(r);
    expectCanonical(c.name, r, c.err);
  }
  // Every listed failure code must yield a valid FAIL report.
  for (std::string_view code : failureCodes) {
    ProbeReport r = sampleReport(hexID('8'));
    makeFail(r, std::string(code).c_str());
    expectCanonical("fail " + std::string(code), r, nullptr);
  }
}

TEST(ProbeReportTest, SignRoundTrip) {
  // The seed is filled with 7, and the report's node is this signer's NodeID, so signing is
  // allowed.
  std::shared_ptr<const Signer> node = testEd25519Signer(7);
  ASSERT_NE(node, nullptr);
  const ProbeReport report = sampleReport(NodeIDOf(node->Public()));
  auto signed_r = SignProbeReport(*node, report);
  ASSERT_TRUE(signed_r.ok()) << signed_r.error().text();
  EXPECT_EQ(signed_r->V, "relay-probe-report-v2");
  // The signed copy keeps the report's fields, so its canonical text, and with it what the
  // signature covers, is unchanged.
  EXPECT_EQ(*signed_r->Canonical(), *report.Canonical());
  // NodeKey recovers the verifying key from the node id itself, without any key set.
  auto key = NodeKey(report.Node);
  ASSERT_TRUE(key.ok());
  EXPECT_TRUE(VerifyObject(*signed_r, *key, signed_r->Sig).ok());

  const std::string wire = EncodeJSON(*signed_r);
  // The wire puts "v" first, then the fields in Fields order, and "sig" last.
  EXPECT_TRUE(wire.starts_with("{\"v\":\"relay-probe-report-v2\",\"node\":\"" + report.Node +
                               "\",\"env\":\"staging\",\"round\":1234,"));
  EXPECT_TRUE(
      wire.ends_with(",\"rtt_ms\":87,\"issued_at\":1767226602,\"sig\":\"" + signed_r->Sig + "\"}"));
  SignedProbeReport back;
  ASSERT_TRUE(DecodeStrictJSON(wire, &back).ok());
  EXPECT_TRUE(VerifyObject(back, *key, back.Sig).ok());
  // Changing any field after decoding breaks the signature; here 87 becomes 88.
  back.RTTMillis = 88;
  EXPECT_TRUE(VerifyObject(back, *key, back.Sig).Is(ErrBadSignature));
}

// A signer that holds a given public key and fails every Sign.
class FailingSigner : public Signer {
 public:
  // Holds the node's own public key, so it passes the NodeID check and fails only at Sign; this
  // shows that signing errors are returned unchanged.
  explicit FailingSigner(PublicKey pub) : pub_(std::move(pub)) {}
  const PublicKey& Public() const override { return pub_; }
  base::Result<std::string> Sign(std::string_view) const override {
    return base::Error::New("the key store is locked");
  }

 private:
  PublicKey pub_;
};

TEST(ProbeReportTest, SignRefusals) {
  // Uses the same seed 7 as the report's node, wrapped so that its Sign calls can be counted.
  auto node = std::make_shared<CountingSigner>(testEd25519Signer(7));
  const std::string id = NodeIDOf(node->Public());
  CountingSigner other(testEd25519Signer(8));
  Es256Signer es;
  ASSERT_FALSE(es.Public().IsZero());
  FailingSigner locked(node->Public());

  ProbeReport bad = sampleReport(id);
  // Lower-case "ok" passes the general rules but fails the result rule, which gives kResult.
  bad.Result = "ok";
  struct Case {
    const char* name;
    const Signer* signer;
    ProbeReport report;
    const char* err;
  };
  const Case cases[] = {
      {"another node's key", &other, sampleReport(id),
       "probe report: the signer is not the prober"},
      {"es256 key", &es, sampleReport(id), "probe report: the signer is not the prober"},
      {"own key, malformed report", node.get(), bad, kResult},
      {"signer fails", &locked, sampleReport(id), "the key store is locked"},
  };
  for (const Case& c : cases) {
    auto got = SignProbeReport(*c.signer, c.report);
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error().text(), c.err) << c.name;
  }
  // No counted signer was asked to sign. Mismatched keys are refused at the NodeID check, and the
  // malformed report is refused before Sign; the locked signer is not counted.
  EXPECT_EQ(node->calls(), 0);
  EXPECT_EQ(other.calls(), 0);
  EXPECT_EQ(es.calls(), 0);
}

}  // namespace
}  // namespace dpwire
