/*
 * Table tests for Check, CheckCapabilities, CheckOwner, CheckCode, normalize, printableList and
 * Validate. Each case starts from the shared test statement and config, makes one change and
 * compares the error text. text() renders success as "ok", so passes and failures share one
 * expected column.
 */
#include "node/canonicalnode/nodebind/check.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "node/canonicalnode/nodebind/nodebind_testutil.h"

namespace nodebind {
namespace {

// A std::string copy so the build platform can be joined into expected messages.
const std::string kPlatform(buildinfo::kPlatform);

std::string text(const base::Error& err) { return err ? err.text() : "ok"; }

TEST(CheckTest, Check) {
  const canonicalnode::NodeID node = testSigner()->ID();
  struct Case {
    const char* name;
    void (*change)(canonicalnode::NodeBinding&, Config&);
    std::string want;
  };
  const Case cases[] = {
      {"passes", [](canonicalnode::NodeBinding&, Config&) {}, "ok"},
      {"any platform", [](canonicalnode::NodeBinding& b, Config&) { b.Platform = "-"; }, "ok"},
      {"registry written loosely",
       [](canonicalnode::NodeBinding&, Config& c) {
         // The config's registry may differ in case and have a trailing slash and still match the
         // statement's audience; the audience itself gets no such leeway.
         c.Registry = "HTTPS://Registry.Velmo.Example/";
       },
       "ok"},
      {"registry not https",
       [](canonicalnode::NodeBinding&, Config& c) { c.Registry = "http://registry.velmo.example"; },
       "the binding registry must be an https origin (got \"http://registry.velmo.example\")"},
      {"another node",
       [](canonicalnode::NodeBinding& b, Config&) { b.Node = "0x" + std::string(64, 'e'); },
       "the statement names node 0x" + std::string(64, 'e') + "; this node is " + node},
      {"an unprintable node", [](canonicalnode::NodeBinding& b, Config&) { b.Node = "0x\n<b>"; },
       "the statement names node unprintable; this node is " + node},
      {"another registry",
       [](canonicalnode::NodeBinding& b, Config&) { b.Audience = "https://other.example"; },
       "the statement is for registry \"https://other.example\"; this node binds only at " +
           std::string(kTestRegistry)},
      {"the registry with a slash",
       [](canonicalnode::NodeBinding& b, Config&) { b.Audience += "/"; },
       "the statement is for registry \"https://registry.velmo.example/\"; this node binds only "
       "at " +
           std::string(kTestRegistry)},
      {"another platform",
       [](canonicalnode::NodeBinding& b, Config&) { b.Platform = "plan9/mips"; },
       "the statement names platform plan9/mips; this node runs on " + kPlatform +
           ": open the link this node printed"},
      {"a capability too many",
       [](canonicalnode::NodeBinding& b, Config&) {
         // One capability beyond the probe.v1 that the test config serves.
         b.Capabilities = {"p2p", "probe.v1"};
       },
       "the statement requests capabilities this node does not serve (it serves probe.v1): open "
       "the link this node printed"},
  };
  for (const Case& c : cases) {
    canonicalnode::NodeBinding b = testStatement(node);
    Config cfg = testConfig();
    c.change(b, cfg);
    EXPECT_EQ(text(Check(node, cfg, b)), c.want) << c.name;
  }
}

TEST(CheckTest, CheckCapabilities) {
  const std::string missing =
      "the statement does not request probe.v1, which this node serves: ask the binding page "
      "for every served capability";
  struct Case {
    std::vector<std::string> requested;
    std::vector<std::string> served;
    std::string want;
  };
  // These cases show that served lists are normalized, that duplicate requests count once, that an
  // 85-character capability is printed as unprintable, and that serving nothing lists an empty
  // set.
  const Case cases[] = {
      {{"probe.v1"}, {" probe.v1", "probe.v1", ""}, "ok"},
      {{"probe.v1", "probe.v1"}, {"probe.v1"}, "ok"},
      {{"p2p", "probe.v1"}, {"probe.v1", "p2p "}, "ok"},
      {{}, {"probe.v1"}, missing},
      {{"p2p"}, {"probe.v1"}, missing},
      {{"p2p", "probe.v1"},
       {"probe.v1"},
       "the statement requests capabilities this node does not serve (it serves probe.v1): open "
       "the link this node printed"},
      {{"p2p", "probe.v1"},
       {"probe.v1", "", std::string(81, 'a') + ".v1"},
       "the statement does not request unprintable, which this node serves: ask the binding "
       "page for every served capability"},
      {{"p2p"},
       {},
       "the statement requests capabilities this node does not serve (it serves ): open the link "
       "this node printed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(CheckCapabilities(c.requested, c.served)), c.want);
  }
}

TEST(CheckTest, CheckOwner) {
  const canonicalnode::NodeBinding b = testStatement(testSigner()->ID());
  const std::string altered =
      "the binding request is not for the Velmo ID it names: it was altered \xe2\x80\x94 request "
      "a new binding request on the binding page";
  // The nonce changes but the commitment stays the one computed for the old nonce.
  canonicalnode::NodeBinding other_nonce = b;
  other_nonce.Nonce = "0x" + std::string(32, 'f');
  canonicalnode::NodeBinding other_commitment = b;
  // A commitment for another valid ID, with the statement's own nonce.
  other_commitment.RootCommitment = rootCommitment(kOtherVelmoID, b.Nonce);
  struct Case {
    std::string owner;
    const canonicalnode::NodeBinding* statement;
    std::string want;
  };
  const Case cases[] = {
      {kTestVelmoID, &b, "ok"},
      {"", &b,
       "the binding request does not name its owner's Velmo ID: request a new binding request on "
       "the binding page"},
      {"velmoid_01hzx3k8q9v7m2n4p6r8s0t1w3", &b,
       "the binding request names a malformed Velmo ID: request a new binding request on the "
       "binding page"},
      {kOtherVelmoID, &b, altered},  // a valid Velmo ID put in place of the owner's
      {kTestVelmoID, &other_nonce, altered},
      {kTestVelmoID, &other_commitment, altered},
  };
  for (const Case& c : cases) EXPECT_EQ(text(CheckOwner(c.owner, *c.statement)), c.want) << c.owner;
}

// The code must be well formed, repeatable, and move only with the fields in its check text.
TEST(CheckTest, CheckCodeFollowsTheCheckedFieldsOnly) {
  const canonicalnode::NodeBinding b = testStatement(testSigner()->ID());
  const std::string code = CheckCode(b);
  EXPECT_TRUE(std::regex_match(code, std::regex("^[0-9A-F]{4}-[0-9A-F]{4}$"))) << code;
  EXPECT_EQ(CheckCode(b), code);

  struct Case {
    const char* name;
    void (*change)(canonicalnode::NodeBinding&);
    bool same;
  };
  const Case cases[] = {
      {"issued_at", [](canonicalnode::NodeBinding& s) { s.IssuedAt += 1; }, true},
      {"platform", [](canonicalnode::NodeBinding& s) { s.Platform = "-"; }, true},
      {"capabilities", [](canonicalnode::NodeBinding& s) { s.Capabilities.clear(); }, true},
      {"expires_at", [](canonicalnode::NodeBinding& s) { s.ExpiresAt -= 1; }, false},
      {"binding", [](canonicalnode::NodeBinding& s) { s.Binding.back() = '0'; }, false},
      {"node", [](canonicalnode::NodeBinding& s) { s.Node.back() ^= 1; }, false},
      {"root_commitment", [](canonicalnode::NodeBinding& s) { s.RootCommitment.back() ^= 1; },
       false},
      {"nonce", [](canonicalnode::NodeBinding& s) { s.Nonce.back() ^= 1; }, false},
  };
  for (const Case& c : cases) {
    canonicalnode::NodeBinding changed = b;
    c.change(changed);
    EXPECT_EQ(CheckCode(changed) == code, c.same) << c.name;
  }
}

TEST(CheckTest, NormalizeAndPrintableList) {
  // The non-breaking space is trimmed and the tab-only entry is dropped like the empty one.
  EXPECT_EQ(normalize({" probe.v1", "probe.v1", "", "\t", "p2p\xc2\xa0", "b", "a"}),
            (std::vector<std::string>{"a", "b", "p2p", "probe.v1"}));
  EXPECT_EQ(normalize({}), std::vector<std::string>{});
  // Empty prints as "absent" and "a b" as "unprintable", yet both keep their place in the list.
  EXPECT_EQ(printableList({"probe.v1", "", "a b", "p2p"}), "probe.v1,absent,unprintable,p2p");
  EXPECT_EQ(printableList({}), "");
}

TEST(CheckTest, Validate) {
  struct Case {
    const char* name;
    void (*change)(Config&);
    std::string want;
  };
  const Case cases[] = {
      {"valid", [](Config&) {}, "ok"},
      {"registry", [](Config& c) { c.Registry = "registry.example"; },
       "the binding registry must be an https origin (got \"registry.example\")"},
      {"env", [](Config& c) { c.Env = "Production"; },
       "the node's environment \"Production\" is not development, staging or production"},
      {"env unprintable", [](Config& c) { c.Env = "prod\n"; },
       "the node's environment \"unprintable\" is not development, staging or production"},
      {"platform unknown", [](Config& c) { c.Platform = "-"; },
       "the node must know its own platform"},
      {"platform malformed", [](Config& c) { c.Platform = "macOS"; },
       "canonicalnode: platform must look like <os>/<arch> or be \"-\", got \"macOS\""},
      {"no capability", [](Config& c) { c.Capabilities.clear(); },
       "the node serves no capability: there is nothing to bind"},
      {"bad capability",
       [](Config& c) {
         // One unknown entry fails the whole capability list.
         c.Capabilities = {"probe.v1", "Probe"};
       },
       "canonicalnode: unknown capability \"Probe\" (p2p, relay, storage or a <profile>.v<N> "
       "id)"},
  };
  for (const Case& c : cases) {
    Config cfg = testConfig();
    c.change(cfg);
    EXPECT_EQ(text(Validate(cfg)), c.want) << c.name;
  }
}

}  // namespace
}  // namespace nodebind
