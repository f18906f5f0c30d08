/*
 * Tests the Ed25519 signer against the RFC 8032 vector from sign_testutil.h, its refusal of
 * wrong-sized and mismatched keys, SignHex's checks on what a signer returns, and the sign/verify
 * round trip. FakeRecord counts its Canonical calls so the envelope test can tell whether
 * validation ran before a check failed. FakeSigner returns fixed bytes or a fixed error so
 * SignHex's length and error paths can be driven without a real key.
 */
#include "node/dpwire/sign.h"

#include <gtest/gtest.h>

#include <string>

#include "node/dpwire/canon.h"
#include "node/dpwire/crypto.h"
#include "node/dpwire/sign_testutil.h"

namespace dpwire {
namespace {

// A failed build marks the test failed but the result is still dereferenced; callers assert the
// signer is not null.
std::shared_ptr<const Signer> rfcSigner() {
  Bytes priv = rfcPrivateKey();
  auto signer = NewEd25519Signer(priv);
  EXPECT_TRUE(signer.ok()) << signer.error().text();
  return *signer;
}

// A record whose canonical text (or error) is fixed; counts how often it was asked.
class FakeRecord : public Signable {
 public:
  explicit FakeRecord(base::Result<std::string> text) : text_(std::move(text)) {}
  base::Result<std::string> Canonical() const override {
    // calls_ is mutable because Canonical is const; the count is how the ordering test sees
    // whether the record was validated.
    ++calls_;
    return text_;
  }
  int calls() const { return calls_; }

 private:
  base::Result<std::string> text_;
  mutable int calls_ = 0;
};

// A signer that answers with fixed bytes or a fixed error.
class FakeSigner : public Signer {
 public:
  explicit FakeSigner(base::Result<std::string> answer) : answer_(std::move(answer)) {}
  const PublicKey& Public() const override { return pub_; }
  base::Result<std::string> Sign(std::string_view) const override { return answer_; }

 private:
  PublicKey pub_;
  base::Result<std::string> answer_;
};

// The vector signs the empty message: public key text, node ID and signature must match its hex,
// and the key must verify its own signature.
TEST(SignTest, Ed25519SignerMatchesRfc8032) {
  std::shared_ptr<const Signer> signer = rfcSigner();
  ASSERT_NE(signer, nullptr);
  EXPECT_EQ(signer->Public().String(), std::string("ed25519:0x") + kRfcPub);
  EXPECT_EQ(NodeIDOf(signer->Public()), std::string("0x") + kRfcPub);
  base::Result<std::string> sig = SignHex(*signer, "");
  ASSERT_TRUE(sig.ok());
  EXPECT_EQ(*sig, std::string("0x") + kRfcSig);
  EXPECT_TRUE(signer->Public().Verify("", *sig));
}

// Wiping the caller's buffer after construction must leave signing unchanged, since the signer
// holds its own copy of the seed.
TEST(SignTest, SignerKeepsItsOwnSeed) {
  Bytes priv = rfcPrivateKey();
  auto signer = NewEd25519Signer(priv);
  ASSERT_TRUE(signer.ok());
  Wipe(priv);
  EXPECT_EQ(*SignHex(**signer, ""), std::string("0x") + kRfcSig);
}

TEST(SignTest, NewEd25519SignerRefusesBadKeys) {
  // None of these sizes is the 64 bytes the size check accepts, so each fails before any key is
  // derived.
  for (std::size_t size : {0, 32, 63, 65}) {
    auto signer = NewEd25519Signer(Bytes(size, 1));
    ASSERT_FALSE(signer.ok()) << size;
    EXPECT_EQ(signer.error().text(), "ed25519 private key has the wrong size");
  }
  Bytes priv = rfcPrivateKey();
  // Byte 63 lies in the stored public half: the size stays right but no longer matches the seed,
  // giving ErrKeyMismatch.
  priv[63] ^= 1;
  auto mismatched = NewEd25519Signer(priv);
  ASSERT_FALSE(mismatched.ok());
  EXPECT_TRUE(mismatched.error().Is(ErrKeyMismatch));
  EXPECT_EQ(mismatched.error().text(), "ed25519 private key does not match its public key");
}

TEST(SignTest, SignHexChecksTheSigner) {
  const base::Error failure = base::Error::New("token locked");
  // The signer's own error must come back as the same error, not rewrapped.
  base::Result<std::string> passed = SignHex(FakeSigner(failure), "m");
  ASSERT_FALSE(passed.ok());
  EXPECT_EQ(passed.error(), failure);

  for (std::size_t size : {0, 63, 65}) {
    base::Result<std::string> sig = SignHex(FakeSigner(std::string(size, 'x')), "m");
    ASSERT_FALSE(sig.ok()) << size;
    EXPECT_EQ(sig.error().text(), "signer returned a signature of the wrong size");
  }
  std::string want = "0x";
  for (int i = 0; i < 64; ++i) want += "ab";
  // 64 bytes of 0xab give "0x" followed by "ab" 64 times, 130 characters of lowercase hex.
  EXPECT_EQ(*SignHex(FakeSigner(std::string(64, '\xab')), "m"), want);
}

TEST(SignTest, SignAndVerifyObject) {
  std::shared_ptr<const Signer> signer = rfcSigner();
  const FakeRecord record(newCanon("hello", "core").line("node", "n").bytes());
  base::Result<std::string> sig = SignObject(record, *signer);
  ASSERT_TRUE(sig.ok());
  EXPECT_TRUE(VerifyObject(record, signer->Public(), *sig).ok());

  // Differs from record only in the node value, so the same signature must not verify.
  const FakeRecord other(newCanon("hello", "core").line("node", "m").bytes());
  EXPECT_EQ(VerifyObject(other, signer->Public(), *sig), ErrBadSignature);
  EXPECT_EQ(VerifyObject(record, PublicKey(), *sig), ErrBadSignature);

  // The test expects newCanon to refuse the empty node value with ErrForbiddenCharacter; that
  // error must pass through both SignObject and VerifyObject even though sig is valid for another
  // record.
  const FakeRecord broken(newCanon("hello", "core").line("node", "").bytes());
  EXPECT_TRUE(SignObject(broken, *signer).error().Is(ErrForbiddenCharacter));
  EXPECT_TRUE(VerifyObject(broken, signer->Public(), *sig).Is(ErrForbiddenCharacter));
}

TEST(SignTest, VerifyKeyedChecksInOrder) {
  std::shared_ptr<const Signer> signer = rfcSigner();
  KeySet keys;
  keys.Insert("cp-1", signer->Public());
  const base::Error malformed = base::Error::New("probe receipt: bad receipt id");
  const std::string wanted = "relay-probe-receipt-v2";
  const FakeRecord good(newCanon("probe-receipt", "probe.v1").line("k", "v").bytes());
  const std::string sig = *SignObject(good, *signer);
  // Right length and form, so its failure comes from the signature check itself, not from parsing.
  const std::string bad_sig = "0x" + std::string(128, '0');

  struct Case {
    const char* name;
    std::string found_v;
    std::string key_id;
    bool record_ok;
    std::string sig;
    std::string want;  // error text; empty: valid
    bool canonical_asked;
  };
  // Each row passes one more check than the row above: a wrong version is caught despite the
  // unknown key, and an unknown key before a broken record is ever asked for its canonical text.
  const Case cases[] = {
      {"wrong v first", "relay-probers-v2", "nope", false, bad_sig,
       "not a relay-probe-receipt-v2 envelope", false},
      {"unknown key before validation", wanted, "nope", false, bad_sig, "unknown key", false},
      {"record's own error", wanted, "cp-1", false, sig, malformed.text(), true},
      {"bad signature", wanted, "cp-1", true, bad_sig, "signature does not verify", true},
      {"valid", wanted, "cp-1", true, sig, "", true},
  };
  for (const Case& c : cases) {
    // Copying good also copies its call count, already raised by SignObject, so the check compares
    // against before rather than zero.
    FakeRecord record = c.record_ok ? good : FakeRecord(malformed);
    int before = record.calls();
    base::Error err = verifyKeyed(c.found_v, wanted, c.key_id, keys, record, c.sig);
    EXPECT_EQ(err.text(), c.want) << c.name;
    EXPECT_EQ(record.calls() > before, c.canonical_asked) << c.name;
  }
  // Beyond matching texts, the errors must be the sentinels themselves for Is.
  EXPECT_TRUE(verifyKeyed(wanted, wanted, "nope", keys, good, sig).Is(ErrUnknownKey));
  EXPECT_TRUE(verifyKeyed(wanted, wanted, "cp-1", keys, good, bad_sig).Is(ErrBadSignature));
}

}  // namespace
}  // namespace dpwire
