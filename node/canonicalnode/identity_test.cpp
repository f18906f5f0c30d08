/*
 * Tests the identity parsers and checks with tables of accepted and rejected texts. Cases sit at
 * the edges of each rule: exact lengths and one more or one less, upper case where lower case is
 * required, a trailing newline, the empty text and the excluded Crockford letters. Error texts are
 * compared whole, and one test checks that a very long input is cut short in the error message.
 */
#include "node/canonicalnode/identity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node/dpwire/crypto.h"

namespace canonicalnode {
namespace {

constexpr char kKeyHex[] = "885adf9e89055fd37a956ba3d08d266e4f4306fb0613fbd1f2dbd46938d17846";

TEST(IdentityTest, NodeID) {
  // A 64-digit lowercase body used to build ids that are one character short, one too long, or
  // have a wrong prefix.
  const std::string hex64(64, 'a');
  struct Case {
    std::string id;
    bool valid;
  };
  const Case cases[] = {
      {"0x" + std::string(kKeyHex), true},
      {"0x" + hex64, true},
      {"0X" + hex64, false},
      {"0x" + std::string(64, 'A'), false},
      {"0x" + hex64.substr(1), false},
      {"0x" + hex64 + "a", false},
      {"0x" + hex64 + "\n", false},
      {"", false},
  };
  // The "\n" case must fail, so the match has to cover the whole text and not stop before a
  // trailing newline.
  for (const Case& c : cases) EXPECT_EQ(NodeID(c.id).Valid(), c.valid) << c.id;

  // A NodeID is a text: it compares with and converts to texts.
  NodeID id = std::string("0x") + kKeyHex;
  // NodeID converts to std::string and back without loss, and equality compares the text.
  std::string text = id;
  EXPECT_EQ(id, text);
  EXPECT_EQ(id, NodeID(text));
  EXPECT_NE(id, NodeID("0x" + hex64));
}

TEST(IdentityTest, NodeIDFromKey) {
  auto key = *dpwire::HexDecode(kKeyHex);
  base::Result<NodeID> id = NodeIDFromKey(key);
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(*id, std::string("0x") + kKeyHex);
  EXPECT_TRUE(id->Valid());
  // Zero bytes and sizes around 32 all give the same error; only exactly 32 bytes is accepted.
  for (std::size_t size : {0, 31, 33, 64}) {
    base::Result<NodeID> bad = NodeIDFromKey(dpwire::Bytes(size, 1));
    ASSERT_FALSE(bad.ok()) << size;
    EXPECT_EQ(bad.error().text(), "canonicalnode: not an Ed25519 public key");
  }
}

TEST(IdentityTest, CapabilityStateServing) {
  for (const char* s : {"requested", "admitted", "active"}) {
    EXPECT_TRUE(CapabilityState(s).Serving()) << s;
  }
  // Matching is exact, so case and a trailing space both count.
  for (const char* s : {"", "revoked", "suspended", "Active", "active "}) {
    EXPECT_FALSE(CapabilityState(s).Serving()) << s;
  }
}

TEST(IdentityTest, ParseRootID) {
  constexpr char kError[] =
      "canonicalnode: root id must be velmoid_ + 26 Crockford base32 characters";
  struct Case {
    std::string text;
    bool valid;
  };
  // Between them the valid ids use every allowed letter. The invalid ones end in I, L, O or U, use
  // lower case, have 25 or 27 body characters, or have a wrong prefix.
  const Case cases[] = {
      {"velmoid_01HZX3K8Q9V7M2N4P6R8S0T1W3", true},
      {"velmoid_0123456789ABCDEFGHJKMNPQRS", true},
      {"velmoid_TVWXYZ0000000000000000000Z", true},
      {"velmoid_0123456789ABCDEFGHJKMNPQRI", false},
      {"velmoid_0123456789ABCDEFGHJKMNPQRL", false},
      {"velmoid_0123456789ABCDEFGHJKMNPQRO", false},
      {"velmoid_0123456789ABCDEFGHJKMNPQRU", false},
      {"velmoid_0123456789abcdefghjkmnpqrs", false},
      {"velmoid_0123456789ABCDEFGHJKMNPQR", false},    // 25
      {"velmoid_0123456789ABCDEFGHJKMNPQRST", false},  // 27
      {"VELMOID_0123456789ABCDEFGHJKMNPQRS", false},
      {"velmoid-0123456789ABCDEFGHJKMNPQRS", false},
      {"velmoid_0123456789ABCDEFGHJKMNPQRS\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    base::Result<std::string> got = ParseRootID(c.text);
    if (c.valid) {
      ASSERT_TRUE(got.ok()) << c.text;
      EXPECT_EQ(*got, c.text);
    } else {
      ASSERT_FALSE(got.ok()) << c.text;
      EXPECT_EQ(got.error().text(), kError) << c.text;
    }
  }
}

TEST(IdentityTest, ParsePlatform) {
  const std::string part32(32, 'a');
  struct Case {
    std::string text;
    bool valid;
  };
  // The part32 cases test the 32-character limit, where one extra character on either side fails.
  const Case cases[] = {
      {"linux/amd64", true},
      {"linux/arm64", true},
      {"darwin/arm64", true},
      {"-", true},
      {"a/b", true},
      {"linux/x86_64", true},
      {"0s.1_-/9.x_-", true},
      {part32 + "/" + part32, true},
      {part32 + "a/b", false},
      {"a/" + part32 + "a", false},
      {"Darwin/arm64", false},
      {"darwin", false},
      {"darwin/", false},
      {"/arm64", false},
      {"-linux/amd64", false},
      {"linux/.amd64", false},
      {"linux/arm64/v8", false},
      {"linux/amd64\n", false},
      {"--", false},
      {"", false},
  };
  for (const Case& c : cases) {
    base::Result<Platform> got = ParsePlatform(c.text);
    if (c.valid) {
      ASSERT_TRUE(got.ok()) << c.text;
      EXPECT_EQ(*got, c.text);
    } else {
      ASSERT_FALSE(got.ok()) << c.text;
    }
  }
  // The error quotes the input as given, with its case unchanged.
  EXPECT_EQ(ParsePlatform("Darwin/arm64").error().text(),
            "canonicalnode: platform must look like <os>/<arch> or be \"-\", got "
            "\"Darwin/arm64\"");
  // Control characters are escaped inside the quotes, so a tab shows as backslash t.
  EXPECT_EQ(ParsePlatform("a\tb").error().text(),
            "canonicalnode: platform must look like <os>/<arch> or be \"-\", got \"a\\tb\"");
}

TEST(IdentityTest, OutsideTextInErrorsIsBounded) {
  // The input is 100000 characters; its error must stay under 400 bytes and end with an ellipsis
  // inside the closing quote.
  const std::string huge(100000, 'X');
  std::string text = ParsePlatform(huge).error().text();
  EXPECT_LT(text.size(), 400u);
  EXPECT_TRUE(text.ends_with("XXX…\"")) << text;
  EXPECT_LT(ParseCapability(huge).error().text().size(), 400u);
}

TEST(IdentityTest, ParseCapability) {
  // a.v9999 has the longest allowed version, four digits with no leading zero; probe.v0 and
  // probe.v10000 below both fail.
  for (const char* valid :
       {"p2p", "relay", "storage", "probe.v1", "desktop-refusal-probe.v12", "a.v9999"}) {
    base::Result<Capability> got = ParseCapability(valid);
    ASSERT_TRUE(got.ok()) << valid;
    EXPECT_EQ(*got, valid);
  }
  for (const char* invalid :
       {"P2P", "Relay", "probe", "probe.v0", "probe.v10000", "", "-", "p2p ", "1probe.v1"}) {
    base::Result<Capability> got = ParseCapability(invalid);
    ASSERT_FALSE(got.ok()) << invalid;
    EXPECT_EQ(got.error().text(), "canonicalnode: unknown capability \"" + std::string(invalid) +
                                      "\" (p2p, relay, storage or a <profile>.v<N> id)");
  }
}

TEST(IdentityTest, ParseAndNormalizeCapabilities) {
  // Input order and duplicates do not matter, since the result is sorted and unique.
  EXPECT_EQ(*ParseCapabilities({"storage", "p2p", "storage"}),
            (std::vector<Capability>{"p2p", "storage"}));
  EXPECT_EQ(*ParseCapabilities({"probe.v1", "p2p", "relay", "storage"}),
            (std::vector<Capability>{"p2p", "probe.v1", "relay", "storage"}));
  EXPECT_TRUE(ParseCapabilities({})->empty());
  // The first bad text decides.
  EXPECT_EQ(ParseCapabilities({"relay", "P2P", "x"}).error().text(),
            "canonicalnode: unknown capability \"P2P\" (p2p, relay, storage or a <profile>.v<N> "
            "id)");

  // The list is const and is checked again after the call, showing that NormalizeCapabilities
  // works on a copy.
  const std::vector<Capability> list = {"relay", "p2p", "relay"};
  EXPECT_EQ(NormalizeCapabilities(list), (std::vector<Capability>{"p2p", "relay"}));
  EXPECT_EQ(list, (std::vector<Capability>{"relay", "p2p", "relay"}));
}

}  // namespace
}  // namespace canonicalnode
