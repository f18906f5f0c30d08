// Checks keys, signatures, identifiers and the canonical text builder against the golden
// vectors in testdata/golden, which an independent implementation wrote. Every vector
// names itself in the failure message, so a mismatch points at one entry of the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "node/dpwire/accounting.h"
#include "node/dpwire/canon.h"
#include "node/dpwire/crypto.h"
#include "node/dpwire/directory.h"
#include "node/dpwire/golden_testutil.h"
#include "node/dpwire/keys.h"
#include "node/dpwire/sign.h"

namespace dpwire {
namespace {

using nlohmann::json;

// One list of vectors; an absent or empty list fails, so a renamed section never passes
// silently.
const json& section(const json& doc, std::initializer_list<const char*> keys) {
  // Returned when a section is missing, so the caller can still iterate over nothing after the
  // failure is recorded.
  static const json kEmpty = json::array();
  const json* at = &doc;
  // Walks the key path and builds a slash path such as /builder/canon for the failure message.
  std::string where;
  for (const char* key : keys) {
    where += std::string("/") + key;
    if (!at->is_object() || !at->contains(key)) {
      ADD_FAILURE() << "vector section " << where << " is missing";
      return kEmpty;
    }
    at = &(*at)[key];
  }
  // Only arrays and objects are checked for emptiness; a scalar is returned as is for the caller
  // to reject.
  if ((at->is_array() || at->is_object()) && at->empty()) {
    ADD_FAILURE() << "vector section " << where << " is empty";
  }
  return *at;
}

// The vector's name, or its position and input when the file gives it none.
std::string label(const json& c, std::size_t index, const char* input_key) {
  if (c.is_object() && c.contains("name") && c["name"].is_string()) {
    return c["name"].get<std::string>();
  }
  std::string out = "#" + std::to_string(index);
  // input_key may be null, in which case only the index is shown. The replace handler substitutes
  // invalid UTF-8 so that dumping the input cannot itself throw.
  if (input_key && c.is_object() && c.contains(input_key)) {
    out += " " + c[input_key].dump(-1, ' ', false, json::error_handler_t::replace);
  }
  return out;
}

std::string text(const json& c, const char* key) { return c.at(key).get<std::string>(); }

// An expect_error key holding null counts as no error expected.
bool wantsError(const json& c) {
  return c.contains("expect_error") && !c["expect_error"].is_null();
}

// Runs check on every vector of the list under the vector's label. A failed assertion or a
// malformed vector ends only that vector, so one run reports every entry that disagrees.
template <typename Check>
void eachCase(const json& list, const char* input_key, Check check) {
  std::size_t i = 0;
  for (const json& c : list) {
    // The trace attaches the label to every failure raised inside check, including failures from
    // helpers such as fromHex and verifies.
    SCOPED_TRACE(label(c, i++, input_key));
    // Only json exceptions are caught: a missing key (at) or a wrong type (get) becomes one
    // failure for this vector and the loop continues. An ASSERT inside check returns only from
    // that lambda.
    try {
      check(c);
    } catch (const json::exception& e) {
      ADD_FAILURE() << "malformed vector: " << e.what();
    }
  }
}

// On bad hex it records a failure and returns an empty string, so the caller carries on with a
// value that will not match.
std::string fromHex(const std::string& hex) {
  std::optional<Bytes> raw = HexDecode(hex);
  EXPECT_TRUE(raw.has_value()) << "vector holds bad hex: " << hex;
  if (!raw) return "";
  return std::string(raw->begin(), raw->end());
}

Bytes bytesFromHex(const std::string& hex) {
  std::string raw = fromHex(hex);
  return Bytes(raw.begin(), raw.end());
}

std::vector<std::string> texts(const json& list) { return list.get<std::vector<std::string>>(); }

// Parses the key text and reports whether the signature verifies; a key text that fails
// to parse is a failure of its own.
bool verifies(const std::string& key_text, const std::string& message,
              const std::string& sig_text) {
  // A failed parse is its own failure and short-circuits, so Verify is never reached on an error
  // result.
  base::Result<PublicKey> key = ParsePublicKey(key_text);
  EXPECT_TRUE(key.ok()) << key_text << ": " << key.error().text();
  return key.ok() && key->Verify(message, sig_text);
}

// The keys file is parsed once per suite and deleted afterwards; keys() is valid only between
// SetUpTestSuite and TearDownTestSuite.
class GoldenKeysTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { keys_ = new json(loadGolden("keys.json")); }
  static void TearDownTestSuite() {
    delete keys_;
    keys_ = nullptr;
  }
  static const json& keys() { return *keys_; }

 private:
  static json* keys_;
};
json* GoldenKeysTest::keys_ = nullptr;

TEST_F(GoldenKeysTest, Rfc8032SignsAndVerifies) {
  eachCase(section(keys(), {"rfc8032"}), nullptr, [](const json& c) {
    // The signer takes the seed followed by the public key, so the two hex strings are
    // concatenated before decoding.
    auto signer = NewEd25519Signer(bytesFromHex(text(c, "seed") + text(c, "public")));
    ASSERT_TRUE(signer.ok()) << signer.error().text();
    EXPECT_EQ((*signer)->Public().String(), text(c, "key_text"));
    EXPECT_EQ(NodeIDOf((*signer)->Public()), text(c, "node_id"));
    std::string message = fromHex(text(c, "message_hex"));
    // Ed25519 signing is deterministic, so the produced signature text must equal the vector's
    // exactly.
    base::Result<std::string> sig = SignHex(**signer, message);
    ASSERT_TRUE(sig.ok()) << sig.error().text();
    EXPECT_EQ(*sig, text(c, "signature_text"));
    EXPECT_TRUE(verifies(text(c, "key_text"), message, text(c, "signature_text")));
  });
}

TEST_F(GoldenKeysTest, Rfc6979P256Verifies) {
  // This section is a single object rather than a list, so it is wrapped in a one-element array to
  // reuse eachCase.
  eachCase(json::array({section(keys(), {"rfc6979_p256"})}), nullptr, [](const json& c) {
    EXPECT_TRUE(
        verifies(text(c, "key_text"), fromHex(text(c, "message_hex")), text(c, "signature_text")));
  });
}

TEST_F(GoldenKeysTest, KeyTextsParse) {
  eachCase(json::array({section(keys(), {"ed25519_key"})}), nullptr, [](const json& c) {
    base::Result<PublicKey> key = ParsePublicKey(text(c, "key_text"));
    ASSERT_TRUE(key.ok()) << key.error().text();
    EXPECT_EQ(key->alg(), Alg::kEd25519);
    EXPECT_EQ(key->String(), text(c, "key_text"));
    EXPECT_EQ(NodeIDOf(*key), text(c, "node_id"));
    // Checks the vector itself: the private key hex is the seed followed by the public key hex.
    EXPECT_EQ(text(c, "private_key_hex"), text(c, "seed") + text(c, "public_hex"));
    auto signer = NewEd25519Signer(bytesFromHex(text(c, "private_key_hex")));
    ASSERT_TRUE(signer.ok()) << signer.error().text();
    EXPECT_EQ((*signer)->Public(), *key);
  });
  eachCase(json::array({section(keys(), {"es256_key"})}), nullptr, [](const json& c) {
    base::Result<PublicKey> key = ParsePublicKey(text(c, "key_text"));
    ASSERT_TRUE(key.ok()) << key.error().text();
    EXPECT_EQ(key->alg(), Alg::kEs256);
    // The ES256 key text is the uncompressed point: a 0x04 prefix, then X, then Y.
    EXPECT_EQ(key->String(), "es256:0x" + text(c, "point_hex"));
    EXPECT_EQ(key->String(), "es256:0x04" + text(c, "x") + text(c, "y"));
    // An ES256 key gives an empty node id; among the cases shown, only Ed25519 keys yield one.
    EXPECT_EQ(NodeIDOf(*key), "");
  });
}

TEST_F(GoldenKeysTest, Es256DerConversions) {
  eachCase(section(keys(), {"es256_der"}), nullptr, [](const json& c) {
    std::string key = text(c, "key_text");
    std::string message = fromHex(text(c, "message_hex"));
    // The signature text is the plain r followed by s in hex, not DER.
    EXPECT_EQ(text(c, "signature_text"), "0x" + text(c, "r") + text(c, "s"));
    EXPECT_TRUE(verifies(key, message, text(c, "signature_text"))) << "r||s";
    // The n−s twin of the same signature must also verify, while r = 0 and r = n must both be
    // rejected.
    EXPECT_TRUE(verifies(key, message, text(c, "n_minus_s_signature_text"))) << "n-s twin";
    EXPECT_FALSE(verifies(key, message, text(c, "r_zero_signature_text"))) << "r = 0";
    EXPECT_FALSE(verifies(key, message, text(c, "r_equals_n_signature_text"))) << "r = n";
  });
}

TEST_F(GoldenKeysTest, VerifyCases) {
  eachCase(section(keys(), {"verify_cases"}), nullptr, [](const json& c) {
    // Every key in these cases must parse, since verifies records a failure otherwise; only the
    // signature outcome varies.
    EXPECT_EQ(verifies(text(c, "key"), fromHex(text(c, "message_hex")), text(c, "signature_text")),
              c.at("expect").get<bool>());
  });
}

TEST_F(GoldenKeysTest, ParsePublicKey) {
  eachCase(section(keys(), {"parse_public_key"}), "text", [](const json& c) {
    base::Result<PublicKey> key = ParsePublicKey(text(c, "text"));
    if (wantsError(c)) {
      // The message expression, including key->String(), runs only if the assertion fails, that
      // is, only when a key was actually parsed.
      ASSERT_FALSE(key.ok()) << "parsed as " << key->String();
      EXPECT_EQ(key.error().text(), text(c, "expect_error"));
    } else {
      ASSERT_TRUE(key.ok()) << key.error().text();
      EXPECT_EQ(key->String(), text(c, "expect_key"));
    }
  });
}

TEST_F(GoldenKeysTest, NodeKey) {
  eachCase(section(keys(), {"node_key"}), "node_id", [](const json& c) {
    base::Result<PublicKey> key = NodeKey(text(c, "node_id"));
    if (wantsError(c)) {
      ASSERT_FALSE(key.ok()) << "parsed as " << key->String();
      EXPECT_EQ(key.error().text(), text(c, "expect_error"));
    } else {
      ASSERT_TRUE(key.ok()) << key.error().text();
      EXPECT_EQ(key->String(), text(c, "expect_key"));
      // Round trip: the node id yields a key, and that key yields the same id back.
      EXPECT_EQ(NodeIDOf(*key), text(c, "node_id"));
    }
  });
}

TEST_F(GoldenKeysTest, NodeIDOf) {
  eachCase(section(keys(), {"node_id_of"}), "key", [](const json& c) {
    base::Result<PublicKey> key = ParsePublicKey(text(c, "key"));
    ASSERT_TRUE(key.ok()) << key.error().text();
    EXPECT_EQ(NodeIDOf(*key), text(c, "expect"));
  });
}

// Collected into a std::map keyed by id, so the comparison does not depend on the order in which
// KeySet yields its keys.
std::map<std::string, std::string> keyTexts(const KeySet& set) {
  std::map<std::string, std::string> out;
  for (const auto& [id, key] : set.keys()) out[id] = key.String();
  return out;
}

TEST_F(GoldenKeysTest, ParseKeySet) {
  eachCase(section(keys(), {"parse_key_set"}), "text", [](const json& c) {
    base::Result<KeySet> set = ParseKeySet(text(c, "text"));
    if (wantsError(c)) {
      // set->size() is evaluated only when the assertion fails, that is, when a set was actually
      // parsed.
      ASSERT_FALSE(set.ok()) << "parsed " << set->size() << " keys";
      EXPECT_EQ(set.error().text(), text(c, "expect_error"));
    } else {
      ASSERT_TRUE(set.ok()) << set.error().text();
      EXPECT_EQ(keyTexts(*set), (c.at("expect").get<std::map<std::string, std::string>>()));
    }
  });
  // A single example object, wrapped in an array as above.
  eachCase(json::array({section(keys(), {"key_set_example"})}), nullptr, [](const json& c) {
    base::Result<KeySet> set = ParseKeySet(text(c, "text"));
    ASSERT_TRUE(set.ok()) << set.error().text();
    EXPECT_EQ(keyTexts(*set), (c.at("entries").get<std::map<std::string, std::string>>()));
  });
}

TEST(GoldenDerivedTest, DomainHash) {
  // derived.json is loaded inside each test that uses it rather than cached for the suite.
  json doc = loadGolden("derived.json");
  eachCase(section(doc, {"domain_hash"}), nullptr, [](const json& c) {
    EXPECT_EQ(DomainHash(text(c, "domain"), texts(c.at("parts"))), text(c, "expect"));
    // The preimage vector pins the exact bytes DomainHash hashes for the domain and parts;
    // digesting it directly must give the same hash.
    EXPECT_EQ(Digest(text(c, "preimage")), text(c, "expect")) << "pre-image";
  });
}

TEST(GoldenDerivedTest, Digest) {
  json doc = loadGolden("derived.json");
  eachCase(section(doc, {"digest"}), "input",
           [](const json& c) { EXPECT_EQ(Digest(text(c, "input")), text(c, "expect")); });
}

class GoldenBuilderTest : public ::testing::Test {
 protected:
  // records.json is parsed once per suite and deleted afterwards, like the keys file above.
  static void SetUpTestSuite() { records_ = new json(loadGolden("records.json")); }
  static void TearDownTestSuite() {
    delete records_;
    records_ = nullptr;
  }
  // Every builder section lives under /builder in records.json.
  static const json& builder(const char* key) { return section(*records_, {"builder", key}); }

 private:
  static json* records_;
};
json* GoldenBuilderTest::records_ = nullptr;

// Replays one recorded builder call. The value's JSON type must fit the op (string, integer or
// string list); otherwise get throws and eachCase marks the vector malformed.
void applyOp(canon& b, const json& op) {
  std::string name = text(op, "op");
  std::string key = text(op, "key");
  const json& value = op.at("value");
  if (name == "line") {
    b.line(key, value.get<std::string>());
  } else if (name == "num") {
    b.num(key, value.get<std::int64_t>());
  } else if (name == "set") {
    b.set(key, texts(value));
  } else if (name == "seq") {
    b.seq(key, texts(value));
  } else {
    ADD_FAILURE() << "unknown builder op " << name;
  }
}

TEST_F(GoldenBuilderTest, CanonOps) {
  eachCase(builder("canon"), nullptr, [](const json& c) {
    canon b = newCanon(text(c, "kind"), text(c, "plane"));
    for (const json& op : c.at("ops")) applyOp(b, op);
    // Expected errors are checked on bytes(), after all ops have run.
    base::Result<std::string> got = b.bytes();
    if (wantsError(c)) {
      ASSERT_FALSE(got.ok()) << "built " << *got;
      EXPECT_EQ(got.error().text(), text(c, "expect_error"));
      // Every error vector in this section must carry the forbidden-character error, checked by Is
      // as well as by text.
      EXPECT_TRUE(got.error().Is(ErrForbiddenCharacter));
    } else {
      ASSERT_TRUE(got.ok()) << got.error().text();
      EXPECT_EQ(*got, text(c, "expect"));
    }
  });
}

TEST_F(GoldenBuilderTest, JoinSet) {
  eachCase(builder("join_set"), "input", [](const json& c) {
    std::vector<std::string> input = texts(c.at("input"));
    // A copy is kept to prove that JoinSet leaves its argument unchanged.
    std::vector<std::string> before = input;
    EXPECT_EQ(JoinSet(input), text(c, "expect"));
    EXPECT_EQ(input, before) << "the caller's list changed";
  });
}

// Vectors of a text -> wire integer function: the value or the exact error text.
template <typename Fn>
void checkIntCases(const json& list, Fn fn) {
  // fn is captured by reference; an ASSERT here returns only from this lambda.
  eachCase(list, "text", [&](const json& c) {
    base::Result<std::int64_t> got = fn(text(c, "text"));
    if (wantsError(c)) {
      // *got is streamed only when the assertion fails, that is, when a value was read.
      ASSERT_FALSE(got.ok()) << "read as " << *got;
      EXPECT_EQ(got.error().text(), text(c, "expect_error"));
    } else {
      ASSERT_TRUE(got.ok()) << got.error().text();
      EXPECT_EQ(*got, c.at("expect").get<std::int64_t>());
    }
  });
}

TEST_F(GoldenBuilderTest, ParseWireInt) {
  checkIntCases(builder("parse_wire_int"), [](std::string_view t) { return ParseWireInt(t); });
}

TEST_F(GoldenBuilderTest, ResidualSeconds) {
  checkIntCases(builder("residual_seconds"), [](std::string_view t) { return ResidualSeconds(t); });
}

TEST_F(GoldenBuilderTest, IsEndpoint) {
  eachCase(builder("is_endpoint"), "text", [](const json& c) {
    EXPECT_EQ(IsEndpoint(text(c, "text")), c.at("expect").get<bool>());
  });
}

TEST_F(GoldenBuilderTest, AccountingRows) {
  // The same rows as the accounting test, run under eachCase so that one malformed vector does not
  // stop the rest.
  eachCase(builder("accounting_rows"), "row", [](const json& c) {
    base::Result<AccountingRow> got = ParseAccountingRow(text(c, "row"));
    if (wantsError(c)) {
      ASSERT_FALSE(got.ok()) << "accepted";
      EXPECT_EQ(got.error().text(), text(c, "expect_error"));
      return;
    }
    ASSERT_TRUE(got.ok()) << got.error().text();
    const json& want = c.at("expect");
    EXPECT_EQ(got->App, text(want, "app"));
    EXPECT_EQ(got->Profile, text(want, "profile"));
    EXPECT_EQ(got->Shard, want.at("shard").get<std::int64_t>());
    EXPECT_EQ(got->Window, text(want, "window"));
    EXPECT_EQ(got->Metric, text(want, "metric"));
    EXPECT_EQ(got->Value, want.at("value").get<std::int64_t>());
  });
}

}  // namespace
}  // namespace dpwire
