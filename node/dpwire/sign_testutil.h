// Ed25519 keys for tests: the RFC 8032 vector and the 64-byte private keys and signers made
// from a seed, for dpwire's signer and for the other packages' signers alike. Test code
// only; each value belongs to the test that made it.
#ifndef NODE_DPWIRE_SIGN_TESTUTIL_H_
#define NODE_DPWIRE_SIGN_TESTUTIL_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "node/dpwire/crypto.h"
#include "node/dpwire/sign.h"

namespace dpwire {

// RFC 8032, section 7.1, test 1: seed, public key and the signature of the empty message.
inline constexpr char kRfcSeed[] =
    "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
inline constexpr char kRfcPub[] =
    "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
inline constexpr char kRfcSig[] =
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b"
    "46bd25bf5f0595bbe24655141438e7a100b";

// The 64-byte private key (seed, then public key) of the RFC 8032 vector.
inline Bytes rfcPrivateKey() { return *HexDecode(std::string(kRfcSeed) + kRfcPub); }

// The 64-byte private key of a 32-byte seed; empty when the key cannot be derived.
inline Bytes ed25519KeyOfSeed(std::span<const std::uint8_t> seed) {
  auto pub = Ed25519PublicFromSeed(seed);
  if (!pub) return {};
  Bytes priv(seed.size() + pub->size());
  std::copy(pub->begin(), pub->end(), std::copy(seed.begin(), seed.end(), priv.begin()));
  return priv;
}

// The same from the seed in hex; empty when it is not hex.
inline Bytes ed25519KeyOfSeedHex(std::string_view seed_hex) {
  std::optional<Bytes> seed = HexDecode(seed_hex);
  if (!seed) return {};
  Bytes priv = ed25519KeyOfSeed(*seed);
  Wipe(*seed);
  return priv;
}

// The signer that make (NewEd25519Signer of dpwire or of another package) builds from the
// seed in hex; the key bytes are wiped once it is made. A seed that gives no signer fails
// the test, and reading the missing signer throws.
template <class Make = decltype(&NewEd25519Signer)>
auto signerOfSeedHex(std::string_view seed_hex, Make make = &NewEd25519Signer) {
  Bytes priv = ed25519KeyOfSeedHex(seed_hex);
  auto signer = make(priv);
  Wipe(priv);
  EXPECT_TRUE(signer.ok()) << signer.error().text();
  return *signer;
}

}  // namespace dpwire

#endif  // NODE_DPWIRE_SIGN_TESTUTIL_H_
