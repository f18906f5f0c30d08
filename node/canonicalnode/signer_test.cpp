#include "node/canonicalnode/signer.h"

#include <gtest/gtest.h>

#include <string>

#include "node/dpwire/crypto.h"
#include "node/dpwire/keys.h"
#include "node/dpwire/sign.h"
#include "node/dpwire/sign_testutil.h"

namespace canonicalnode {
namespace {

using dpwire::kRfcPub;
using dpwire::kRfcSig;
using dpwire::rfcPrivateKey;

// A signer that answers with fixed bytes or a fixed error.
class FakeSigner : public Signer {
 public:
  explicit FakeSigner(base::Result<std::string> answer) : answer_(std::move(answer)) {}
  const NodeID& ID() const override { return id_; }
  base::Result<std::string> Sign(std::string_view) const override { return answer_; }

 private:
  NodeID id_;
  base::Result<std::string> answer_;
};

TEST(SignerTest, Ed25519SignerMatchesRfc8032) {
  dpwire::Bytes priv = rfcPrivateKey();
  auto signer = NewEd25519Signer(priv);
  ASSERT_TRUE(signer.ok()) << signer.error().text();
  // The signer keeps its own copy of the seed.
  dpwire::Wipe(priv);
  EXPECT_EQ((*signer)->ID(), std::string("0x") + kRfcPub);
  base::Result<std::string> sig = signHex(**signer, "");
  ASSERT_TRUE(sig.ok());
  EXPECT_EQ(*sig, std::string("0x") + kRfcSig);
  EXPECT_TRUE(dpwire::NodeKey((*signer)->ID())->Verify("", *sig));
}

TEST(SignerTest, RefusesBadKeys) {
  for (std::size_t size : {0, 32, 63, 65}) {
    auto signer = NewEd25519Signer(dpwire::Bytes(size, 1));
    ASSERT_FALSE(signer.ok()) << size;
    EXPECT_EQ(signer.error().text(), "canonicalnode: ed25519 private key has the wrong size");
  }
  // A key whose public half is not the seed's would announce one NodeID and sign with
  // another key, so no statement of it would ever verify.
  for (std::size_t flip : {0, 40, 63}) {
    dpwire::Bytes priv = rfcPrivateKey();
    priv[flip] ^= 1;
    auto signer = NewEd25519Signer(priv);
    ASSERT_FALSE(signer.ok()) << flip;
    EXPECT_EQ(signer.error().text(),
              "canonicalnode: ed25519 private key does not match its public key");
    EXPECT_TRUE(signer.error().Is(dpwire::ErrKeyMismatch));
  }
}

TEST(SignerTest, SignHexChecksTheSigner) {
  const base::Error failure = base::Error::New("token locked");
  base::Result<std::string> passed = signHex(FakeSigner(failure), "m");
  ASSERT_FALSE(passed.ok());
  EXPECT_EQ(passed.error(), failure);

  for (std::size_t size : {0, 63, 65}) {
    base::Result<std::string> sig = signHex(FakeSigner(std::string(size, 'x')), "m");
    ASSERT_FALSE(sig.ok()) << size;
    EXPECT_EQ(sig.error().text(), "canonicalnode: signer returned a signature of the wrong size");
  }
  std::string want = "0x";
  for (int i = 0; i < 64; ++i) want += "ab";
  EXPECT_EQ(*signHex(FakeSigner(std::string(64, '\xab')), "m"), want);
}

}  // namespace
}  // namespace canonicalnode
