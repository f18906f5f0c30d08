// Checks the probe-role records, their envelopes, the signing of the node's own requests
// and the derived identifiers against the golden vectors in testdata/golden, which an
// independent implementation wrote. Each vector names itself in a failure.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "node/dpwire/canon.h"
#include "node/dpwire/crypto.h"
#include "node/dpwire/golden_testutil.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/keys.h"
#include "node/dpwire/node_records.h"
#include "node/dpwire/probe_assignments.h"
#include "node/dpwire/probe_ids.h"
#include "node/dpwire/probe_membership.h"
#include "node/dpwire/probe_probers.h"
#include "node/dpwire/probe_receipt.h"
#include "node/dpwire/probe_report.h"
#include "node/dpwire/sign.h"
#include "node/dpwire/sign_testutil.h"
#include "node/dpwire/strict_json.h"

namespace dpwire {
namespace {

using nlohmann::json;

// Parsed on first call and kept for the rest of the process.
const json& records() {
  static const json doc = loadGolden("records.json");
  return doc;
}

std::string str(const json& c, const char* key) { return c.at(key).get<std::string>(); }

bool wantsError(const json& c) {
  return c.contains("expect_error") && !c["expect_error"].is_null();
}

// The list under key, every entry of one of our kinds; an empty selection fails, so a
// renamed section never passes silently.
template <class Check>
void eachOfKind(const char* key, std::string_view kind, Check check) {
  int seen = 0;
  // value() with an empty-array default makes a missing key select nothing, which the count check
  // at the end then reports.
  for (const json& c : records().value(key, json::array())) {
    // Entries with no kind compare as empty and are skipped.
    if (c.value("kind", "") != kind) continue;
    ++seen;
    SCOPED_TRACE(c.value("name", "(unnamed)"));
    try {
      check(c);
    } catch (const json::exception& e) {
      ADD_FAILURE() << "malformed vector: " << e.what();
    }
  }
  // Fails when no vector of this kind was seen, so a renamed kind or section cannot pass silently.
  EXPECT_GT(seen, 0) << "no " << kind << " vectors under " << key;
}

// Control-plane envelopes verify with the vector's key set; the node's own with the key its
// node id stands for.
template <class E>
base::Error verifyEnvelope(const E& e, const json& c) {
  // The check is chosen at compile time. Types with Verify(KeySet) are checked against the
  // vector's key_set; all others have their Sig checked against the key decoded from their Node
  // id.
  if constexpr (requires(const E& x, const KeySet& k) { x.Verify(k); }) {
    base::Result<KeySet> keys = ParseKeySet(str(c, "key_set"));
    if (!keys.ok()) return keys.error();
    return e.Verify(*keys);
  } else {
    base::Result<PublicKey> key = NodeKey(e.Node);
    if (!key.ok()) return key.error();
    return VerifyObject(e, *key, e.Sig);
  }
}

template <class E>
void checkRecords(std::string_view kind, std::string_view envelope_name) {
  eachOfKind("records", kind, [&](const json& c) {
    // The vector's envelope label must equal the envelope name given for this type, so a wrong
    // pairing of kind and type fails early.
    EXPECT_EQ(str(c, "envelope"), envelope_name);
    E e;
    if (wantsError(c)) {
      // Negative vectors are decoded from the sorted dump and must decode cleanly; the error is
      // expected only from Canonical.
      ASSERT_TRUE(DecodeStrictJSON(c.at("json").dump(), &e).ok());
      base::Result<std::string> text = e.Canonical();
      // *text is streamed only when the assertion fails, that is, when Canonical succeeded.
      ASSERT_FALSE(text.ok()) << "accepted:\n" << *text;
      EXPECT_EQ(text.error().text(), str(c, "expect_error"));
      return;
    }
    const std::string wire = str(c, "json_text");
    base::Error err = DecodeStrictJSON(wire, &e);
    ASSERT_TRUE(err.ok()) << err.text();
    EXPECT_EQ(e.V, envelope_name);
    // Re-encoding must give back the exact wire text, key order included.
    EXPECT_EQ(EncodeJSON(e), wire);
    base::Result<std::string> text = e.Canonical();
    ASSERT_TRUE(text.ok()) << text.error().text();
    EXPECT_EQ(*text, str(c, "canonical"));
    EXPECT_EQ(Digest(*text), str(c, "digest"));
    const json& sig = c.at("signature");
    EXPECT_EQ(e.Sig, str(sig, "sig"));
    err = verifyEnvelope(e, c);
    EXPECT_TRUE(err.ok()) << err.text();
    // Only Ed25519 signatures are re-created here; other algorithms are only verified.
    if (str(sig, "alg") == "ed25519") {
      // Ed25519 is deterministic: our signer must produce the same bytes.
      std::shared_ptr<const Signer> signer = signerOfSeedHex(str(sig, "seed"));
      ASSERT_NE(signer, nullptr);
      EXPECT_EQ(signer->Public().String(), str(sig, "key"));
      EXPECT_EQ(*SignObject(e, *signer), e.Sig);
    }
    // Key order does not matter to the decoder: the sorted form gives the same text.
    E sorted;
    ASSERT_TRUE(DecodeStrictJSON(c.at("json").dump(), &sorted).ok());
    // The sorted-key form must decode to a record whose canonical text is identical.
    EXPECT_EQ(*sorted.Canonical(), *text);
  });
}

TEST(GoldenProbeTest, Records) {
  checkRecords<SignedProbeMembership>("probe-membership", kProbeMembershipEnvelopeName);
  checkRecords<ProberEnvelope>("prober", kProberEnvelopeName);
  checkRecords<ProberSetEnvelope>("probers", kProberSetEnvelopeName);
  checkRecords<ProbeAssignmentsEnvelope>("probe-assignments", kProbeAssignmentsEnvelopeName);
  checkRecords<SignedProbeReport>("probe-report", kProbeReportEnvelopeName);
  checkRecords<ProbeReceiptEnvelope>("probe-receipt", kProbeReceiptEnvelopeName);
}

template <class E>
void checkVerifyCases(std::string_view kind) {
  eachOfKind("verify_cases", kind, [&](const json& c) {
    // Every verify case of these kinds must be an envelope check.
    ASSERT_EQ(str(c, "check"), "envelope");
    E e;
    ASSERT_TRUE(DecodeStrictJSON(c.at("json").dump(), &e).ok());
    base::Error err = verifyEnvelope(e, c);
    if (wantsError(c)) {
      EXPECT_EQ(err.text(), str(c, "expect_error"));
    } else {
      EXPECT_TRUE(err.ok()) << err.text();
    }
  });
}

TEST(GoldenProbeTest, EnvelopeVerifyCases) {
  checkVerifyCases<ProberEnvelope>("prober");
  checkVerifyCases<ProberSetEnvelope>("probers");
  checkVerifyCases<ProbeAssignmentsEnvelope>("probe-assignments");
  checkVerifyCases<ProbeReceiptEnvelope>("probe-receipt");
}

TEST(GoldenProbeTest, SignMembership) {
  eachOfKind("sign_cases", "probe-membership", [](const json& c) {
    // The null check guards the dereference when the seed gives no signer.
    std::shared_ptr<const Signer> signer = signerOfSeedHex(str(c, "signer_seed"));
    ASSERT_NE(signer, nullptr);
    const json& r = c.at("record");
    // The record's fields are passed one by one in the order SignProbeMembership takes them; ts is
    // read as a 64-bit integer.
    auto got =
        SignProbeMembership(str(r, "node"), str(r, "env"), str(r, "action"), str(r, "software"),
                            r.at("ts").get<std::int64_t>(), str(r, "nonce"), *signer);
    if (wantsError(c)) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().text(), str(c, "expect_error"));
    } else {
      ASSERT_TRUE(got.ok()) << got.error().text();
      // Compared as encoded text, so field order and formatting of the signed record must match as
      // well as the signature.
      EXPECT_EQ(EncodeJSON(*got), str(c, "expect_json_text"));
    }
  });
}

TEST(GoldenProbeTest, SignReport) {
  eachOfKind("sign_cases", "probe-report", [](const json& c) {
    std::shared_ptr<const Signer> signer = signerOfSeedHex(str(c, "signer_seed"));
    ASSERT_NE(signer, nullptr);
    ProbeReport report;
    // The report must pass the strict decoder before signing is attempted, so a negative vector
    // fails in SignProbeReport, not here.
    ASSERT_TRUE(DecodeStrictJSON(c.at("record").dump(), &report).ok());
    auto got = SignProbeReport(*signer, report);
    if (wantsError(c)) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().text(), str(c, "expect_error"));
    } else {
      ASSERT_TRUE(got.ok()) << got.error().text();
      EXPECT_EQ(EncodeJSON(*got), str(c, "expect_json_text"));
    }
  });
}

TEST(GoldenProbeTest, WorkedMembershipExample) {
  eachOfKind("worked_examples", "probe-membership", [](const json& c) {
    ProbeMembership m;
    ASSERT_TRUE(DecodeStrictJSON(c.at("record").dump(), &m).ok());
    std::string joined;
    // Lines are joined with newlines and no trailing newline; the result must equal both the
    // vector's canonical string and what Canonical builds.
    for (const json& line : c.at("lines")) {
      if (!joined.empty()) joined += '\n';
      joined += line.get<std::string>();
    }
    EXPECT_EQ(joined, str(c, "canonical"));
    base::Result<std::string> text = m.Canonical();
    ASSERT_TRUE(text.ok()) << text.error().text();
    EXPECT_EQ(*text, joined);
  });
}

// Records that name each other: a receipt names its report's digest, and an OK report names
// the evidence of the hello it received.
TEST(GoldenProbeTest, CrossReferences) {
  // Indexed by name; a later entry with the same name replaces an earlier one.
  std::map<std::string, json> by_name;
  for (const json& c : records().value("records", json::array())) {
    by_name[c.value("name", "")] = c;
  }
  ASSERT_TRUE(by_name.count("probe-report-ok") && by_name.count("probe-receipt") &&
              by_name.count("hello"));
  SignedProbeReport report;
  ASSERT_TRUE(DecodeStrictJSON(str(by_name["probe-report-ok"], "json_text"), &report).ok());
  ProbeReceiptEnvelope receipt;
  ASSERT_TRUE(DecodeStrictJSON(str(by_name["probe-receipt"], "json_text"), &receipt).ok());
  // The receipt's Report field is the digest of the signed report, and its Receipt id is derived
  // from the report's assignment id alone.
  base::Result<std::string> report_id = Digest(report);
  ASSERT_TRUE(report_id.ok()) << report_id.error().text();
  EXPECT_EQ(receipt.Report, *report_id);
  EXPECT_EQ(receipt.Receipt, ProbeReceiptID(report.Assignment));

  SignedHello hello;
  // The hello is decoded with DecodeJSON, not the strict decoder used for the probe records.
  ASSERT_TRUE(DecodeJSON(str(by_name["hello"], "json_text"), &hello).ok());
  base::Result<std::string> evidence = HelloEvidence(hello);
  ASSERT_TRUE(evidence.ok()) << evidence.error().text();
  EXPECT_EQ(report.Evidence, *evidence);
}

TEST(GoldenProbeTest, DerivedIdentifiers) {
  const json derived = loadGolden("derived.json");
  // value() on a missing key gives an empty array, which the next check reports.
  const json& ids = derived.value("probe_ids", json::array());
  EXPECT_FALSE(ids.empty()) << "no probe_ids vectors";
  for (const json& c : ids) {
    const std::string id = str(c, "assignment_id");
    SCOPED_TRACE(id);
    // The assignment id is derived from env, round, beacon, prober, target, profile and probe
    // type, in that order. The challenge, the full challenge hash and the receipt id are each then
    // derived from that id.
    EXPECT_EQ(ProbeAssignmentID(str(c, "env"), c.at("round").get<std::int64_t>(), str(c, "beacon"),
                                str(c, "prober"), str(c, "target"), str(c, "profile"),
                                str(c, "probe_type")),
              id);
    EXPECT_EQ(ProbeChallenge(id), str(c, "challenge"));
    // The full challenge hash is DomainHash of the id under kChallengeDomain, checked separately
    // from ProbeChallenge's own result.
    EXPECT_EQ(DomainHash(kChallengeDomain, {id}), str(c, "challenge_full_hash"));
    EXPECT_EQ(ProbeReceiptID(id), str(c, "receipt_id"));
  }
}

}  // namespace
}  // namespace dpwire
