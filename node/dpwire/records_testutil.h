// Signing keys for the record tests: Ed25519 signers made from fixed seeds and a fresh
// P-256 key that signs the way the control plane does (r || s). Test code only; each value
// belongs to the test that made it.
#ifndef NODE_DPWIRE_RECORDS_TESTUTIL_H_
#define NODE_DPWIRE_RECORDS_TESTUTIL_H_

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "node/dpwire/crypto.h"
#include "node/dpwire/keys.h"
#include "node/dpwire/sign.h"
#include "node/dpwire/sign_testutil.h"

namespace dpwire {

// The signer of the 32-byte seed whose every byte is fill; nullptr when it cannot be made.
inline std::shared_ptr<const Signer> testEd25519Signer(std::uint8_t fill) {
  auto signer = NewEd25519Signer(ed25519KeyOfSeed(Bytes(kEd25519SeedSize, fill)));
  return signer.ok() ? *signer : nullptr;
}

// A fresh P-256 key. Only verification of es256 is the node's business, so the test signs
// with OpenSSL directly and turns the DER signature into the wire form.
class Es256TestKey {
 public:
  Es256TestKey() : key_(EVP_EC_gen("P-256"), EVP_PKEY_free) {
    Bytes point(65);
    std::size_t len = 0;
    EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(),
                                    &len);
    point.resize(len);
    auto parsed = ParsePublicKey("es256:0x" + HexEncode(point));
    if (parsed.ok()) public_ = *parsed;
  }

  // The zero key if OpenSSL failed; tests check IsZero first.
  const PublicKey& Public() const { return public_; }

  // "0x" + r || s, 32 bytes each, of the ECDSA signature over SHA-256 of message.
  std::string SignHex(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    Bytes der(80);
    std::size_t len = der.size();
    if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), der.data(), &len,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1) {
      return "";
    }
    const unsigned char* p = der.data();
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(
        d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(len)), ECDSA_SIG_free);
    if (!sig) return "";
    Bytes rs(64);
    BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), rs.data(), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), rs.data() + 32, 32);
    return "0x" + HexEncode(rs);
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
  PublicKey public_;
};

// Signs record's canonical text with the P-256 key; "" when the record has no text.
inline std::string es256SignObject(const Es256TestKey& key, const Signable& record) {
  base::Result<std::string> text = record.Canonical();
  return text.ok() ? key.SignHex(*text) : "";
}

// The control plane's key set of the envelope tests: "cp-ed", the signer of the seed whose
// every byte is fill, and "cp-es", a fresh P-256 key. An Ed25519 key that could not be made
// stays out of the set; tests check ed and es before they rely on them.
struct ControlPlaneKeys {
  explicit ControlPlaneKeys(std::uint8_t fill = 0x21) : ed(testEd25519Signer(fill)) {
    if (ed != nullptr) keys.Insert("cp-ed", ed->Public());
    keys.Insert("cp-es", es.Public());
  }

  std::shared_ptr<const Signer> ed;
  Es256TestKey es;
  KeySet keys;
};

// "0x" and 64 (hexID) or 32 (hex16) copies of one hex digit.
inline std::string hexID(char digit) { return "0x" + std::string(64, digit); }
inline std::string hex16(char digit) { return "0x" + std::string(32, digit); }

// Runs an envelope type E (fields V, KeyID, Sig; Verify(KeySet)) through the checks in
// their fixed order. good must verify with keys; breakRecord makes the record fail its own
// checks with recordErr.
template <class E>
void expectEnvelopeOrder(const E& good, const KeySet& keys, std::string_view name,
                         const std::function<void(E&)>& breakRecord, std::string_view recordErr) {
  const std::string notThis = "not a " + std::string(name) + " envelope";
  struct Case {
    const char* label;
    std::function<void(E&)> mutate;
    std::string err;  // "" for success
    const base::Error* sentinel;
  };
  const Case cases[] = {
      {"valid", [](E&) {}, "", nullptr},
      {"other envelope name, unknown key",
       [](E& e) {
         e.V = "relay-accounting-v2";
         e.KeyID = "nobody";
       },
       notThis, nullptr},
      {"empty envelope name", [](E& e) { e.V.clear(); }, notThis, nullptr},
      {"unknown key, malformed record",
       [&](E& e) {
         e.KeyID = "nobody";
         breakRecord(e);
       },
       ErrUnknownKey.text(), &ErrUnknownKey},
      {"malformed record", breakRecord, std::string(recordErr), nullptr},
      {"altered signature", [](E& e) { e.Sig[e.Sig.size() - 1] = e.Sig.back() == '0' ? '1' : '0'; },
       ErrBadSignature.text(), &ErrBadSignature},
      {"no signature", [](E& e) { e.Sig.clear(); }, ErrBadSignature.text(), &ErrBadSignature},
  };
  for (const Case& c : cases) {
    E e = good;
    c.mutate(e);
    base::Error err = e.Verify(keys);
    if (c.err.empty()) {
      EXPECT_TRUE(err.ok()) << c.label << ": " << err.text();
      continue;
    }
    EXPECT_EQ(err.text(), c.err) << c.label;
    if (c.sentinel != nullptr) {
      EXPECT_TRUE(err.Is(*c.sentinel)) << c.label;
    }
  }
}

}  // namespace dpwire

#endif  // NODE_DPWIRE_RECORDS_TESTUTIL_H_
