/*
 * Checks the rules, canonical text, digests and signatures of the three relay node records. Each
 * rules test starts from a valid sample, applies one mutation per case, and compares Canonical()
 * against an exact error text or success. The digest of a descriptor and the evidence of a hello
 * must equal Digest of the canonical text, or repeat its error. The signing tests sign in memory,
 * then round-trip the records through EncodeJSON and DecodeJSON, so edits to the JSON text show up
 * as signature failures or rule failures.
 */
#include "node/dpwire/node_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "node/dpwire/canon.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/records_testutil.h"

namespace dpwire {
namespace {

// Shared base time: the canonical texts below spell out kIssued + 120 as 1767225720 and kIssued +
// 5 as 1767225605, so changing this constant changes those expected strings.
constexpr std::int64_t kIssued = 1767225600;

// A valid entry. key_id is a parameter so that the envelope test can sign one copy under "cp-ed"
// and another under "cp-es".
NodeEntry sampleEntry(std::string key_id = "cp-ed") {
  NodeEntry e;
  e.Authority = "velmo-cp.staging";
  e.KeyID = std::move(key_id);
  e.Env = "staging";
  e.Node = hexID('1');
  e.Provider = hexID('a');
  e.Endpoint = "https://relay-a.example";
  e.Profiles = {"desktop-refusal-probe.v1", "relay-store.v1"};
  e.Residual = "BACKUP_MAX_SEC=3600";
  e.AdmittedUntil = 1769817600;
  e.DescriptorDigest = hexID('d');
  e.IssuedAt = kIssued;
  // A 120 s lifetime, inside the 300 s ceiling that the rules cases probe at 300 and 301.
  e.ExpiresAt = kIssued + 120;
  return e;
}

// The node id is a parameter so that the signing test can put in the id derived from a real
// signer's public key.
Descriptor sampleDescriptor(const std::string& node) {
  Descriptor d;
  d.Node = node;
  d.Provider = hexID('a');
  d.Env = "production";
  d.Endpoint = "http://relay-b.example:8080/v2";
  d.Profiles = {"desktop-refusal-probe.v1", "relay-store.v1"};
  d.Region = "eu-west-1";
  d.Residual = "NO_BACKUP";
  d.Software = "velmo-relay_2.4.1";
  d.IssuedAt = kIssued;
  return d;
}

// Offered is sorted and Selected is one of its members, which is the baseline the hello rules
// mutate away from; ClientNonce has 32 hex digits.
Hello sampleHello(const std::string& node) {
  Hello h;
  h.Node = node;
  h.Env = "production";
  h.Endpoint = "https://relay-a.example";
  h.Selected = "relay-store.v1";
  h.Offered = {"desktop-refusal-probe.v1", "relay-store.v1"};
  h.ClientNonce = hex16('7');
  h.ServerTime = kIssued + 5;
  h.DescriptorDigest = hexID('d');
  return h;
}

// err == nullptr means the text must build, and the failure message shows the error; otherwise the
// error text must match exactly.
void expectOutcome(const char* name, const base::Result<std::string>& text, const char* err) {
  if (err == nullptr) {
    EXPECT_TRUE(text.ok()) << name << ": " << text.error().text();
  } else {
    EXPECT_EQ(text.error().text(), err) << name;
  }
}

TEST(NodeEntryTest, Rules) {
  const char* kMalformed = "node entry is malformed";
  const char* kProfiles = "node entry profiles must be a non-empty sorted set";
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* name;
    std::function<void(NodeEntry&)> mutate;
    const char* err;  // nullptr: valid
  } cases[] = {
      {"sample", [](NodeEntry&) {}, nullptr},
      {"valid for exactly 300 s", [](NodeEntry& e) { e.ExpiresAt = e.IssuedAt + 300; }, nullptr},
      {"valid for 301 s", [](NodeEntry& e) { e.ExpiresAt = e.IssuedAt + 301; }, kMalformed},
      {"expiry equals issue", [](NodeEntry& e) { e.ExpiresAt = e.IssuedAt; }, kMalformed},
      {"issued_at 0", [](NodeEntry& e) { e.IssuedAt = 0; }, kMalformed},
      // Near the top of the range the window is still judged without overflow; the text
      // builder then refuses the number.
      {"issued near the top of the range",
       [=](NodeEntry& e) {
         e.IssuedAt = kMax - 100;
         e.ExpiresAt = kMax;
       },
       ErrForbiddenCharacter.text().c_str()},
      {"expiry wide of a huge issue time",
       [=](NodeEntry& e) {
         // The window is 1000 s, over the ceiling, so the lifetime rule itself rejects the entry
         // before any number reaches the text builder.
         e.IssuedAt = kMax - 1000;
         e.ExpiresAt = kMax;
       },
       kMalformed},
      {"bad key id", [](NodeEntry& e) { e.KeyID = ""; }, kMalformed},
      {"bad env", [](NodeEntry& e) { e.Env = "prod"; }, kMalformed},
      {"bad provider", [](NodeEntry& e) { e.Provider = "0x"; }, kMalformed},
      {"endpoint with a query", [](NodeEntry& e) { e.Endpoint += "?a=1"; }, kMalformed},
      {"admitted_until 0", [](NodeEntry& e) { e.AdmittedUntil = 0; }, kMalformed},
      {"bad descriptor digest", [](NodeEntry& e) { e.DescriptorDigest = hex16('d'); }, kMalformed},
      {"profiles unsorted", [](NodeEntry& e) { std::swap(e.Profiles[0], e.Profiles[1]); },
       kProfiles},
      {"no profiles", [](NodeEntry& e) { e.Profiles.clear(); }, kProfiles},
      {"header before profiles",
       [](NodeEntry& e) {
         // Two faults at once, bad order and a bad header; the general "malformed" message must
         // win.
         std::swap(e.Profiles[0], e.Profiles[1]);
         e.Authority = "bad authority";
       },
       kMalformed},
      {"profile pattern", [](NodeEntry& e) { e.Profiles = {"relay store.v1"}; },
       "node entry profile is malformed"},
      {"residual", [](NodeEntry& e) { e.Residual = "BACKUP_MAX_SEC=01"; },
       "residual seconds malformed"},
      {"profile before residual",
       [](NodeEntry& e) {
         // {"x"} is a non-empty sorted set, so it passes the set rule and fails only the profile
         // pattern; the empty residual would also fail, yet the profile error is the one reported.
         e.Profiles = {"x"};
         e.Residual = "";
       },
       "node entry profile is malformed"},
  };
  // Every case starts from a fresh sample, so no mutation carries over into the next case.
  for (const Case& c : cases) {
    NodeEntry e = sampleEntry();
    c.mutate(e);
    expectOutcome(c.name, e.Canonical(), c.err);
  }
}

// The exact text that is signed: a header line, a domain line, then one "key: value" line per
// field in Fields order, with lists joined by commas.
TEST(NodeEntryTest, CanonicalText) {
  NodeEntry e = sampleEntry();
  const std::string head =
      "velmo-korvex relay-node-v2\n"
      "domain: velmo.relay.v2/core/node\n"
      "authority: velmo-cp.staging\n"
      "key_id: cp-ed\n"
      "env: staging\n"
      "node: " +
      hexID('1') + "\nprovider: " + hexID('a') +
      "\nendpoint: https://relay-a.example\n"
      "profiles: desktop-refusal-probe.v1,relay-store.v1\n"
      "residual: BACKUP_MAX_SEC=3600\n";
  // expires_at is kIssued + 120 = 1767225720, and the last line has no line feed after it.
  const std::string tail = "\nadmitted_until: 1769817600\ndescriptor_digest: " + hexID('d') +
                           "\nissued_at: 1767225600\nexpires_at: 1767225720";
  EXPECT_EQ(*e.Canonical(), head + "candidate: false" + tail);
  // The bool is written as the word true or false; only that line changes.
  e.Candidate = true;
  EXPECT_EQ(*e.Canonical(), head + "candidate: true" + tail);
}

// The same mutations are checked on Canonical and on DescriptorDigest, and the expected text and
// its digest are fixed at the end.
TEST(DescriptorTest, RulesAndDigest) {
  const char* kMalformed = "descriptor is malformed";
  struct Case {
    const char* name;
    std::function<void(Descriptor&)> mutate;
    const char* err;  // nullptr: valid
  } cases[] = {
      {"sample", [](Descriptor&) {}, nullptr},
      {"region -", [](Descriptor& d) { d.Region = "-"; }, nullptr},
      {"software with a blank", [](Descriptor& d) { d.Software = "relay 2"; }, kMalformed},
      {"empty region", [](Descriptor& d) { d.Region.clear(); }, kMalformed},
      {"profiles unsorted", [](Descriptor& d) { std::swap(d.Profiles[0], d.Profiles[1]); },
       kMalformed},
      {"profile twice",
       [](Descriptor& d) {
         // A duplicate is refused even though it does not break sorted order, so the profiles must
         // strictly rise.
         d.Profiles = {"a.v1", "a.v1"};
       },
       kMalformed},
      {"no profiles", [](Descriptor& d) { d.Profiles.clear(); }, kMalformed},
      {"bad node", [](Descriptor& d) { d.Node.clear(); }, kMalformed},
      {"issued_at 0", [](Descriptor& d) { d.IssuedAt = 0; }, kMalformed},
      {"profile pattern", [](Descriptor& d) { d.Profiles = {"a.v0"}; },
       "descriptor profile is malformed"},
      {"residual", [](Descriptor& d) { d.Residual = "BACKUP"; },
       "residual policy must be NO_BACKUP or BACKUP_MAX_SEC=<n>"},
      {"non-ASCII endpoint", [](Descriptor& d) { d.Endpoint = "https://\xC3\xA9.example"; },
       ErrForbiddenCharacter.text().c_str()},
  };
  for (const Case& c : cases) {
    Descriptor d = sampleDescriptor(hexID('2'));
    c.mutate(d);
    expectOutcome(c.name, d.Canonical(), c.err);
    // An invalid descriptor has no digest: DescriptorDigest returns the same error text that
    // Canonical gave.
    base::Result<std::string> digest = d.DescriptorDigest();
    if (c.err == nullptr) {
      ASSERT_TRUE(digest.ok()) << c.name;
      EXPECT_EQ(*digest, Digest(*d.Canonical())) << c.name;
    } else {
      EXPECT_EQ(digest.error().text(), c.err) << c.name;
    }
  }

  // The header and domain lines differ from the node entry's, so a descriptor's text can never
  // equal an entry's.
  const std::string want =
      "velmo-korvex relay-descriptor-v2\n"
      "domain: velmo.relay.v2/core/descriptor\n"
      "node: " +
      hexID('2') + "\nprovider: " + hexID('a') +
      "\nenv: production\n"
      "endpoint: http://relay-b.example:8080/v2\n"
      "profiles: desktop-refusal-probe.v1,relay-store.v1\n"
      "region: eu-west-1\n"
      "residual: NO_BACKUP\n"
      "software: velmo-relay_2.4.1\n"
      "issued_at: 1767225600";
  EXPECT_EQ(*sampleDescriptor(hexID('2')).Canonical(), want);
  EXPECT_EQ(*sampleDescriptor(hexID('2')).DescriptorDigest(), Digest(want));
}

// The profile-selection rules of a hello: Selected must be exactly one element of a sorted,
// non-empty Offered.
TEST(HelloTest, Rules) {
  const char* kMalformed = "hello is malformed";
  const char* kNotOffered = "hello selected a profile it does not offer";
  struct Case {
    const char* name;
    std::function<void(Hello&)> mutate;
    const char* err;  // nullptr: valid
  } cases[] = {
      {"sample", [](Hello&) {}, nullptr},
      {"selected first of three",
       [](Hello& h) {
         // Selected at the first and at the last position of a longer list must both be found.
         h.Offered = {"a.v1", "b.v1", "c.v1"};
         h.Selected = "a.v1";
       },
       nullptr},
      {"selected last of three",
       [](Hello& h) {
         h.Offered = {"a.v1", "b.v1", "c.v1"};
         h.Selected = "c.v1";
       },
       nullptr},
      {"selected not offered", [](Hello& h) { h.Selected = "other.v1"; }, kNotOffered},
      {"selected between offered",
       [](Hello& h) {
         // "b.v1" falls between the two offered names in sort order but is not one of them, so a
         // range check would let it pass where the membership rule refuses it.
         h.Offered = {"a.v1", "c.v1"};
         h.Selected = "b.v1";
       },
       kNotOffered},
      {"empty offered", [](Hello& h) { h.Offered.clear(); }, kMalformed},
      {"offered unsorted", [](Hello& h) { std::swap(h.Offered[0], h.Offered[1]); }, kMalformed},
      {"selected pattern", [](Hello& h) { h.Selected = "Relay.v1"; }, kMalformed},
      {"client nonce of 64 digits", [](Hello& h) { h.ClientNonce = hexID('7'); }, kMalformed},
      {"server_time 0", [](Hello& h) { h.ServerTime = 0; }, kMalformed},
      {"bad descriptor digest", [](Hello& h) { h.DescriptorDigest = ""; }, kMalformed},
      {"bad env", [](Hello& h) { h.Env = "test"; }, kMalformed},
      {"offered element outside ASCII",
       [](Hello& h) {
         // The list is still sorted ('c' < 'r'), so the refusal comes from the character check of
         // the text, not from the order rule.
         h.Offered = {"caf\xC3\xA9", "relay-store.v1"};
       },
       ErrForbiddenCharacter.text().c_str()},
  };
  for (const Case& c : cases) {
    Hello h = sampleHello(hexID('1'));
    c.mutate(h);
    expectOutcome(c.name, h.Canonical(), c.err);
    // The evidence is the digest of the canonical text, or the same error that Canonical gave.
    base::Result<std::string> evidence = HelloEvidence(h);
    if (c.err == nullptr) {
      EXPECT_EQ(*evidence, Digest(*h.Canonical())) << c.name;
    } else {
      EXPECT_EQ(evidence.error().text(), c.err) << c.name;
    }
  }
}

TEST(HelloTest, CanonicalText) {
  Hello h = sampleHello(hexID('1'));
  const std::string head =
      "velmo-korvex relay-hello-v2\n"
      "domain: velmo.relay.v2/core/hello\n"
      "node: " +
      hexID('1') +
      "\nenv: production\n"
      "endpoint: https://relay-a.example\n"
      "selected: relay-store.v1\n";
  const std::string tail = "\nclient_nonce: " + hex16('7') +
                           "\nserver_time: 1767225605\ndescriptor_digest: " + hexID('d');
  EXPECT_EQ(*h.Canonical(), head + "offered: desktop-refusal-probe.v1,relay-store.v1" + tail);

  // Only the order of offered is checked, so an element with a blank is a valid hello
  // whose offered line carries no list at all.
  h.Offered = {"a b", "relay-store.v1"};
  EXPECT_EQ(*h.Canonical(), head + "offered: !" + tail);
}

// Relay nodes sign descriptors and hellos with their own key, the node id.
TEST(RelaySignedTest, SignAndVerify) {
  // Fixed seeds 3 and 4 give two distinct, repeatable keys.
  std::shared_ptr<const Signer> relay = testEd25519Signer(3);
  std::shared_ptr<const Signer> other = testEd25519Signer(4);
  ASSERT_NE(relay, nullptr);
  ASSERT_NE(other, nullptr);
  // The node id is derived from the public key, and NodeKey turns the id back into a verification
  // key, so a verifier needs only the record's Node field.
  const std::string id = NodeIDOf(relay->Public());
  base::Result<PublicKey> key = NodeKey(id);
  ASSERT_TRUE(key.ok());

  SignedDescriptor desc;
  // Assigns the record's fields into the signed wrapper through its base, leaving Sig to be set by
  // signing.
  static_cast<Descriptor&>(desc) = sampleDescriptor(id);
  desc.Sig = *SignObject(desc, *relay);
  SignedHello hello;
  static_cast<Hello&>(hello) = sampleHello(id);
  hello.Sig = *SignObject(hello, *relay);

  EXPECT_TRUE(VerifyObject(desc, *key, desc.Sig).ok());
  EXPECT_TRUE(VerifyObject(hello, *key, hello.Sig).ok());
  EXPECT_TRUE(VerifyObject(hello, other->Public(), hello.Sig).Is(ErrBadSignature));
  // A valid signature from the right key still fails on another record type, because the two
  // canonical texts differ.
  EXPECT_TRUE(VerifyObject(desc, *key, hello.Sig).Is(ErrBadSignature));

  // Through the wire form: decode, verify, and a changed field breaks the signature.
  struct Case {
    const char* name;
    std::string from, to;
    const char* err;  // nullptr: verifies
  } cases[] = {
      {"as sent", "", "", nullptr},
      {"server time changed", "\"server_time\":1767225605", "\"server_time\":1767225606",
       "signature does not verify"},
      {"selected changed", "\"selected\":\"relay-store.v1\"",
       "\"selected\":\"desktop-refusal-probe.v1\"", "signature does not verify"},
      {"offered reordered", "\"desktop-refusal-probe.v1\",\"relay-store.v1\"",
       "\"relay-store.v1\",\"desktop-refusal-probe.v1\"", "hello is malformed"},
  };
  const std::string json = EncodeJSON(hello);
  // Descriptors and hellos are flat objects with no envelope name key.
  EXPECT_EQ(json.find("\"v\""), std::string::npos) << json;
  for (const Case& c : cases) {
    std::string text = json;
    if (!c.from.empty()) {
      std::size_t at = text.find(c.from);
      ASSERT_NE(at, std::string::npos) << c.name;
      // Only the first occurrence is replaced; the baseline case ("as sent") leaves the text
      // unchanged.
      text.replace(at, c.from.size(), c.to);
    }
    SignedHello got;
    // Decoding accepts every edited text, so each expected error comes from VerifyObject.
    ASSERT_TRUE(DecodeJSON(text, &got).ok()) << c.name;
    // The key comes from the decoded node field. In the reordered-offered case the result is
    // "hello is malformed", not a bad signature, because the record's rules are checked before the
    // signature.
    base::Error err = VerifyObject(got, *NodeKey(got.Node), got.Sig);
    if (c.err == nullptr) {
      EXPECT_TRUE(err.ok()) << c.name << ": " << err.text();
    } else {
      EXPECT_EQ(err.text(), c.err) << c.name;
    }
  }

  SignedDescriptor got;
  ASSERT_TRUE(DecodeJSON(EncodeJSON(desc), &got).ok());
  EXPECT_TRUE(VerifyObject(got, *key, got.Sig).ok());
  // The descriptor's digest survives the JSON round trip unchanged.
  EXPECT_EQ(*got.DescriptorDigest(), *desc.DescriptorDigest());
}

TEST(NodeEntryEnvelopeTest, Verify) {
  // One key set, cp.keys, holds both control plane keys; seed 9 makes them repeatable.
  ControlPlaneKeys cp(9);
  ASSERT_NE(cp.ed, nullptr);
  ASSERT_FALSE(cp.es.Public().IsZero());
  // A 301 s lifetime breaks the lifetime rule, so the envelope is invalid even with a good
  // signature.
  auto breakEntry = [](NodeEntryEnvelope& e) { e.ExpiresAt = e.IssuedAt + 301; };

  NodeEntryEnvelope by_ed;
  static_cast<NodeEntry&>(by_ed) = sampleEntry("cp-ed");
  by_ed.V = kNodeEntryEnvelopeName;
  // Signed with the ed key under key_id "cp-ed"; the es copy below is signed under "cp-es", and
  // the same cp.keys must verify both.
  by_ed.Sig = *SignObject(by_ed, *cp.ed);
  expectEnvelopeOrder<NodeEntryEnvelope>(by_ed, cp.keys, "relay-node-v2", breakEntry,
                                         "node entry is malformed");

  NodeEntryEnvelope by_es;
  static_cast<NodeEntry&>(by_es) = sampleEntry("cp-es");
  // Set before signing, so the encoded text contains "candidate":true for the flip below.
  by_es.Candidate = true;
  by_es.V = kNodeEntryEnvelopeName;
  by_es.Sig = es256SignObject(cp.es, by_es);
  expectEnvelopeOrder<NodeEntryEnvelope>(by_es, cp.keys, "relay-node-v2", breakEntry,
                                         "node entry is malformed");

  // The wire form: flat keys with "v" first and "sig" last; candidate is covered.
  const std::string json = EncodeJSON(by_es);
  // "v" comes first, followed directly by the entry's own keys.
  EXPECT_TRUE(json.starts_with("{\"v\":\"relay-node-v2\",\"authority\":")) << json;
  NodeEntryEnvelope got;
  ASSERT_TRUE(DecodeJSON(json, &got).ok());
  EXPECT_TRUE(got.Verify(cp.keys).ok());
  std::string flipped = json;
  // 16 is the length of "\"candidate\":true"; the replacement text is one character longer.
  flipped.replace(flipped.find("\"candidate\":true"), 16, "\"candidate\":false");
  ASSERT_TRUE(DecodeJSON(flipped, &got).ok());
  // Decoding still succeeds, but candidate is part of the signed text, so the flipped value fails
  // the signature.
  EXPECT_TRUE(got.Verify(cp.keys).Is(ErrBadSignature));
}

}  // namespace
}  // namespace dpwire
