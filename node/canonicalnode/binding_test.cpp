/*
 * Tests the node-binding statement through the exact thirteen-line text of one valid binding, a
 * table of small changes paired with the error each must give, the empty capability list and the
 * JSON round trip. Every case starts from validBinding, whose expiry is exactly 600 seconds after
 * issue, so each limit is one change away from a passing value. Error texts are compared whole,
 * which also pins down which check wins when two fields are wrong.
 */
#include "node/canonicalnode/binding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node/canonicalnode/errors.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/strict_json.h"

namespace canonicalnode {
namespace {

constexpr char kNode[] = "0x885adf9e89055fd37a956ba3d08d266e4f4306fb0613fbd1f2dbd46938d17846";
constexpr char kCommitment[] = "0x3950d54db82c82646b5ba186177a761624eaac982f50bc8f4a63405faa70eeaa";
constexpr char kMalformed[] = "canonicalnode: node binding is malformed";
constexpr char kSetOrder[] = "canonicalnode: set is not in canonical order (sorted, no duplicates)";

// A binding that passes every check; each case copies it and changes one or two fields.
NodeBinding validBinding() {
  NodeBinding b;
  b.Env = "production";
  b.Audience = "https://registry.velmo.example";
  b.Binding = "bnd_2f893c844247162bc886216e86336023";
  b.Nonce = "0x93302b428ad4aa68212fca05d6b2363e";
  b.Node = kNode;
  b.RootCommitment = kCommitment;
  b.Platform = "linux/amd64";
  b.Class = "velmo_first_party";
  b.Capabilities = {"probe.v1"};
  b.IssuedAt = 1767230600;
  // 1767231200 - 1767230600 = 600, the largest span allowed.
  b.ExpiresAt = 1767231200;
  return b;
}

TEST(BindingTest, ThirteenLines) {
  const std::vector<std::string> lines = {
      "velmo-korvex node-binding-v1",
      "domain: velmo.korvex.node.v1/binding",
      "env: production",
      "audience: https://registry.velmo.example",
      "binding: bnd_2f893c844247162bc886216e86336023",
      "nonce: 0x93302b428ad4aa68212fca05d6b2363e",
      std::string("node: ") + kNode,
      std::string("root_commitment: ") + kCommitment,
      "platform: linux/amd64",
      "class: velmo_first_party",
      "capabilities: probe.v1",
      "issued_at: 1767230600",
      "expires_at: 1767231200",
  };
  std::string want;
  // Puts a newline between lines and none after the last, so the expected text has no trailing
  // newline.
  for (const std::string& line : lines) want += (want.empty() ? "" : "\n") + line;
  base::Result<std::string> text = validBinding().Canonical();
  ASSERT_TRUE(text.ok()) << text.error().text();
  EXPECT_EQ(*text, want);
}

TEST(BindingTest, Rules) {
  struct Case {
    const char* name;
    void (*change)(NodeBinding&);
    std::string want;  // the error text; empty: valid
  };
  // Boundary cases come in pairs on either side of a limit, for example 600 and 601 seconds, or
  // audiences of 200 and 201 characters.
  const Case cases[] = {
      {"valid for exactly 600 seconds", [](NodeBinding&) {}, ""},
      {"valid for one second", [](NodeBinding& b) { b.ExpiresAt = b.IssuedAt + 1; }, ""},
      {"601 seconds", [](NodeBinding& b) { b.ExpiresAt = b.IssuedAt + 601; }, kMalformed},
      {"expires at issue", [](NodeBinding& b) { b.ExpiresAt = b.IssuedAt; }, kMalformed},
      {"issued at zero", [](NodeBinding& b) { b.IssuedAt = 0; }, kMalformed},
      {"audience of 200", [](NodeBinding& b) { b.Audience = std::string(200, 'a'); }, ""},
      {"audience of 201", [](NodeBinding& b) { b.Audience = std::string(201, 'a'); }, kMalformed},
      {"audience with a blank", [](NodeBinding& b) { b.Audience = "https://x y"; }, kMalformed},
      {"audience empty", [](NodeBinding& b) { b.Audience.clear(); }, kMalformed},
      {"env unknown", [](NodeBinding& b) { b.Env = "Production"; }, kMalformed},
      {"binding id upper case",
       [](NodeBinding& b) { b.Binding = "BND_2F893C844247162BC886216E86336023"; }, kMalformed},
      {"binding id short", [](NodeBinding& b) { b.Binding.pop_back(); }, kMalformed},
      {"nonce of 64 digits", [](NodeBinding& b) { b.Nonce = kCommitment; }, kMalformed},
      {"node invalid", [](NodeBinding& b) { b.Node = "0x1"; }, kMalformed},
      {"commitment upper case", [](NodeBinding& b) { b.RootCommitment[2] = 'A'; }, kMalformed},
      {"platform darwin/arm64", [](NodeBinding& b) { b.Platform = "darwin/arm64"; }, ""},
      {"platform -", [](NodeBinding& b) { b.Platform = "-"; }, ""},
      {"platform capital D", [](NodeBinding& b) { b.Platform = "Darwin/arm64"; },
       "canonicalnode: platform must look like <os>/<arch> or be \"-\", got \"Darwin/arm64\""},
      {"platform before class",
       [](NodeBinding& b) {
         // Both the platform and the class are bad; the platform error is expected because the
         // platform is checked first.
         b.Platform = "macos";
         b.Class = "provider";
       },
       "canonicalnode: platform must look like <os>/<arch> or be \"-\", got \"macos\""},
      {"class unknown", [](NodeBinding& b) { b.Class = "unknown"; }, ""},
      {"class community_provider", [](NodeBinding& b) { b.Class = "community_provider"; }, ""},
      {"class provider", [](NodeBinding& b) { b.Class = "provider"; },
       "canonicalnode: unknown class \"provider\""},
      {"malformed before platform",
       [](NodeBinding& b) {
         // A bad nonce combined with a bad platform gives the malformed error, since fieldsValid
         // runs before ParsePlatform.
         b.Platform = "macos";
         b.Nonce.clear();
       },
       kMalformed},
      {"capability in capitals", [](NodeBinding& b) { b.Capabilities = {"P2P"}; },
       "canonicalnode: unknown capability \"P2P\" (p2p, relay, storage or a <profile>.v<N> id)"},
      {"capabilities sorted",
       [](NodeBinding& b) {
         b.Capabilities = {"p2p", "probe.v1"};
       },
       ""},
      {"capabilities unsorted",
       [](NodeBinding& b) {
         // Each capability parses on its own, so only the builder's set line notices the wrong
         // order.
         b.Capabilities = {"probe.v1", "p2p"};
       },
       kSetOrder},
      {"capabilities repeated",
       [](NodeBinding& b) {
         b.Capabilities = {"p2p", "p2p"};
       },
       kSetOrder},
      {"issued at the largest number",
       [](NodeBinding& b) {
         // 2^53 - 1, the largest integer a double holds exactly; the span stays 600, so
         // fieldsValid passes and the error comes from the builder.
         b.IssuedAt = 9007199254740991;
         b.ExpiresAt = b.IssuedAt + 600;
       },
       ErrNonCanonicalValue.text()},
  };
  for (const Case& c : cases) {
    NodeBinding b = validBinding();
    c.change(b);
    base::Result<std::string> text = b.Canonical();
    // An empty want means the case must pass; gtest evaluates the streamed error text only when
    // the expectation fails.
    if (c.want.empty()) {
      EXPECT_TRUE(text.ok()) << c.name << ": " << text.error().text();
    } else {
      // ASSERT stops here on failure, so error() is never read from a successful result.
      ASSERT_FALSE(text.ok()) << c.name;
      EXPECT_EQ(text.error().text(), c.want) << c.name;
    }
  }
}

TEST(BindingTest, NoCapabilities) {
  NodeBinding b = validBinding();
  // An empty list is accepted, and the set line writes "-" for it.
  b.Capabilities.clear();
  base::Result<std::string> text = b.Canonical();
  ASSERT_TRUE(text.ok());
  EXPECT_TRUE(text->ends_with("\ncapabilities: -\nissued_at: 1767230600\nexpires_at: 1767231200"));
}

TEST(BindingTest, JsonForm) {
  const std::string json =
      R"({"env":"production","audience":"https://registry.velmo.example",)"
      R"("binding":"bnd_2f893c844247162bc886216e86336023",)"
      R"("nonce":"0x93302b428ad4aa68212fca05d6b2363e","node":")" +
      std::string(kNode) + R"(","root_commitment":")" + kCommitment +
      R"(","platform":"linux/amd64","class":"velmo_first_party","capabilities":["probe.v1"],)"
      R"("issued_at":1767230600,"expires_at":1767231200})";
  // Field order in the JSON follows the Fields visitor of NodeBinding.
  EXPECT_EQ(dpwire::EncodeJSON(validBinding()), json);
  NodeBinding decoded;
  ASSERT_TRUE(dpwire::DecodeStrictJSON(json, &decoded).ok());
  // Decoding the JSON back must give the same statement text as the original value.
  EXPECT_EQ(*decoded.Canonical(), *validBinding().Canonical());
}

}  // namespace
}  // namespace canonicalnode
