/*
 * Tests the two signed lists: ResidualSeconds alone, Directory::Validate and Canonical over tables
 * of mutated samples, the exact canonical text of both lists, and their envelopes signed with
 * either of two keys. Each table case starts from a fresh sample, applies one mutation and
 * compares the first failing rule's error text. Cases that break two rules at once therefore fix
 * the order in which the rules are checked. The envelope fixture copies a record into an envelope
 * and signs the record, leaving V empty, so each test sets V before verifying or encoding.
 */
#include "node/dpwire/directory.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "node/dpwire/canon.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/records_testutil.h"

namespace dpwire {
namespace {

// A suite and a digest joined by one "@", the form the conformance rule accepts; later cases break
// it by dropping the "@", capitalising the digest, adding a second "@" or dropping the suite.
const std::string kConformance = "relay-conformance.v2@" + hexID('c');

// A node that passes every rule. Its two profiles are already in byte order, so the profile list
// is a strictly ascending set, and its id sorts before nodeB's, so the sample's Nodes are in
// order.
DirNode nodeA() {
  DirNode n;
  n.Node = hexID('1');
  n.Provider = hexID('a');
  n.Class = "velmo_first_party";
  n.Endpoint = "https://relay-a.example";
  n.Profiles = {"desktop-refusal-probe.v1", "relay-store.v1"};
  n.Region = "eu-west-1";
  n.Residual = "BACKUP_MAX_SEC=86400";
  n.Conformance = kConformance;
  n.AdmittedUntil = 1769817600;
  n.DescriptorDigest = hexID('d');
  n.PlacementSalt = hex16('5');
  return n;
}

// Starts from nodeA so AdmittedUntil and Conformance stay shared, then covers other accepted
// forms: class "provider", an http endpoint with a port and a path, a single profile, region "-"
// and NO_BACKUP.
DirNode nodeB() {
  DirNode n = nodeA();
  n.Node = hexID('2');
  n.Provider = hexID('b');
  n.Class = "provider";
  n.Endpoint = "http://relay-b.example:8080/v2";
  n.Profiles = {"relay-store.v1"};
  n.Region = "-";
  n.Residual = "NO_BACKUP";
  n.DescriptorDigest = hexID('e');
  n.PlacementSalt = hex16('6');
  return n;
}

// key_id picks which fixture key the directory names. Spaces are ordered by app first, then
// profile: "chat" comes before both "store" spaces, and the two store profiles are in byte order.
// NotBefore is 60 seconds before IssuedAt (1767225600 - 1767225540), and ExpiresAt is 3600 seconds
// after it.
Directory sampleDirectory(std::string key_id = "cp-ed") {
  Directory d;
  d.Authority = "velmo-cp.staging";
  d.KeyID = std::move(key_id);
  d.Env = "staging";
  d.Generation = 42;
  d.IssuedAt = 1767225600;
  d.NotBefore = 1767225540;
  d.ExpiresAt = 1767229200;
  d.Spaces = {{"chat", "relay-store.v1", 64},
              {"store", "desktop-refusal-probe.v1", 1},
              {"store", "relay-store.v1", 4096}};
  d.Nodes = {nodeA(), nodeB()};
  return d;
}

// The second endpoint is a bracketed IPv6 literal with a port, and the two admission times differ
// by one second; nodes are in id order, as the list rules require.
Candidates sampleCandidates(std::string key_id = "cp-ed") {
  Candidates c;
  c.Authority = "velmo-cp.staging";
  c.KeyID = std::move(key_id);
  c.Env = "production";
  c.IssuedAt = 1767225600;
  c.ExpiresAt = 1767229200;
  c.Nodes = {{hexID('3'), "https://cand-3.example", 1767312000},
             {hexID('4'), "http://[::1]:9000", 1767312001}};
  return c;
}

// Text that starts "BACKUP_MAX_SEC=" but carries a bad number gives "malformed": zero, a leading
// zero, nothing, a sign, a blank, or above 9007199254740991 (2^53-1). Any other text that is not
// exactly NO_BACKUP gives the policy error, including "BACKUP_MAX_SEC" without "=", lower case, a
// trailing blank and the empty string.
TEST(ResidualSecondsTest, Policies) {
  const char* kMalformed = "residual seconds malformed";
  const char* kPolicy = "residual policy must be NO_BACKUP or BACKUP_MAX_SEC=<n>";
  struct Case {
    const char* text;
    std::int64_t seconds;
    const char* err;
  } cases[] = {
      {"NO_BACKUP", 0, nullptr},
      {"BACKUP_MAX_SEC=86400", 86400, nullptr},
      {"BACKUP_MAX_SEC=1", 1, nullptr},
      {"BACKUP_MAX_SEC=9007199254740991", 9007199254740991, nullptr},
      {"BACKUP_MAX_SEC=0", 0, kMalformed},
      {"BACKUP_MAX_SEC=0100", 0, kMalformed},
      {"BACKUP_MAX_SEC=", 0, kMalformed},
      {"BACKUP_MAX_SEC=-5", 0, kMalformed},
      {"BACKUP_MAX_SEC= 5", 0, kMalformed},
      {"BACKUP_MAX_SEC=9007199254740992", 0, kMalformed},
      {"BACKUP_MAX_SEC", 0, kPolicy},
      {"no_backup", 0, kPolicy},
      {"NO_BACKUP ", 0, kPolicy},
      {"", 0, kPolicy},
  };
  for (const Case& c : cases) {
    base::Result<std::int64_t> got = ResidualSeconds(c.text);
    if (c.err == nullptr) {
      // ASSERT inside the loop stops the whole test at the first accepted case that fails, since
      // reading *got would be invalid.
      ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().text();
      EXPECT_EQ(*got, c.seconds) << c.text;
    } else {
      // For rejected cases only the error text is compared; the seconds column is unused.
      EXPECT_EQ(got.error().text(), c.err) << c.text;
    }
  }
}

// Four cases break two rules at once to pin which is checked first: header before spaces, space
// rules before space order, identifiers before class, and class before profiles.
TEST(DirectoryTest, Validate) {
  const char* kHeader = "directory header is malformed";
  const char* kSpace = "directory space is malformed";
  const char* kSpaceOrder = "directory spaces must be sorted and unique";
  const char* kIDs = "directory node identifiers are malformed";
  const char* kProfiles = "directory node profiles must be a non-empty sorted set";
  const char* kConf = "directory node conformance must be <suite>@<digest>";
  using Mutate = std::function<void(Directory&)>;
  // Returns a mutation of the first space's shard count. Among the values below, 4096, 8192 and
  // 2^24 pass, while 4097 and 6000 fail although they lie inside that range.
  auto shards = [](std::int64_t n) { return [n](Directory& d) { d.Spaces[0].ShardCount = n; }; };
  // Returns a mutation of the second node only, so the node rules decide. For example, "bad node
  // id" changes nodeB's id, yet the error is the identifier rule and not node order.
  auto node = [](std::function<void(DirNode&)> f) { return [f](Directory& d) { f(d.Nodes[1]); }; };
  struct Case {
    const char* name;
    Mutate mutate;
    const char* err;  // nullptr: valid
  } cases[] = {
      {"sample", [](Directory&) {}, nullptr},
      {"empty lists",
       [](Directory& d) {
         // A directory with no spaces and no nodes is valid; its text then ends at the header, as
         // CanonicalText checks.
         d.Spaces.clear();
         d.Nodes.clear();
       },
       nullptr},
      {"issued after expiry is not compared", [](Directory& d) { d.IssuedAt = d.ExpiresAt + 9; },
       nullptr},
      {"largest expiry", [](Directory& d) { d.ExpiresAt = kMaxCanonicalNumber; }, nullptr},
      // Header.
      {"empty authority", [](Directory& d) { d.Authority.clear(); }, kHeader},
      {"key id with a blank", [](Directory& d) { d.KeyID = "cp ed"; }, kHeader},
      {"env in capitals", [](Directory& d) { d.Env = "Staging"; }, kHeader},
      {"generation 0", [](Directory& d) { d.Generation = 0; }, kHeader},
      {"issued_at 0", [](Directory& d) { d.IssuedAt = 0; }, kHeader},
      {"not_before negative", [](Directory& d) { d.NotBefore = -1; }, kHeader},
      {"expiry equals not_before", [](Directory& d) { d.ExpiresAt = d.NotBefore; }, kHeader},
      {"expiry 2^53", [](Directory& d) { d.ExpiresAt = kMaxCanonicalNumber + 1; }, kHeader},
      {"header before spaces",
       [](Directory& d) {
         // "dev" breaks the header and a zero shard count breaks the first space; the header error
         // is the one reported.
         d.Env = "dev";
         d.Spaces[0].ShardCount = 0;
       },
       kHeader},
      // Spaces.
      {"shards 8192", shards(8192), nullptr},
      {"shards 2^24", shards(16777216), nullptr},
      {"shards 4097", shards(4097), kSpace},
      {"shards 6000", shards(6000), kSpace},
      {"shards 2^25", shards(33554432), kSpace},
      {"shards 0", shards(0), kSpace},
      {"shards -4", shards(-4), kSpace},
      {"app in capitals", [](Directory& d) { d.Spaces[0].App = "Chat"; }, kSpace},
      {"profile without version", [](Directory& d) { d.Spaces[0].Profile = "store"; }, kSpace},
      {"same space twice", [](Directory& d) { d.Spaces[1] = d.Spaces[2]; }, kSpaceOrder},
      {"spaces by profile before app", [](Directory& d) { std::swap(d.Spaces[0], d.Spaces[1]); },
       kSpaceOrder},
      {"space rules before order", [](Directory& d) { d.Spaces[1].App = "-x"; }, kSpace},
      // Nodes, in rule order.
      {"bad node id", node([](DirNode& n) { n.Node = "0x" + std::string(64, 'A'); }), kIDs},
      {"bad provider", node([](DirNode& n) { n.Provider = hex16('1'); }), kIDs},
      {"endpoint with trailing slash", node([](DirNode& n) { n.Endpoint += "/"; }), kIDs},
      {"bad descriptor digest", node([](DirNode& n) { n.DescriptorDigest.pop_back(); }), kIDs},
      {"salt of 64 digits", node([](DirNode& n) { n.PlacementSalt = hexID('5'); }), kIDs},
      {"class community_provider", node([](DirNode& n) { n.Class = "community_provider"; }),
       "directory node class is unknown"},
      {"no profiles", node([](DirNode& n) { n.Profiles.clear(); }), kProfiles},
      {"profiles unsorted", node([](DirNode& n) {
         // Reverse byte order fails the strict ascent of isSortedSet.
         n.Profiles = {"b.v1", "a.v1"};
       }),
       kProfiles},
      {"profile twice", node([](DirNode& n) {
         // A repeated profile also fails strict ascent, so duplicates give the same error as
         // disorder.
         n.Profiles = {"a.v1", "a.v1"};
       }),
       kProfiles},
      {"empty region", node([](DirNode& n) { n.Region.clear(); }),
       "directory node region is malformed"},
      {"admitted_until 0", node([](DirNode& n) { n.AdmittedUntil = 0; }),
       "directory node admission window is malformed"},
      {"profile pattern", node([](DirNode& n) {
         // "A.v1" sorts before "a.v1" in byte order, so the set rule passes and only the
         // per-profile pattern fails. That rule is checked after region and admission window.
         n.Profiles = {"A.v1", "a.v1"};
       }),
       "directory node profile is malformed"},
      {"residual 0", node([](DirNode& n) { n.Residual = "BACKUP_MAX_SEC=0"; }),
       "residual seconds malformed"},
      {"residual lower case", node([](DirNode& n) { n.Residual = "no_backup"; }),
       "residual policy must be NO_BACKUP or BACKUP_MAX_SEC=<n>"},
      {"conformance without @", node([](DirNode& n) { n.Conformance = "relay-conformance.v2"; }),
       kConf},
      {"conformance digest in capitals",
       node([](DirNode& n) { n.Conformance = "suite@0x" + std::string(64, 'C'); }), kConf},
      {"conformance with a second @",
       node([](DirNode& n) { n.Conformance = "suite@" + hexID('c') + "@x"; }), kConf},
      {"conformance without suite", node([](DirNode& n) { n.Conformance = "@" + hexID('c'); }),
       kConf},
      {"identifiers before class", node([](DirNode& n) {
         // Both class and salt are bad; the identifier rule wins.
         n.Class = "other";
         n.PlacementSalt.clear();
       }),
       kIDs},
      {"class before profiles", node([](DirNode& n) {
         // Both class and profiles are bad; the class rule wins.
         n.Class = "other";
         n.Profiles.clear();
       }),
       "directory node class is unknown"},
      {"same node twice", [](Directory& d) { d.Nodes[1].Node = d.Nodes[0].Node; },
       "directory nodes must be sorted and unique"},
      {"nodes unsorted", [](Directory& d) { std::swap(d.Nodes[0], d.Nodes[1]); },
       "directory nodes must be sorted and unique"},
  };
  for (const Case& c : cases) {
    Directory d = sampleDirectory();
    c.mutate(d);
    base::Error err = d.Validate();
    // Canonical validates first, so for each case it must give Validate's verdict and, on failure,
    // the same text.
    base::Result<std::string> text = d.Canonical();
    if (c.err == nullptr) {
      EXPECT_TRUE(err.ok()) << c.name << ": " << err.text();
      EXPECT_TRUE(text.ok()) << c.name << ": " << text.error().text();
    } else {
      EXPECT_EQ(err.text(), c.err) << c.name;
      EXPECT_EQ(text.error().text(), c.err) << c.name;
    }
  }
}

// Lines are "key: value" joined by "\n" with no trailing newline. In a node line the profiles are
// joined by commas and the eleven parts by single blanks, in Fields order.
TEST(DirectoryTest, CanonicalText) {
  const std::string want =
      "velmo-korvex relay-directory-v2\n"
      "domain: velmo.relay.v2/core/directory\n"
      "authority: velmo-cp.staging\n"
      "key_id: cp-ed\n"
      "env: staging\n"
      "generation: 42\n"
      "issued_at: 1767225600\n"
      "not_before: 1767225540\n"
      "expires_at: 1767229200\n"
      "space: chat relay-store.v1 64\n"
      "space: store desktop-refusal-probe.v1 1\n"
      "space: store relay-store.v1 4096\n"
      "node: " +
      hexID('1') + " " + hexID('a') +
      " velmo_first_party https://relay-a.example desktop-refusal-probe.v1,relay-store.v1"
      " eu-west-1 BACKUP_MAX_SEC=86400 " +
      kConformance + " 1769817600 " + hexID('d') + " " + hex16('5') +
      "\n"
      "node: " +
      hexID('2') + " " + hexID('b') +
      " provider http://relay-b.example:8080/v2 relay-store.v1 - NO_BACKUP " + kConformance +
      " 1769817600 " + hexID('e') + " " + hex16('6');
  base::Result<std::string> text = sampleDirectory().Canonical();
  ASSERT_TRUE(text.ok()) << text.error().text();
  EXPECT_EQ(*text, want);

  // With both lists empty, no "space:" or "node:" line is written and the text ends at the
  // expires_at line.
  Directory empty = sampleDirectory();
  empty.Spaces.clear();
  empty.Nodes.clear();
  text = empty.Canonical();
  ASSERT_TRUE(text.ok()) << text.error().text();
  EXPECT_TRUE(text->ends_with("\nnot_before: 1767225540\nexpires_at: 1767229200")) << *text;
}

// Validate accepts both values, but Canonical still refuses them with ErrForbiddenCharacter, so a
// valid directory can still have no text.
TEST(DirectoryTest, BuilderRulesStillApply) {
  // Rules that only the text builder enforces: a non-ASCII endpoint (allowed as an
  // endpoint) and numbers beyond 2^53-1 in number lines.
  Directory d = sampleDirectory();
  // A two-byte UTF-8 sequence in the host: the endpoint rule lets it through, while the text
  // builder does not.
  d.Nodes[0].Endpoint = "https://r\xC3\xA9lay.example";
  EXPECT_TRUE(d.Validate().ok());
  EXPECT_TRUE(d.Canonical().error().Is(ErrForbiddenCharacter));

  d = sampleDirectory();
  // One above kMaxCanonicalNumber: the header rule for generation does not reject it, but the
  // number line does.
  d.Generation = kMaxCanonicalNumber + 1;
  EXPECT_TRUE(d.Validate().ok());
  EXPECT_TRUE(d.Canonical().error().Is(ErrForbiddenCharacter));
}

// Candidates has no Validate; Canonical checks the header, then each entry's rules, then its order
// against the previous entry. A forbidden character on an earlier line is reported only when no
// later entry rule fails.
TEST(CandidatesTest, Canonical) {
  const char* kHeader = "candidate list header is malformed";
  const char* kEntry = "candidate entry is malformed";
  struct Case {
    const char* name;
    std::function<void(Candidates&)> mutate;
    const char* err;  // nullptr: valid
  } cases[] = {
      {"sample", [](Candidates&) {}, nullptr},
      {"no nodes", [](Candidates& c) { c.Nodes.clear(); }, nullptr},
      {"bad authority", [](Candidates& c) { c.Authority = "a/b"; }, kHeader},
      {"bad env", [](Candidates& c) { c.Env = ""; }, kHeader},
      {"issued_at 0", [](Candidates& c) { c.IssuedAt = 0; }, kHeader},
      {"expiry equals issue", [](Candidates& c) { c.ExpiresAt = c.IssuedAt; }, kHeader},
      {"expiry 2^53", [](Candidates& c) { c.ExpiresAt = kMaxCanonicalNumber + 1; }, kHeader},
      {"bad node id", [](Candidates& c) { c.Nodes[1].Node = hex16('4'); }, kEntry},
      {"ftp endpoint", [](Candidates& c) { c.Nodes[1].Endpoint = "ftp://x.example"; }, kEntry},
      {"admitted_until 0", [](Candidates& c) { c.Nodes[0].AdmittedUntil = 0; }, kEntry},
      {"same node twice", [](Candidates& c) { c.Nodes[1].Node = c.Nodes[0].Node; },
       "candidates must be sorted and unique"},
      {"nodes unsorted", [](Candidates& c) { std::swap(c.Nodes[0], c.Nodes[1]); },
       "candidates must be sorted and unique"},
      {"entry rule before order",
       [](Candidates& c) {
         // After the swap the ids are out of order and the second entry is invalid; the entry rule
         // is reported, not the order.
         std::swap(c.Nodes[0], c.Nodes[1]);
         c.Nodes[1].AdmittedUntil = -1;
       },
       kEntry},
      // Entry rules come before the builder's verdict on an earlier line.
      {"later entry rule wins over a forbidden character",
       [](Candidates& c) {
         // The first entry's endpoint has a non-ASCII byte, which only the builder rejects.
         c.Nodes[0].Endpoint = "https://\xC3\xA9.example";
         // The second entry's empty id fails an entry rule, and that error wins over the builder's
         // earlier verdict.
         c.Nodes[1].Node.clear();
       },
       kEntry},
      {"non-ASCII endpoint",
       [](Candidates& c) { c.Nodes[0].Endpoint = "https://\xC3\xA9.example"; },
       ErrForbiddenCharacter.text().c_str()},
  };
  for (const Case& c : cases) {
    Candidates list = sampleCandidates();
    c.mutate(list);
    base::Result<std::string> text = list.Canonical();
    if (c.err == nullptr) {
      EXPECT_TRUE(text.ok()) << c.name << ": " << text.error().text();
    } else {
      EXPECT_EQ(text.error().text(), c.err) << c.name;
    }
  }

  // The exact candidate text: header lines, then one "node:" line per entry with id, endpoint and
  // admission time.
  base::Result<std::string> text = sampleCandidates().Canonical();
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text,
            "velmo-korvex relay-candidates-v2\n"
            "domain: velmo.relay.v2/core/candidates\n"
            "authority: velmo-cp.staging\n"
            "key_id: cp-ed\n"
            "env: production\n"
            "issued_at: 1767225600\n"
            "expires_at: 1767229200\n"
            "node: " +
                hexID('3') +
                " https://cand-3.example 1767312000\n"
                "node: " +
                hexID('4') + " http://[::1]:9000 1767312001");
}

// The directory keys: one Ed25519 and one P-256 key, as a network preset pins them.
class DirectoryEnvelopeTest : public ::testing::Test {
 protected:
  // The Ed25519 signer comes from a fixed seed, so signatures repeat across runs. Both public keys
  // go into keys_ under the ids the samples name, so a record's KeyID picks the key that verifies
  // it.
  void SetUp() override {
    ed_ = testEd25519Signer(7);
    ASSERT_NE(ed_, nullptr);
    ASSERT_FALSE(es_.Public().IsZero());
    keys_.Insert("cp-ed", ed_->Public());
    keys_.Insert("cp-es", es_.Public());
  }

  // Signs the record rather than the envelope, so the signature covers only the record's own
  // fields. If signing fails, the failure is recorded and Sig stays empty.
  template <class E, class R>
  E sealEd(const R& record) {
    E e;
    static_cast<R&>(e) = record;
    base::Result<std::string> sig = SignObject(record, *ed_);
    EXPECT_TRUE(sig.ok()) << sig.error().text();
    if (sig.ok()) e.Sig = *sig;
    return e;
  }
  // The P-256 counterpart of sealEd: the same copy, with the signature from the fixture's P-256
  // key.
  template <class E, class R>
  E sealEs(const R& record) {
    E e;
    static_cast<R&>(e) = record;
    e.Sig = es256SignObject(es_, record);
    return e;
  }

  std::shared_ptr<const Signer> ed_;
  Es256TestKey es_;
  KeySet keys_;
};

// Runs the same check for each key and each list, passing the envelope, its name, a mutation that
// breaks one record rule, and that rule's expected error text.
TEST_F(DirectoryEnvelopeTest, VerifyOrder) {
  // An unknown class on the first node makes the directory fail its node rules.
  auto breakDir = [](DirectoryEnvelope& e) { e.Nodes[0].Class = "community_provider"; };
  for (auto key_id : {"cp-ed", "cp-es"}) {
    SCOPED_TRACE(key_id);
    Directory d = sampleDirectory(key_id);
    auto env = key_id == std::string("cp-ed") ? sealEd<DirectoryEnvelope>(d)
                                              : sealEs<DirectoryEnvelope>(d);
    env.V = kDirectoryEnvelopeName;
    expectEnvelopeOrder<DirectoryEnvelope>(env, keys_, "relay-directory-v2", breakDir,
                                           "directory node class is unknown");
  }

  // Appending a copy of the first node makes the list fail its sorted-and-unique rule.
  auto breakList = [](CandidatesEnvelope& e) { e.Nodes.push_back(e.Nodes[0]); };
  for (auto key_id : {"cp-ed", "cp-es"}) {
    SCOPED_TRACE(key_id);
    Candidates c = sampleCandidates(key_id);
    auto env = key_id == std::string("cp-ed") ? sealEd<CandidatesEnvelope>(c)
                                              : sealEs<CandidatesEnvelope>(c);
    env.V = kCandidatesEnvelopeName;
    expectEnvelopeOrder<CandidatesEnvelope>(env, keys_, "relay-candidates-v2", breakList,
                                            "candidates must be sorted and unique");
  }
}

// Both key ids are in keys_, so naming the other key is not an unknown-key error: verification
// runs against the named key and fails the signature.
TEST_F(DirectoryEnvelopeTest, SignatureIsBoundToTheNamedKey) {
  // Signed with the Ed25519 key but naming the P-256 one (and the other way round).
  auto env = sealEd<DirectoryEnvelope>(sampleDirectory("cp-es"));
  env.V = kDirectoryEnvelopeName;
  EXPECT_TRUE(env.Verify(keys_).Is(ErrBadSignature));
  env = sealEs<DirectoryEnvelope>(sampleDirectory("cp-ed"));
  env.V = kDirectoryEnvelopeName;
  EXPECT_TRUE(env.Verify(keys_).Is(ErrBadSignature));
}

// Encodes each signed envelope, edits values inside the JSON text, then decodes and verifies. A
// changed value changes the canonical text, so the old signature no longer matches.
TEST_F(DirectoryEnvelopeTest, JSONRoundTrip) {
  auto dir = sealEs<DirectoryEnvelope>(sampleDirectory("cp-es"));
  dir.V = kDirectoryEnvelopeName;
  const std::string dir_json = EncodeJSON(dir);
  auto cand = sealEd<CandidatesEnvelope>(sampleCandidates());
  cand.V = kCandidatesEnvelopeName;
  const std::string cand_json = EncodeJSON(cand);

  struct Case {
    const char* name;
    std::string json;
    std::function<base::Error(std::string_view)> verify;
    const char* err;  // nullptr: verifies
  };
  auto asDirectory = [&](std::string_view json) {
    DirectoryEnvelope e;
    if (base::Error err = DecodeJSON(json, &e)) return err;
    return e.Verify(keys_);
  };
  auto asCandidates = [&](std::string_view json) {
    CandidatesEnvelope e;
    if (base::Error err = DecodeJSON(json, &e)) return err;
    return e.Verify(keys_);
  };
  // Replaces the first occurrence only. If the fragment is missing, a failure is recorded and the
  // text is returned unchanged.
  auto replace = [](std::string s, std::string_view from, std::string_view to) {
    std::size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
  };
  // A directory decoded as a candidate list fails on its "v" first, before any key or signature is
  // looked at.
  const Case cases[] = {
      {"directory", dir_json, asDirectory, nullptr},
      {"candidates", cand_json, asCandidates, nullptr},
      {"directory generation changed", replace(dir_json, "\"generation\":42", "\"generation\":43"),
       asDirectory, "signature does not verify"},
      {"directory shard count changed",
       replace(dir_json, "\"shard_count\":64", "\"shard_count\":128"), asDirectory,
       "signature does not verify"},
      {"candidate endpoint changed", replace(cand_json, "cand-3.example", "cand-9.example"),
       asCandidates, "signature does not verify"},
      {"directory read as candidates", dir_json, asCandidates,
       "not a relay-candidates-v2 envelope"},
  };
  for (const Case& c : cases) {
    base::Error err = c.verify(c.json);
    if (c.err == nullptr) {
      EXPECT_TRUE(err.ok()) << c.name << ": " << err.text();
    } else {
      EXPECT_EQ(err.text(), c.err) << c.name;
    }
  }
}

// Made-up values that would not pass validation; only decoding is checked, never Verify, so the
// short ids and "0x00" signature are accepted.
TEST(DirectoryJSONTest, KeysOfTheWireForm) {
  const std::string json = R"({"v":"relay-directory-v2","authority":"a","key_id":"k",
    "env":"development","generation":1,"issued_at":2,"not_before":3,"expires_at":4,
    "spaces":[{"app":"chat","profile":"p.v1","shard_count":8}],
    "nodes":[{"node":"n","provider":"p","class":"provider","endpoint":"http://e",
      "profiles":["p.v1"],"region":"-","residual":"NO_BACKUP","conformance":"s@d",
      "admitted_until":5,"descriptor_digest":"dd","placement_salt":"ps"}],"sig":"0x00"})";
  DirectoryEnvelope e;
  ASSERT_TRUE(DecodeJSON(json, &e).ok());
  EXPECT_EQ(e.V, "relay-directory-v2");
  EXPECT_EQ(e.Sig, "0x00");
  EXPECT_EQ(e.Authority + e.KeyID + e.Env, "akdevelopment");
  // Packs four one-digit fields into one number: 1*1000 + 2*100 + 3*10 + 4 = 1234.
  EXPECT_EQ(e.Generation * 1000 + e.IssuedAt * 100 + e.NotBefore * 10 + e.ExpiresAt, 1234);
  ASSERT_EQ(e.Spaces.size(), 1u);
  EXPECT_EQ(e.Spaces[0].App + " " + e.Spaces[0].Profile, "chat p.v1");
  EXPECT_EQ(e.Spaces[0].ShardCount, 8);
  ASSERT_EQ(e.Nodes.size(), 1u);
  // line() joins the decoded parts in field order with single blanks, and the one profile appears
  // without a comma.
  EXPECT_EQ(e.Nodes[0].line(), "n p provider http://e p.v1 - NO_BACKUP s@d 5 dd ps");

  CandidatesEnvelope c;
  ASSERT_TRUE(DecodeJSON(
                  R"({"v":"relay-candidates-v2","authority":"a","key_id":"k","env":"staging",
                  "issued_at":1,"expires_at":2,"nodes":[{"node":"n","endpoint":"http://e",
                  "admitted_until":3}],"sig":"s"})",
                  &c)
                  .ok());
  ASSERT_EQ(c.Nodes.size(), 1u);
  EXPECT_EQ(c.Nodes[0].Node + c.Nodes[0].Endpoint, "nhttp://e");
  EXPECT_EQ(c.Nodes[0].AdmittedUntil, 3);
  // 1*10 + 2 = 12 confirms both header times decoded.
  EXPECT_EQ(c.IssuedAt * 10 + c.ExpiresAt, 12);
}

}  // namespace
}  // namespace dpwire
