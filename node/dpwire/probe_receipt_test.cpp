/*
 * Checks ProbeReceipt against a valid sample from probe_testutil.h. It checks the receipt's exact
 * canonical text, then a table of single-field mutations, each expected to pass or to fail with a
 * named error. It also checks the envelope's Verify order under both an Ed25519 and a P-256
 * control-plane key. Each case starts from a fresh sampleReceipt, so no mutation leaks into the
 * next case. The last test round-trips the es256 envelope through EncodeJSON and DecodeStrictJSON
 * and checks that the decoded copy still verifies.
 */
#include "node/dpwire/probe_receipt.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "node/dpwire/canon.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/probe_testutil.h"
#include "node/dpwire/strict_json.h"

namespace dpwire {
namespace {

// Every record-rule failure shares this one text, so the cases are told apart only by whether they
// pass or fail.
constexpr const char* kMalformed = "probe receipt is malformed";

TEST(ProbeReceiptTest, CanonicalText) {
  ProbeReceipt r = sampleReceipt();
  base::Result<std::string> text = r.Canonical();
  ASSERT_TRUE(text.ok()) << text.error().text();
  // Both times are kProbeT0 + 1003 = 1767226603, and receipt is the id derived from the assignment
  // hexID('b').
  EXPECT_EQ(*text,
            "velmo-korvex relay-probe-receipt-v2\n"
            "domain: velmo.relay.v2/probe.v1/probe-receipt\n"
            "authority: velmo-cp.staging\n"
            "key_id: cp-ed\n"
            "env: staging\n"
            "receipt: " +
                ProbeReceiptID(hexID('b')) +
                "\n"
                "seq: 1\n"
                "assignment: " +
                hexID('b') +
                "\n"
                "round: 1234\n"
                "prober: " +
                hexID('8') +
                "\n"
                "target: " +
                hexID('3') +
                "\n"
                "profile: desktop-refusal-probe.v1\n"
                "probe_type: hello\n"
                "report: " +
                hexID('c') +
                "\n"
                "verdict: VERIFIED\n"
                "work_units: 1\n"
                "accepted_at: 1767226603\n"
                "issued_at: 1767226603");
}

TEST(ProbeReceiptTest, Rules) {
  // Sets verdict and work units together; the table below requires exactly one unit for VERIFIED
  // and zero for each NEGATIVE_ verdict.
  const auto negative = [](const char* verdict, std::int64_t units) {
    return [verdict, units](ProbeReceipt& r) {
      r.Verdict = verdict;
      r.WorkUnits = units;
    };
  };
  struct Case {
    const char* name;
    std::function<void(ProbeReceipt&)> mutate;
    const char* err;
  };
  const Case cases[] = {
      {"verified", [](ProbeReceipt&) {}, nullptr},
      {"corroborated", negative("NEGATIVE_CORROBORATED", 0), nullptr},
      {"uncorroborated", negative("NEGATIVE_UNCORROBORATED", 0), nullptr},
      {"contradicted", negative("NEGATIVE_CONTRADICTED", 0), nullptr},
      {"voided", negative("NEGATIVE_VOIDED", 0), nullptr},
      {"voided, one unit", negative("NEGATIVE_VOIDED", 1), kMalformed},
      {"verified, two units", negative("VERIFIED", 2), kMalformed},
      {"verified, no unit", negative("VERIFIED", 0), kMalformed},
      {"verdict unknown", negative("NEGATIVE", 0), kMalformed},
      {"verdict lower case", negative("verified", 1), kMalformed},
      {"issued later than accepted", [](ProbeReceipt& r) { r.IssuedAt = r.AcceptedAt + 1; },
       nullptr},
      {"issued before accepted", [](ProbeReceipt& r) { r.IssuedAt = r.AcceptedAt - 1; },
       kMalformed},
      {"accepted_at 0",
       [](ProbeReceipt& r) {
         // Both times move so that the IssuedAt >= AcceptedAt rule still holds and the failure
         // comes from the zero time alone.
         r.AcceptedAt = 0;
         r.IssuedAt = 0;
       },
       kMalformed},
      {"receipt id of another assignment",
       [](ProbeReceipt& r) { r.Receipt = ProbeReceiptID(hexID('a')); }, kMalformed},
      {"receipt id is the assignment id", [](ProbeReceipt& r) { r.Receipt = r.Assignment; },
       kMalformed},
      {"assignment changed", [](ProbeReceipt& r) { r.Assignment = hexID('a'); }, kMalformed},
      {"target is the prober", [](ProbeReceipt& r) { r.Target = r.Prober; }, kMalformed},
      {"seq 0", [](ProbeReceipt& r) { r.Seq = 0; }, kMalformed},
      {"round 0", [](ProbeReceipt& r) { r.Round = 0; }, kMalformed},
      {"authority", [](ProbeReceipt& r) { r.Authority = "cp staging"; }, kMalformed},
      {"key_id", [](ProbeReceipt& r) { r.KeyID.clear(); }, kMalformed},
      {"env", [](ProbeReceipt& r) { r.Env = "PRODUCTION"; }, kMalformed},
      {"prober", [](ProbeReceipt& r) { r.Prober.clear(); }, kMalformed},
      {"profile", [](ProbeReceipt& r) { r.Profile = "x.v0"; }, kMalformed},
      {"probe_type", [](ProbeReceipt& r) { r.ProbeType = "Hello"; }, kMalformed},
      {"report", [](ProbeReceipt& r) { r.Report = hex16('c'); }, kMalformed},
      {"seq 2^53", [](ProbeReceipt& r) { r.Seq = kMaxCanonicalNumber + 1; },
       "canonical value contains a forbidden character"},
  };
  for (const Case& c : cases) {
    ProbeReceipt r = sampleReceipt();
    c.mutate(r);
    expectCanonical(c.name, r, c.err);
  }
}

TEST(ProbeReceiptEnvelopeTest, VerifyInOrder) {
  ControlPlaneKeys cp;
  ASSERT_FALSE(cp.es.Public().IsZero());
  // VERIFIED with two units breaks the receipt's own rules, which yields kMalformed once the name
  // and key checks have passed.
  const auto breakRecord = [](ProbeReceiptEnvelope& e) { e.WorkUnits = 2; };
  // The record's key id "cp-ed" must name the key that signs it, so that Verify finds the Ed25519
  // key in cp.keys.
  auto good = signedEnvelope<ProbeReceiptEnvelope>(sampleReceipt("cp-ed"),
                                                   kProbeReceiptEnvelopeName, *cp.ed);
  expectEnvelopeOrder<ProbeReceiptEnvelope>(good, cp.keys, "relay-probe-receipt-v2", breakRecord,
                                            kMalformed);
  // The same record under "cp-es", signed with the P-256 key in r || s form, runs the same order
  // checks on the es256 path.
  auto by_es =
      es256Envelope<ProbeReceiptEnvelope>(sampleReceipt("cp-es"), kProbeReceiptEnvelopeName, cp.es);
  expectEnvelopeOrder<ProbeReceiptEnvelope>(by_es, cp.keys, "relay-probe-receipt-v2", breakRecord,
                                            kMalformed);
  ProbeReceiptEnvelope other = by_es;
  // Seq 2 still satisfies the record rules, so only the signature check can reject this copy.
  other.Seq = 2;
  EXPECT_TRUE(other.Verify(cp.keys).Is(ErrBadSignature));

  const std::string wire = EncodeJSON(by_es);
  // The envelope name comes first on the wire, ahead of the record's own keys.
  EXPECT_TRUE(wire.starts_with("{\"v\":\"relay-probe-receipt-v2\",\"authority\":"));
  ProbeReceiptEnvelope back;
  ASSERT_TRUE(DecodeStrictJSON(wire, &back).ok());
  EXPECT_TRUE(back.Verify(cp.keys).ok());
  // Letter case of a key is not forgiven by the strict decoder.
  std::string upper = wire;
  // Five characters is the length of the quoted key "seq", so only the key changes and its value
  // stays.
  upper.replace(upper.find("\"seq\""), 5, "\"Seq\"");
  EXPECT_FALSE(DecodeStrictJSON(upper, &back).ok());
}

}  // namespace
}  // namespace dpwire
