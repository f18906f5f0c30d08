// Node statements checked against vectors made by an independent implementation
// (testdata/golden/statements.json): text byte for byte, digest, signatures and the checks.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "node/canonicalnode/binding.h"
#include "node/canonicalnode/identity.h"
#include "node/canonicalnode/sign_binding.h"
#include "node/canonicalnode/signer.h"
#include "node/canonicalnode/statement_text.h"
#include "node/dpwire/crypto.h"
#include "node/dpwire/golden_testutil.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/keys.h"
#include "node/dpwire/sign_testutil.h"
#include "node/dpwire/strict_json.h"

namespace canonicalnode {
namespace {

// Loads the vector file on the first call and keeps it for every test in this file.
const nlohmann::json& golden() {
  static const nlohmann::json g = dpwire::loadGolden("statements.json");
  return g;
}

// Builds an Ed25519 signer from a hex seed through the shared test helper.
std::shared_ptr<const Signer> signerFromSeed(const std::string& seed_hex) {
  return dpwire::signerOfSeedHex(seed_hex, &NewEd25519Signer);
}

// A decode failure is reported with EXPECT rather than ASSERT, and the binding is returned anyway
// so the caller's checks still run.
NodeBinding decodeBinding(const nlohmann::json& json) {
  NodeBinding b;
  base::Error err = dpwire::DecodeStrictJSON(json.dump(), &b);
  EXPECT_TRUE(err.ok()) << err.text();
  return b;
}

// Each binding vector expects either an exact error text, or an exact statement text, digest and
// JSON encoding plus signatures. Because Ed25519 signing is deterministic, a fresh signature must
// equal the stored one byte for byte.
TEST(GoldenStatementsTest, Bindings) {
  int checked = 0;
  for (const nlohmann::json& c : golden()["bindings"]) {
    const std::string name = c["name"];
    NodeBinding b = decodeBinding(c["json"]);
    base::Result<std::string> text = b.Canonical();
    // The count rises before the error branch, so error vectors count too; the EXPECT_GT at the
    // end catches an empty list.
    ++checked;
    if (c.contains("expect_error")) {
      ASSERT_FALSE(text.ok()) << name;
      EXPECT_EQ(text.error().text(), c["expect_error"].get<std::string>()) << name;
      continue;
    }
    ASSERT_TRUE(text.ok()) << name << ": " << text.error().text();
    EXPECT_EQ(*text, c["canonical"].get<std::string>()) << name;
    EXPECT_EQ(digest(*text), c["digest"].get<std::string>()) << name;
    EXPECT_EQ(dpwire::EncodeJSON(b), c["json_text"].get<std::string>()) << name;

    const std::string sig = c["signature"];
    // The public key comes from the stored node id, not from the seed, so verification and the
    // signer's ID are checked separately.
    base::Result<dpwire::PublicKey> key = dpwire::NodeKey(c["signer_node_id"].get<std::string>());
    ASSERT_TRUE(key.ok()) << name;
    EXPECT_TRUE(key->Verify(*text, sig)) << name;
    std::shared_ptr<const Signer> signer = signerFromSeed(c["signer_seed"]);
    EXPECT_EQ(signer->ID(), c["signer_node_id"].get<std::string>()) << name;
    EXPECT_EQ(*signHex(*signer, *text), sig) << name;
  }
  EXPECT_GT(checked, 0);
}

// Checks that joining the listed lines with newlines gives the stored text, and that decoding the
// JSON produces the same text.
TEST(GoldenStatementsTest, WorkedExample) {
  const nlohmann::json& w = golden()["worked_example"];
  std::string joined;
  for (const nlohmann::json& line : w["lines"]) {
    joined += (joined.empty() ? "" : "\n") + line.get<std::string>();
  }
  EXPECT_EQ(joined, w["canonical"].get<std::string>());
  EXPECT_EQ(*decodeBinding(w["json"]).Canonical(), joined);
}

// Runs SignNodeBinding for each case with its signer, environment, trusted list and clock time.
TEST(GoldenStatementsTest, SignCases) {
  const nlohmann::json& g = golden();
  int checked = 0;
  for (const nlohmann::json& c : g["sign_cases"]) {
    const std::string name = c["name"];
    std::shared_ptr<const Signer> signer = signerFromSeed(c["signer_seed"]);
    const std::vector<std::string> trusted = c["trusted"];
    base::Result<std::string> sig = SignNodeBinding(
        *signer, c["env"].get<std::string>(), trusted,
        base::WallTime::FromUnix(c["now"].get<std::int64_t>()), decodeBinding(c["json"]));
    // Here a null expect_error marks success, whereas the other tests check whether the key is
    // present.
    if (c["expect_error"].is_null()) {
      ASSERT_TRUE(sig.ok()) << name << ": " << sig.error().text();
      EXPECT_EQ(*sig, c["expect_signature"].get<std::string>()) << name;
    } else {
      ASSERT_FALSE(sig.ok()) << name;
      EXPECT_EQ(sig.error().text(), c["expect_error"].get<std::string>()) << name;
    }
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

// Checks one parse function against entries {text|input, expect | expect_error}.
template <class Parse>
void checkParses(const nlohmann::json& cases, const char* input_key, Parse parse) {
  // A missing or empty list fails at once, so a renamed key cannot pass with nothing checked.
  ASSERT_FALSE(cases.empty()) << input_key;
  for (const nlohmann::json& c : cases) {
    auto got = parse(c[input_key]);
    if (c.contains("expect_error")) {
      ASSERT_FALSE(got.ok()) << c.dump();
      EXPECT_EQ(got.error().text(), c["expect_error"].get<std::string>()) << c.dump();
    } else {
      ASSERT_TRUE(got.ok()) << c.dump() << ": " << got.error().text();
      // The parsed value is compared as JSON, so strings, string arrays and ids are all matched
      // against the stored expect in the same way.
      EXPECT_EQ(nlohmann::json(*got), c["expect"]) << c.dump();
    }
  }
}

TEST(GoldenStatementsTest, Parsers) {
  const nlohmann::json& id = golden()["identity"];
  const nlohmann::json& caps = golden()["capabilities"];
  checkParses(id["platforms"], "text",
              [](const nlohmann::json& t) { return ParsePlatform(t.get<std::string>()); });
  checkParses(id["root_ids"], "text",
              [](const nlohmann::json& t) { return ParseRootID(t.get<std::string>()); });
  checkParses(caps["parse_capability"], "text",
              [](const nlohmann::json& t) { return ParseCapability(t.get<std::string>()); });
  checkParses(caps["parse_capabilities"], "input", [](const nlohmann::json& t) {
    return ParseCapabilities(t.get<std::vector<std::string>>());
  });
  checkParses(id["node_id_from_key"], "key_hex", [](const nlohmann::json& t) {
    // The key is hex-decoded before the call; the dereference relies on the vector holding valid
    // hex.
    return NodeIDFromKey(*dpwire::HexDecode(t.get<std::string>()));
  });
}

// Each private key must yield either a signer with the expected ID or the expected error text.
TEST(GoldenStatementsTest, SignerIDs) {
  for (const nlohmann::json& c : golden()["identity"]["signer_ids"]) {
    auto signer = NewEd25519Signer(*dpwire::HexDecode(c["private_key_hex"].get<std::string>()));
    if (c.contains("expect_error")) {
      ASSERT_FALSE(signer.ok()) << c.dump();
      EXPECT_EQ(signer.error().text(), c["expect_error"].get<std::string>());
    } else {
      ASSERT_TRUE(signer.ok()) << c.dump() << ": " << signer.error().text();
      EXPECT_EQ((*signer)->ID(), c["expect_id"].get<std::string>());
    }
  }
}

}  // namespace
}  // namespace canonicalnode
