/*
 * Tests the prober entry and prober set: canonical texts, field rules case by case, and envelopes.
 * The envelope tests sign with the control plane's ed25519 and es256 keys, then check verification
 * order, key binding, and the strict wire form. Each rule case mutates a fresh sample and expects
 * either success (nullptr) or one exact error.
 */
#include "node/dpwire/probe_probers.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "node/dpwire/canon.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/probe_testutil.h"
#include "node/dpwire/strict_json.h"

namespace dpwire {
namespace {

// The number rule's error, reached by values that pass the record checks but fall outside the
// canonical number range.
constexpr const char* kForbidden = "canonical value contains a forbidden character";

// Eleven field lines follow the header and domain; reason "-" is kNoValue.
TEST(ProberTest, CanonicalText) {
  base::Result<std::string> text = sampleProber().Canonical();
  ASSERT_TRUE(text.ok()) << text.error().text();
  EXPECT_EQ(*text,
            "velmo-korvex relay-prober-v2\n"
            "domain: velmo.relay.v2/probe.v1/prober\n"
            "authority: velmo-cp.staging\n"
            "key_id: cp-ed\n"
            "env: staging\n"
            "node: " +
                hexID('8') +
                "\n"
                "state: ADMITTED\n"
                "reason: -\n"
                "admitted_until: 1767830400\n"
                "renew_after: 1767744000\n"
                "generation: 7\n"
                "issued_at: 1767225610\n"
                "expires_at: 1767225910");
}

TEST(ProberTest, Rules) {
  constexpr const char* kMalformed = "prober entry is malformed";
  // Builds a mutation that moves to a state without a window and zeroes both admission values.
  const auto noWindow = [](const char* state) {
    return [state](Prober& p) {
      p.State = state;
      p.AdmittedUntil = 0;
      p.RenewAfter = 0;
    };
  };
  struct Case {
    const char* name;
    std::function<void(Prober&)> mutate;
    const char* err;
  };
  const Case cases[] = {
      {"admitted", [](Prober&) {}, nullptr},
      {"paused, renew_after equal to admitted_until",
       [](Prober& p) {
         p.State = "PAUSED";
         // Equal values meet the bound exactly, since RenewAfter <= AdmittedUntil allows equality.
         p.RenewAfter = p.AdmittedUntil;
       },
       nullptr},
      {"pending", noWindow("PENDING"), nullptr},
      {"left", noWindow("LEFT"), nullptr},
      {"refused", noWindow("REFUSED"), nullptr},
      {"revoked", noWindow("REVOKED"), nullptr},
      {"expired", noWindow("EXPIRED"), nullptr},
      {"reason token", [](Prober& p) { p.Reason = "operator_request"; }, nullptr},
      {"expires exactly 300 s after issue", [](Prober& p) { p.ExpiresAt = p.IssuedAt + 300; },
       nullptr},
      {"expires 301 s after issue", [](Prober& p) { p.ExpiresAt = p.IssuedAt + 301; }, kMalformed},
      {"expires at issue", [](Prober& p) { p.ExpiresAt = p.IssuedAt; }, kMalformed},
      {"admitted, renew_after after admitted_until",
       [](Prober& p) { p.RenewAfter = p.AdmittedUntil + 1; }, kMalformed},
      {"admitted without window", noWindow("ADMITTED"), kMalformed},
      {"paused, renew_after 0",
       [](Prober& p) {
         p.State = "PAUSED";
         p.RenewAfter = 0;
       },
       kMalformed},
      {"admitted, negative window",
       [](Prober& p) {
         // In a window state, values at or below 0 fail isAdmission, so this is malformed rather
         // than forbidden.
         p.AdmittedUntil = -1;
         p.RenewAfter = -2;
       },
       kMalformed},
      {"pending with admitted_until",
       [](Prober& p) {
         p.State = "PENDING";
         // AdmittedUntil stays at the sample's positive value, which a state without a window
         // refuses.
         p.RenewAfter = 0;
       },
       kMalformed},
      {"left with renew_after",
       [](Prober& p) {
         p.State = "LEFT";
         p.AdmittedUntil = 0;
       },
       kMalformed},
      // Outside a window state only a value above 0 is the state rule's business.
      {"left, negative admitted_until",
       [noWindow](Prober& p) {
         // -1 passes isAdmission's <= 0 test for a state without a window, and then num rejects
         // the negative value.
         noWindow("LEFT")(p);
         p.AdmittedUntil = -1;
       },
       kForbidden},
      {"state in lower case", [](Prober& p) { p.State = "admitted"; }, kMalformed},
      {"reason with a blank", [](Prober& p) { p.Reason = "operator request"; }, kMalformed},
      {"reason empty", [](Prober& p) { p.Reason.clear(); }, kMalformed},
      {"authority", [](Prober& p) { p.Authority = "velmo cp"; }, kMalformed},
      {"key_id", [](Prober& p) { p.KeyID.clear(); }, kMalformed},
      {"env", [](Prober& p) { p.Env = "prod"; }, kMalformed},
      {"node", [](Prober& p) { p.Node = hex16('8'); }, kMalformed},
      {"generation 0", [](Prober& p) { p.Generation = 0; }, kMalformed},
      {"issued_at 0", [](Prober& p) { p.IssuedAt = 0; }, kMalformed},
      // The window is compared as a difference: no overflow near the top of the range.
      {"issued near the top of the range",
       [](Prober& p) {
         // The difference is 10 s, so the window check passes; the value then exceeds the
         // canonical number range, so the error is forbidden, not malformed.
         p.IssuedAt = std::numeric_limits<std::int64_t>::max() - 10;
         p.ExpiresAt = std::numeric_limits<std::int64_t>::max();
       },
       kForbidden},
      {"expires below the bottom of the range",
       [](Prober& p) { p.ExpiresAt = std::numeric_limits<std::int64_t>::min(); }, kMalformed},
  };
  for (const Case& c : cases) {
    Prober p = sampleProber();
    c.mutate(p);
    expectCanonical(c.name, p, c.err);
  }
}

TEST(ProberSetTest, CanonicalText) {
  ProberSet s = sampleProberSet();
  base::Result<std::string> text = s.Canonical();
  ASSERT_TRUE(text.ok()) << text.error().text();
  const std::string head =
      "velmo-korvex relay-probers-v2\n"
      "domain: velmo.relay.v2/probe.v1/probers\n"
      "authority: velmo-cp.staging\n"
      "key_id: cp-ed\n"
      "env: staging\n"
      "generation: 9\n"
      "issued_at: 1767225620\n"
      "expires_at: 1767225920";
  // Lines appear in the vector's order, which here is ascending, each as node, a blank, then
  // admitted_until.
  EXPECT_EQ(*text, head + "\nprober: " + hexID('1') + " 1767312000\nprober: " + hexID('8') +
                       " 1767830400");

  // An empty set is valid: the text is the header alone, with no trailing newline.
  s.Probers.clear();
  text = s.Canonical();
  ASSERT_TRUE(text.ok()) << text.error().text();
  EXPECT_EQ(*text, head);
}

TEST(ProberSetTest, Rules) {
  constexpr const char* kHeader = "prober set header is malformed";
  constexpr const char* kLine = "prober line is malformed";
  constexpr const char* kOrder = "probers must be sorted and unique";
  struct Case {
    const char* name;
    std::function<void(ProberSet&)> mutate;
    const char* err;
  };
  const Case cases[] = {
      {"valid", [](ProberSet&) {}, nullptr},
      {"one prober", [](ProberSet& s) { s.Probers.pop_back(); }, nullptr},
      {"expires exactly 300 s after issue", [](ProberSet& s) { s.ExpiresAt = s.IssuedAt + 300; },
       nullptr},
      {"expires 301 s after issue", [](ProberSet& s) { s.ExpiresAt = s.IssuedAt + 301; }, kHeader},
      {"expires at issue", [](ProberSet& s) { s.ExpiresAt = s.IssuedAt; }, kHeader},
      {"generation 0", [](ProberSet& s) { s.Generation = 0; }, kHeader},
      {"authority", [](ProberSet& s) { s.Authority.clear(); }, kHeader},
      {"key_id", [](ProberSet& s) { s.KeyID = "cp/ed"; }, kHeader},
      {"env", [](ProberSet& s) { s.Env = "test"; }, kHeader},
      {"header before lines",
       [](ProberSet& s) {
         // Both header and line are broken; the header is checked first, so its error is reported.
         s.Generation = -1;
         s.Probers[0].AdmittedUntil = 0;
       },
       kHeader},
      {"same node twice", [](ProberSet& s) { s.Probers[1].Node = s.Probers[0].Node; }, kOrder},
      {"descending", [](ProberSet& s) { std::swap(s.Probers[0], s.Probers[1]); }, kOrder},
      {"admitted_until 0", [](ProberSet& s) { s.Probers[1].AdmittedUntil = 0; }, kLine},
      {"node upper case", [](ProberSet& s) { s.Probers[1].Node = "0x" + std::string(64, 'F'); },
       kLine},
      // Each entry is checked in turn, so the first entry's fault is the one reported.
      {"first entry malformed, second out of order",
       [](ProberSet& s) {
         // Entry 0 fails the line rule at i = 0, before entry 1's ordering is ever compared.
         s.Probers[0].AdmittedUntil = -5;
         s.Probers[1].Node = hexID('0');
       },
       kLine},
      {"expires_at 2^53",
       [](ProberSet& s) {
         // The window is 1 s, so the header passes; 2^53 then fails the number rule.
         s.IssuedAt = kMaxCanonicalNumber;
         s.ExpiresAt = kMaxCanonicalNumber + 1;
       },
       kForbidden},
  };
  for (const Case& c : cases) {
    ProberSet s = sampleProberSet();
    c.mutate(s);
    expectCanonical(c.name, s, c.err);
  }
}

TEST(ProberEnvelopeTest, VerifyInOrder) {
  ControlPlaneKeys cp;
  ASSERT_FALSE(cp.es.Public().IsZero());
  // expectEnvelopeOrder receives the signed envelope, the key set, the expected name, a mutation,
  // and the error that mutation must produce.
  auto ed = signedEnvelope<ProberEnvelope>(sampleProber("cp-ed"), kProberEnvelopeName, *cp.ed);
  expectEnvelopeOrder<ProberEnvelope>(
      ed, cp.keys, "relay-prober-v2", [](ProberEnvelope& e) { e.Generation = 0; },
      "prober entry is malformed");
  auto es = es256Envelope<ProberEnvelope>(sampleProber("cp-es"), kProberEnvelopeName, cp.es);
  // GONE is not among proberStates, so the record rule fails.
  expectEnvelopeOrder<ProberEnvelope>(
      es, cp.keys, "relay-prober-v2", [](ProberEnvelope& e) { e.State = "GONE"; },
      "prober entry is malformed");

  // A signature is bound to its key id's key.
  ProberEnvelope moved = ed;
  // cp-es is still a valid token, so the rules pass, and the ed25519 signature fails against the
  // es256 key.
  moved.KeyID = "cp-es";
  EXPECT_TRUE(moved.Verify(cp.keys).Is(ErrBadSignature));
  // Any signed field counts.
  ProberEnvelope later = es;
  // 1767743999 still lies within 0 < RenewAfter <= AdmittedUntil, so only the signature can fail.
  later.RenewAfter -= 1;
  EXPECT_TRUE(later.Verify(cp.keys).Is(ErrBadSignature));
}

TEST(ProberEnvelopeTest, WireFormRoundTrip) {
  ControlPlaneKeys cp;
  auto e = signedEnvelope<ProberEnvelope>(sampleProber(), kProberEnvelopeName, *cp.ed);
  const std::string wire = EncodeJSON(e);
  EXPECT_TRUE(wire.starts_with("{\"v\":\"relay-prober-v2\",\"authority\":"));
  EXPECT_TRUE(wire.ends_with(",\"expires_at\":1767225910,\"sig\":\"" + e.Sig + "\"}"));
  ProberEnvelope back;
  ASSERT_TRUE(DecodeStrictJSON(wire, &back).ok());
  EXPECT_TRUE(back.Verify(cp.keys).ok());
  // A key outside the entry is refused by the strict decoder.
  std::string extra = wire;
  // Inserting right after the opening brace adds a key that Fields does not declare.
  extra.insert(1, "\"note\":\"x\",");
  EXPECT_FALSE(DecodeStrictJSON(extra, &back).ok());
}

TEST(ProberSetEnvelopeTest, VerifyInOrder) {
  ControlPlaneKeys cp;
  ASSERT_FALSE(cp.es.Public().IsZero());
  auto ed =
      signedEnvelope<ProberSetEnvelope>(sampleProberSet("cp-ed"), kProberSetEnvelopeName, *cp.ed);
  expectEnvelopeOrder<ProberSetEnvelope>(
      ed, cp.keys, "relay-probers-v2",
      [](ProberSetEnvelope& e) { e.Probers.push_back(e.Probers[0]); },
      "probers must be sorted and unique");
  auto es =
      es256Envelope<ProberSetEnvelope>(sampleProberSet("cp-es"), kProberSetEnvelopeName, cp.es);
  expectEnvelopeOrder<ProberSetEnvelope>(
      es, cp.keys, "relay-probers-v2", [](ProberSetEnvelope& e) { e.ExpiresAt += 1000; },
      "prober set header is malformed");
  ProberSetEnvelope fewer = es;
  // The shorter list is still sorted and unique, so only the signature catches the removed entry.
  fewer.Probers.pop_back();
  EXPECT_TRUE(fewer.Verify(cp.keys).Is(ErrBadSignature));
}

}  // namespace
}  // namespace dpwire
