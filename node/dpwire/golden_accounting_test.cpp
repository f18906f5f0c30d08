// Accounting summaries checked against vectors made by an independent implementation
// (testdata/golden/records.json): canonical text byte for byte, digest, signature.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "node/dpwire/accounting.h"
#include "node/dpwire/canon.h"
#include "node/dpwire/crypto.h"
#include "node/dpwire/golden_testutil.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/sign_testutil.h"
#include "node/dpwire/strict_json.h"

namespace dpwire {
namespace {

// Loaded once on first use and shared by every test in the file, so the vector file is parsed a
// single time.
const nlohmann::json& golden() {
  static const nlohmann::json g = loadGolden("records.json");
  return g;
}

// Builds a signer from the vector's hex seed so a record can be re-signed and compared with its
// recorded signature.
std::shared_ptr<const Signer> signerFromSeed(const std::string& seed_hex) {
  return signerOfSeedHex(seed_hex);
}

TEST(GoldenAccountingTest, Rows) {
  int checked = 0;
  // Each row vector either expects an exact error text or the six decoded fields.
  for (const nlohmann::json& c : golden()["builder"]["accounting_rows"]) {
    const std::string row = c["row"];
    base::Result<AccountingRow> got = ParseAccountingRow(row);
    if (c.contains("expect_error")) {
      ASSERT_FALSE(got.ok()) << row;
      EXPECT_EQ(got.error().text(), c["expect_error"].get<std::string>()) << row;
    } else {
      ASSERT_TRUE(got.ok()) << row << ": " << got.error().text();
      const nlohmann::json& want = c["expect"];
      EXPECT_EQ(got->App, want["app"].get<std::string>()) << row;
      EXPECT_EQ(got->Profile, want["profile"].get<std::string>()) << row;
      EXPECT_EQ(got->Shard, want["shard"].get<std::int64_t>()) << row;
      EXPECT_EQ(got->Window, want["window"].get<std::string>()) << row;
      EXPECT_EQ(got->Metric, want["metric"].get<std::string>()) << row;
      EXPECT_EQ(got->Value, want["value"].get<std::int64_t>()) << row;
    }
    ++checked;
  }
  // Fails when the section is empty or renamed, which would otherwise let the test pass having
  // checked nothing.
  EXPECT_GT(checked, 0);
}

TEST(GoldenAccountingTest, Records) {
  int checked = 0;
  for (const nlohmann::json& r : golden()["records"]) {
    if (r["kind"] != "accounting") continue;
    const std::string name = r["name"];
    SignedAccounting a;
    // json_text, when present, keeps the writer's exact key order. Otherwise the sorted dump is
    // used, and the re-encoding check below compares against whichever text was decoded.
    const std::string json =
        r.contains("json_text") ? r["json_text"].get<std::string>() : r["json"].dump();
    base::Error err = DecodeStrictJSON(json, &a);
    ASSERT_TRUE(err.ok()) << name << ": " << err.text();

    // Decoding must succeed even for negative vectors. They fail only when the canonical text is
    // built, so the expected error comes from Canonical.
    base::Result<std::string> text = a.Canonical();
    ++checked;
    if (r.contains("expect_error")) {
      ASSERT_FALSE(text.ok()) << name;
      EXPECT_EQ(text.error().text(), r["expect_error"].get<std::string>()) << name;
      continue;
    }
    ASSERT_TRUE(text.ok()) << name << ": " << text.error().text();
    EXPECT_EQ(*text, r["canonical"].get<std::string>()) << name;
    // The digest is taken over the canonical text, so it matches only when that text matches byte
    // for byte.
    EXPECT_EQ(Digest(*text), r["digest"].get<std::string>()) << name;
    EXPECT_EQ(EncodeJSON(a), json) << name;

    const nlohmann::json& sig = r["signature"];
    EXPECT_EQ(a.Sig, sig["sig"].get<std::string>()) << name;
    EXPECT_EQ(a.Node, sig["node_id"].get<std::string>()) << name;
    EXPECT_TRUE(VerifyAccounting(a).ok()) << name;
    // Ed25519 is deterministic, so our signer must write the same signature.
    EXPECT_EQ(*SignObject(a, *signerFromSeed(sig["seed"])), a.Sig) << name;
  }
  EXPECT_GT(checked, 0);
}

TEST(GoldenAccountingTest, VerifyCases) {
  int checked = 0;
  for (const nlohmann::json& c : golden()["verify_cases"]) {
    if (c["kind"] != "accounting") continue;
    const std::string name = c["name"];
    SignedAccounting a;
    ASSERT_TRUE(DecodeStrictJSON(c["json"].dump(), &a).ok()) << name;
    base::Error err = VerifyAccounting(a);
    // A null expect_error means the record must verify; otherwise the exact error text is
    // compared.
    if (c["expect_error"].is_null()) {
      EXPECT_TRUE(err.ok()) << name << ": " << err.text();
    } else {
      EXPECT_EQ(err.text(), c["expect_error"].get<std::string>()) << name;
    }
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace dpwire
