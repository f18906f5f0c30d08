/*
 * Checks that a signed binding verifies under the key its NodeID names, that the checks fail in
 * their stated order with their stated texts, and that only whole seconds of now count.
 */
#include "node/canonicalnode/sign_binding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node/dpwire/crypto.h"
#include "node/dpwire/keys.h"
#include "node/dpwire/sign_testutil.h"

namespace canonicalnode {
namespace {

// Two seeds that give two different node keys.
constexpr char kNodeSeed[] = "47eb144b1b9150fb807e756bcb632c9d2d603a3638c58f419099a41a029f41a6";
constexpr char kOtherSeed[] = "b8666174ee001a2da7f7ee216c658f9f582164698f96a52d6524312d4a4557df";
constexpr char kAudience[] = "https://registry.velmo.example";
// A fixed issue time; each case places now relative to it.
constexpr std::int64_t kIssuedAt = 1767230600;

// Builds the signer through NewEd25519Signer from the seed's hex form.
std::shared_ptr<const Signer> signerFor(const char* seed_hex) {
  return dpwire::signerOfSeedHex(seed_hex, &NewEd25519Signer);
}

// A binding that passes every check for this signer when env is "production", kAudience is trusted
// and now lies in [kIssuedAt - 120, kIssuedAt + 600).
NodeBinding bindingFor(const Signer& signer) {
  NodeBinding b;
  b.Env = "production";
  b.Audience = kAudience;
  b.Binding = "bnd_2f893c844247162bc886216e86336023";
  b.Nonce = "0x93302b428ad4aa68212fca05d6b2363e";
  b.Node = signer.ID();
  b.RootCommitment = "0x3950d54db82c82646b5ba186177a761624eaac982f50bc8f4a63405faa70eeaa";
  b.Platform = "linux/amd64";
  b.Class = "velmo_first_party";
  b.Capabilities = {"probe.v1"};
  b.IssuedAt = kIssuedAt;
  b.ExpiresAt = kIssuedAt + 600;
  return b;
}

TEST(SignNodeBindingTest, SignatureVerifiesWithTheNodeKey) {
  std::shared_ptr<const Signer> node = signerFor(kNodeSeed);
  const NodeBinding binding = bindingFor(*node);
  const std::vector<std::string> trusted = {"https://other.example", kAudience};
  base::Result<std::string> sig =
      SignNodeBinding(*node, "production", trusted, base::WallTime::FromUnix(kIssuedAt), binding);
  ASSERT_TRUE(sig.ok()) << sig.error().text();
  // The verifying key comes from the NodeID alone, so this also proves the signer announces the
  // key it signs with.
  base::Result<dpwire::PublicKey> key = dpwire::NodeKey(binding.Node);
  ASSERT_TRUE(key.ok());
  EXPECT_TRUE(key->Verify(*binding.Canonical(), *sig));

  NodeBinding changed = binding;
  // Changing one nonce character changes the canonical text, so the old signature no longer
  // verifies.
  changed.Nonce[2] = changed.Nonce[2] == 'a' ? 'b' : 'a';
  EXPECT_FALSE(key->Verify(*changed.Canonical(), *sig));
}

// Most failing cases break several checks at once and expect the text of the earliest one, which
// fixes the order of the checks.
TEST(SignNodeBindingTest, ChecksInOrder) {
  std::shared_ptr<const Signer> node = signerFor(kNodeSeed);
  std::shared_ptr<const Signer> other = signerFor(kOtherSeed);
  const std::vector<std::string> trusted = {kAudience};
  const std::vector<std::string> untrusted = {"https://other.example"};
  constexpr char kNotCurrent[] = "canonicalnode: the binding challenge is not current";

  struct Case {
    const char* name;
    const Signer* signer;
    std::string env;
    const std::vector<std::string>* trusted;
    std::int64_t now;
    void (*change)(NodeBinding&);
    std::string want;  // the error text; empty: signed
  };
  auto none = [](NodeBinding&) {};
  // The first four cases mark both edges of the time window: 120 s early and the second before
  // expiry are signed, 121 s early and the expiry second are not.
  const Case cases[] = {
      {"120 s before issue", node.get(), "production", &trusted, kIssuedAt - 120, none, ""},
      {"last second", node.get(), "production", &trusted, kIssuedAt + 599, none, ""},
      {"121 s before issue", node.get(), "production", &trusted, kIssuedAt - 121, none,
       kNotCurrent},
      {"at expiry", node.get(), "production", &trusted, kIssuedAt + 600, none, kNotCurrent},
      {"another node first", other.get(), "staging", &untrusted, 0, none,
       "canonicalnode: the binding names another node"},
      {"env before audience", node.get(), "staging", &untrusted, 0, none,
       "canonicalnode: the binding is for environment \"production\", this node is \"staging\""},
      {"untrusted audience", node.get(), "production", &untrusted, 0, none,
       "canonicalnode: the binding comes from an untrusted control plane "
       "\"https://registry.velmo.example\""},
      {"audience must match exactly", node.get(), "production", &trusted, kIssuedAt,
       [](NodeBinding& b) { b.Audience += "/"; },
       "canonicalnode: the binding comes from an untrusted control plane "
       "\"https://registry.velmo.example/\""},
      {"no trusted audience", node.get(), "production", nullptr, kIssuedAt, none,
       "canonicalnode: the binding comes from an untrusted control plane "
       "\"https://registry.velmo.example\""},
      {"window before the statement's own rules", node.get(), "production", &trusted,
       kIssuedAt + 700, [](NodeBinding& b) { b.ExpiresAt = b.IssuedAt + 601; }, kNotCurrent},
      {"statement's own rules last", node.get(), "production", &trusted, kIssuedAt,
       [](NodeBinding& b) {
         // "probe.v1" sorts after "p2p" by bytes ('r' > '2'), so the set is out of order, and the
         // error comes from Canonical because the time check passed.
         b.Capabilities = {"probe.v1", "p2p"};
       },
       "canonicalnode: set is not in canonical order (sorted, no duplicates)"},
      {"601 s refused even while current", node.get(), "production", &trusted, kIssuedAt,
       [](NodeBinding& b) { b.ExpiresAt = b.IssuedAt + 601; },
       "canonicalnode: node binding is malformed"},
  };
  for (const Case& c : cases) {
    // Each binding names node's key, so a case with the other signer fails the first check.
    NodeBinding b = bindingFor(*node);
    c.change(b);
    // A null list becomes an empty span, which trusts no audience.
    std::span<const std::string> list;
    if (c.trusted != nullptr) list = *c.trusted;
    base::Result<std::string> sig =
        SignNodeBinding(*c.signer, c.env, list, base::WallTime::FromUnix(c.now), b);
    if (c.want.empty()) {
      EXPECT_TRUE(sig.ok()) << c.name << ": " << sig.error().text();
    } else {
      ASSERT_FALSE(sig.ok()) << c.name;
      EXPECT_EQ(sig.error().text(), c.want) << c.name;
    }
  }
}

// now counts only in whole seconds, so a time 0.9 s before expiry falls in the second before it.
TEST(SignNodeBindingTest, WholeSecondsOfNow) {
  // 0.9 s before expiry is still the second before it.
  std::shared_ptr<const Signer> node = signerFor(kNodeSeed);
  const std::vector<std::string> trusted = {kAudience};
  const NodeBinding b = bindingFor(*node);
  EXPECT_TRUE(SignNodeBinding(*node, "production", trusted,
                              base::WallTime::FromUnix(b.ExpiresAt - 1, 900'000'000), b)
                  .ok());
  EXPECT_FALSE(
      SignNodeBinding(*node, "production", trusted, base::WallTime::FromUnix(b.ExpiresAt), b).ok());
}

}  // namespace
}  // namespace canonicalnode
