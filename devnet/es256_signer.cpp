/*
 * Creates a fresh P-256 key with OpenSSL and wraps it in a dpwire::Signer that signs SHA-256
 * digests and returns each signature as a fixed 64-byte r || s instead of DER. NewEs256Signer
 * generates the key, reads its 65-byte uncompressed public point, and turns it into a
 * dpwire::PublicKey through the same "es256:0x<hex>" text that ParsePublicKey reads. Es256Signer
 * then holds that key pair. Each Sign call makes its own digest context, so concurrent calls share
 * only the key.
 */
#include "devnet/es256_signer.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "node/dpwire/crypto.h"
#include "node/dpwire/keys.h"

namespace devnet {
namespace {

// Deleters that let unique_ptr and shared_ptr release each OpenSSL object with its matching free
// function.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct EcdsaSigFree {
  void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
};

class Es256Signer final : public dpwire::Signer {
 public:
  Es256Signer(std::shared_ptr<EVP_PKEY> key, dpwire::PublicKey pub)
      : key_(std::move(key)), pub_(std::move(pub)) {}

  const dpwire::PublicKey& Public() const override { return pub_; }

  base::Result<std::string> Sign(std::string_view message) const override {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // A DER ECDSA signature over P-256 is at most 72 bytes.
    std::array<unsigned char, 80> der{};
    // len starts as the buffer's capacity. EVP_DigestSign reads it as the room available and
    // writes back the actual DER length, which the parse below uses.
    std::size_t len = der.size();
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), der.data(), &len,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1) {
      return base::Error::New("es256 signing failed");
    }
    // d2i_ECDSA_SIG advances the pointer it is given, so it gets this copy and der itself stays
    // untouched.
    const unsigned char* p = der.data();
    std::unique_ptr<ECDSA_SIG, EcdsaSigFree> sig(
        d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(len)));
    if (!sig) return base::Error::New("es256 signature is not DER");
    // BN_bn2binpad left-pads each number with zeros to exactly 32 bytes, so an r with 31
    // significant bytes gets one leading zero. A number that cannot fit gives a result other than
    // 32, and the call fails.
    std::string rs(64, '\0');
    auto* out = reinterpret_cast<unsigned char*>(rs.data());
    if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), out, 32) != 32 ||
        BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), out + 32, 32) != 32) {
      return base::Error::New("es256 signature does not fit 64 bytes");
    }
    return rs;
  }

 private:
  std::shared_ptr<EVP_PKEY> key_;
  dpwire::PublicKey pub_;
};

}  // namespace

base::Result<std::shared_ptr<const dpwire::Signer>> NewEs256Signer() {
  std::shared_ptr<EVP_PKEY> key(EVP_EC_gen("P-256"), PkeyFree());
  if (!key) return base::Error::New("es256 key generation failed");
  // 65 bytes is the uncompressed form: a 0x04 prefix, then 32 bytes of x and 32 of y. A 33-byte
  // compressed point leaves len at 33 and is refused.
  std::array<std::uint8_t, 65> point{};
  std::size_t len = 0;
  if (EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                      point.size(), &len) != 1 ||
      len != point.size()) {
    return base::Error::New("es256 public key is not an uncompressed point");
  }
  // The hex text goes through the dpwire parser, so the key is accepted only if it is in the form
  // the node itself reads.
  base::Result<dpwire::PublicKey> pub =
      dpwire::ParsePublicKey("es256:0x" + dpwire::HexEncode(point));
  if (!pub.ok()) return pub.error();
  return std::shared_ptr<const dpwire::Signer>(
      std::make_shared<Es256Signer>(std::move(key), std::move(*pub)));
}

}  // namespace devnet
