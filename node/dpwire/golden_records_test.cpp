// Checks the directory, candidate list, node entry, descriptor and hello records against
// the independently made vectors in testdata/golden/records.json: wire JSON in, canonical
// text, digest and signatures out, byte for byte.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>

#include "node/dpwire/canon.h"
#include "node/dpwire/directory.h"
#include "node/dpwire/golden_testutil.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/keys.h"
#include "node/dpwire/node_records.h"
#include "node/dpwire/sign.h"

namespace dpwire {
namespace {

using nlohmann::json;

const json& records() {
  static const json kRecords = loadGolden("records.json");
  return kRecords;
}

// Calls f with a default value of the wire type of kind; false for kinds of other records.
template <class F>
bool withKind(std::string_view kind, F&& f) {
  if (kind == "directory") {
    f(DirectoryEnvelope{});
  } else if (kind == "candidates") {
    f(CandidatesEnvelope{});
  } else if (kind == "node") {
    f(NodeEntryEnvelope{});
  } else if (kind == "descriptor") {
    f(SignedDescriptor{});
  } else if (kind == "hello") {
    f(SignedHello{});
  } else {
    return false;
  }
  return true;
}

// Envelopes verify with the vector's key set; relay-signed records with their node's key.
template <class R>
base::Error verifyRecord(const R& r, const json& vec) {
  if constexpr (requires(const KeySet& k) { r.Verify(k); }) {
    base::Result<KeySet> keys = ParseKeySet(vec.value("key_set", ""));
    if (!keys.ok()) return keys.error();
    return r.Verify(*keys);
  } else {
    base::Result<PublicKey> key = NodeKey(r.Node);
    if (!key.ok()) return key.error();
    return VerifyObject(r, *key, r.Sig);
  }
}

template <class R>
base::Result<std::string> recordDigest(const R& r) {
  if constexpr (std::is_base_of_v<Descriptor, R>) {
    return r.DescriptorDigest();
  } else if constexpr (std::is_base_of_v<Hello, R>) {
    return HelloEvidence(r);
  } else {
    base::Result<std::string> text = r.Canonical();
    if (!text.ok()) return text.error();
    return Digest(*text);
  }
}

std::string errorText(const base::Error& err) { return err.ok() ? "" : err.text(); }

TEST(GoldenRecordsTest, Records) {
  ASSERT_TRUE(records().is_object()) << "testdata/golden/records.json is missing or invalid";
  std::map<std::string, int> positive, negative;
  for (const json& vec : records().at("records")) {
    const std::string name = vec.value("name", "");
    const std::string kind = vec.value("kind", "");
    withKind(kind, [&](auto proto) {
      using R = decltype(proto);
      SCOPED_TRACE(name);
      if (vec.contains("expect_error")) {
        ++negative[kind];
        R r;
        ASSERT_TRUE(DecodeJSON(vec.at("json").dump(), &r).ok());
        EXPECT_EQ(errorText(r.Canonical().error()), vec.at("expect_error").get<std::string>());
        return;
      }
      ++positive[kind];
      // The peer's own key order, and the sorted form: both must give the same record.
      for (const std::string& text :
           {vec.at("json_text").get<std::string>(), vec.at("json").dump()}) {
        R r;
        ASSERT_TRUE(DecodeJSON(text, &r).ok());
        base::Result<std::string> canonical = r.Canonical();
        ASSERT_TRUE(canonical.ok()) << canonical.error().text();
        EXPECT_EQ(*canonical, vec.at("canonical").get<std::string>());
        base::Result<std::string> digest = recordDigest(r);
        ASSERT_TRUE(digest.ok());
        EXPECT_EQ(*digest, vec.at("digest").get<std::string>());
        EXPECT_EQ(errorText(verifyRecord(r, vec)), "");

        const json& sig = vec.at("signature");
        EXPECT_EQ(r.Sig, sig.at("sig").get<std::string>());
        base::Result<PublicKey> key = ParsePublicKey(sig.at("key").get<std::string>());
        ASSERT_TRUE(key.ok());
        EXPECT_EQ(errorText(VerifyObject(r, *key, r.Sig)), "");
      }
      // What this node would write is what the peer wrote.
      R r;
      ASSERT_TRUE(DecodeJSON(vec.at("json_text").get<std::string>(), &r).ok());
      EXPECT_EQ(EncodeJSON(r), vec.at("json_text").get<std::string>());
    });
  }
  for (const char* kind : {"directory", "candidates", "node", "descriptor", "hello"}) {
    EXPECT_GT(positive[kind], 0) << kind;
    EXPECT_GT(negative[kind], 0) << kind;
  }
}

TEST(GoldenRecordsTest, VerifyCases) {
  ASSERT_TRUE(records().is_object());
  int checked = 0;
  for (const json& vec : records().at("verify_cases")) {
    const std::string name = vec.value("name", "");
    withKind(vec.value("kind", ""), [&](auto proto) {
      using R = decltype(proto);
      SCOPED_TRACE(name);
      R r;
      ASSERT_TRUE(DecodeJSON(vec.at("json").dump(), &r).ok());
      const json& want = vec.at("expect_error");
      EXPECT_EQ(errorText(verifyRecord(r, vec)), want.is_null() ? "" : want.get<std::string>());
      ++checked;
    });
  }
  EXPECT_GE(checked, 10);
}

}  // namespace
}  // namespace dpwire
