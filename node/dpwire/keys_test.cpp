/*
 * Tests key parsing, node-id mapping, Ed25519 and ES256 verification, and key-set parsing. Most
 * tests are tables of text cases, each with an expected result or an exact error text. Es256Key
 * makes a fresh P-256 key with OpenSSL, renders it as key text and signs messages, returning r and
 * s as fixed-width hex, so ES256 verification is checked against signatures made independently of
 * the code under test. The Ed25519 fixtures kRfcPub and kRfcSig come from sign_testutil.h.
 */
#include "node/dpwire/keys.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include "node/dpwire/crypto.h"
#include "node/dpwire/sign_testutil.h"

namespace dpwire {
namespace {

// The P-256 base point: a valid uncompressed point, and off the curve once Y changes.
constexpr char kP256G[] =
    "046b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c2964fe342e2fe1a7f9b8ee7eb4a7c0f"
    "9"
    "e162bce33576b315ececbb6406837bf51f5";
// This has the same length and is all lowercase, so it passes every text check and is refused only
// by the curve check.
constexpr char kP256GOffCurve[] =
    "046b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c2964fe342e2fe1a7f9b8ee7eb4a7c0f"
    "9"
    "e162bce33576b315ececbb6406837bf51f6";
// Used to compute n - s, and as an r or s value that is exactly one past the allowed range.
constexpr char kP256OrderHex[] = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// BN_bn2binpad left-pads with zeros to 32 bytes, so every scalar becomes exactly 64 hex digits, as
// Verify's fixed-width r||s form requires.
std::string bnHex(const BIGNUM* bn) {
  Bytes out(32);
  BN_bn2binpad(bn, out.data(), 32);
  return HexEncode(out);
}

// A fresh P-256 key made with OpenSSL, its key text, and signatures as "0x" + r || s.
class Es256Key {
 public:
  // The public key is read back as a 65-byte uncompressed point, which matches ParsePublicKey's
  // es256:0x04 form.
  Es256Key() : key_(EVP_EC_gen("P-256"), EVP_PKEY_free) {
    Bytes point(65);
    std::size_t len = 0;
    EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(),
                                    &len);
    point.resize(len);
    text_ = "es256:0x" + HexEncode(point);
  }

  const std::string& text() const { return text_; }

  // r and s as 64 hex digits each.
  std::pair<std::string, std::string> Sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // 80 bytes leave room for the DER signature, and EVP_DigestSign writes the real length back
    // into len.
    Bytes der(80);
    std::size_t len = der.size();
    EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_.get());
    EVP_DigestSign(ctx.get(), der.data(), &len,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    // The DER signature is decoded only to extract r and s, which is the form Verify takes.
    const unsigned char* p = der.data();
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(
        d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(len)), ECDSA_SIG_free);
    return {bnHex(ECDSA_SIG_get0_r(sig.get())), bnHex(ECDSA_SIG_get0_s(sig.get()))};
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
  std::string text_;
};

TEST(KeysTest, ParsePublicKey) {
  const std::string hex64 = std::string("0x") + kRfcPub;
  struct Case {
    std::string text;
    Alg alg;          // kNone: refused
    const char* err;  // refusal text
  };
  // Each refusal breaks one rule. "0X" and uppercase hex fail the Ed25519 pattern, and 65 digits
  // or a trailing newline fail it too. For ES256, a final uppercase "F" fails the lowercase check,
  // while "g" passes it but fails HexDecode. The all-zero point fails the curve check. An 02 tag
  // misses the es256:0x04 prefix, and bare hex is no key text here.
  const Case cases[] = {
      {"ed25519:" + hex64, Alg::kEd25519, nullptr},
      {"ed25519:0X" + std::string(kRfcPub), Alg::kNone,
       "ed25519 key must be 0x + 64 lowercase hex"},
      {"ed25519:0x" + upper(kRfcPub), Alg::kNone, "ed25519 key must be 0x + 64 lowercase hex"},
      {"ed25519:" + hex64.substr(0, 65), Alg::kNone, "ed25519 key must be 0x + 64 lowercase hex"},
      {"ed25519:" + hex64 + "\n", Alg::kNone, "ed25519 key must be 0x + 64 lowercase hex"},
      {std::string("es256:0x") + kP256G, Alg::kEs256, nullptr},
      {std::string("es256:0x") + std::string(kP256G).substr(0, 129) + "F", Alg::kNone,
       "es256 key must be an uncompressed point 0x04 + 128 lowercase hex"},
      {std::string("es256:0x") + std::string(kP256G).substr(0, 128), Alg::kNone,
       "es256 key must be an uncompressed point 0x04 + 128 lowercase hex"},
      {std::string("es256:0x") + kP256G + "00", Alg::kNone,
       "es256 key must be an uncompressed point 0x04 + 128 lowercase hex"},
      {std::string("es256:0x") + std::string(kP256G).substr(0, 129) + "g", Alg::kNone,
       "es256 key is not hex"},
      {std::string("es256:0x") + kP256GOffCurve, Alg::kNone,
       "es256 key is not a valid P-256 point"},
      {"es256:0x04" + std::string(128, '0'), Alg::kNone, "es256 key is not a valid P-256 point"},
      {"es256:0x02" + std::string(kP256G).substr(2, 64), Alg::kNone,
       "key must be ed25519:0x\u2026 or es256:0x04\u2026"},
      {hex64, Alg::kNone, "key must be ed25519:0x\u2026 or es256:0x04\u2026"},
      {"", Alg::kNone, "key must be ed25519:0x\u2026 or es256:0x04\u2026"},
      {"ED25519:" + hex64, Alg::kNone, "key must be ed25519:0x\u2026 or es256:0x04\u2026"},
  };
  // Accepted keys must return their input unchanged from String(), because the text is stored as
  // given.
  for (const Case& c : cases) {
    base::Result<PublicKey> key = ParsePublicKey(c.text);
    if (c.alg == Alg::kNone) {
      ASSERT_FALSE(key.ok()) << c.text;
      EXPECT_EQ(key.error().text(), c.err) << c.text;
    } else {
      ASSERT_TRUE(key.ok()) << c.text << ": " << key.error().text();
      EXPECT_EQ(key->alg(), c.alg);
      EXPECT_EQ(key->String(), c.text);
      EXPECT_FALSE(key->IsZero());
    }
  }
  PublicKey zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(zero.String(), "");
}

TEST(KeysTest, NodeKeyAndNodeID) {
  const std::string id = std::string("0x") + kRfcPub;
  base::Result<PublicKey> key = NodeKey(id);
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(key->String(), "ed25519:" + id);
  EXPECT_EQ(NodeIDOf(*key), id);

  // A prefixed key text is not a node id; NodeKey accepts only the bare lowercase "0x" form.
  for (const std::string& bad :
       {"0X" + std::string(kRfcPub), "0x" + upper(kRfcPub), "ed25519:" + id, std::string()}) {
    base::Result<PublicKey> refused = NodeKey(bad);
    ASSERT_FALSE(refused.ok()) << bad;
    EXPECT_EQ(refused.error().text(), "node identity must be 0x + 64 lowercase hex");
  }
  // An ES256 key and the zero key both map to "", so neither can match a node id.
  EXPECT_EQ(NodeIDOf(*ParsePublicKey(std::string("es256:0x") + kP256G)), "");
  EXPECT_EQ(NodeIDOf(PublicKey()), "");
}

TEST(KeysTest, Ed25519Verify) {
  PublicKey key = *NodeKey(std::string("0x") + kRfcPub);
  const std::string sig = std::string("0x") + kRfcSig;
  // The fixture signature is over the empty message, so any other message must fail.
  EXPECT_TRUE(key.Verify("", sig));
  EXPECT_FALSE(key.Verify("x", sig));
  // Uppercase signature hex is refused even though it would decode to the same bytes.
  EXPECT_FALSE(key.Verify("", "0x" + upper(kRfcSig)));
  // Signatures one byte short or one byte long are both refused, and so is one without "0x".
  EXPECT_FALSE(key.Verify("", sig.substr(0, 128)));
  EXPECT_FALSE(key.Verify("", sig + "00"));
  EXPECT_FALSE(key.Verify("", std::string(kRfcSig)));
  // A zero key verifies nothing, even a valid signature.
  EXPECT_FALSE(PublicKey().Verify("", sig));
}

TEST(KeysTest, Es256Verify) {
  Es256Key signer;
  base::Result<PublicKey> key = ParsePublicKey(signer.text());
  ASSERT_TRUE(key.ok()) << key.error().text();
  const std::string message =
      "velmo-korvex relay-directory-v2\ndomain: velmo.relay.v2/core/directory";
  auto [r, s] = signer.Sign(message);
  // The check runs against a signature produced by OpenSSL's own signer, converted into the r||s
  // text form.
  EXPECT_TRUE(key->Verify(message, "0x" + r + s));
  EXPECT_FALSE(key->Verify(message + "x", "0x" + r + s));
  EXPECT_FALSE(key->Verify(message, "0x" + upper(r + s)));

  // No low-s rule: n - s verifies as well.
  std::unique_ptr<BIGNUM, decltype(&BN_free)> n(nullptr, BN_free), sv(nullptr, BN_free),
      ns(BN_new(), BN_free);
  // BN_hex2bn allocates into tmp when it is null, and reset hands ownership to the unique_ptr.
  BIGNUM* tmp = nullptr;
  BN_hex2bn(&tmp, kP256OrderHex);
  n.reset(tmp);
  tmp = nullptr;
  BN_hex2bn(&tmp, s.c_str());
  sv.reset(tmp);
  ASSERT_EQ(BN_sub(ns.get(), n.get(), sv.get()), 1);
  // n - s is a second valid s for the same r. It is accepted because no low-s rule is applied.
  EXPECT_TRUE(key->Verify(message, "0x" + r + bnHex(ns.get())));

  const std::string zero(64, '0');
  // Zero and n are the two edges just outside 1..n-1, tried for both r and s.
  EXPECT_FALSE(key->Verify(message, "0x" + zero + s));
  EXPECT_FALSE(key->Verify(message, "0x" + r + zero));
  EXPECT_FALSE(key->Verify(message, "0x" + std::string(kP256OrderHex) + s));
  EXPECT_FALSE(key->Verify(message, "0x" + r + std::string(kP256OrderHex)));

  // A copy shares the parsed point and verifies alike.
  PublicKey copy = *key;
  EXPECT_TRUE(copy.Verify(message, "0x" + r + s));
  // Equality compares key texts, so a copy equals the original.
  EXPECT_EQ(copy, *key);
  // A freshly generated key has a different point and therefore different text.
  EXPECT_FALSE(*ParsePublicKey(Es256Key().text()) == *key);
}

TEST(KeysTest, ParseKeySet) {
  const std::string k1 = std::string("0x") + kRfcPub;
  const std::string k2 = "0x" + std::string(kP256G).substr(2, 64);  // any 32 bytes will do
  const std::string es = std::string("es256:0x") + kP256G;
  struct Case {
    std::string text;
    std::vector<std::pair<std::string, std::string>> want;  // id, key text; empty: refused
    const char* err;
  };
  // Accepted cases cover a trailing ", ", an explicit ed25519: prefix next to an es256 key, a
  // repeated id keeping the later key, and tabs, newlines and multi-byte UTF-8 blanks around
  // entries. In "a=" + k1 + "=" the key text ends in "=", so it gets no Ed25519 prefix and hits
  // the generic key error. One bad entry after a good one refuses the whole set.
  const Case cases[] = {
      {"a=" + k1 + ", ", {{"a", "ed25519:" + k1}}, nullptr},
      {"a=ed25519:" + k1 + ",dir-2=" + es, {{"a", "ed25519:" + k1}, {"dir-2", es}}, nullptr},
      {"k=" + k1 + ",k=" + k2, {{"k", "ed25519:" + k2}}, nullptr},
      {" ,\ta=" + k1 + " ,, ,\n", {{"a", "ed25519:" + k1}}, nullptr},
      {"\xc2\xa0"
       "a=" +
           k1 + "\xe2\x80\x83",
       {{"a", "ed25519:" + k1}},
       nullptr},
      {"", {}, "key set is empty"},
      {",", {}, "key set is empty"},
      {" , \t, ", {}, "key set is empty"},
      {"a =" + k1, {}, "key set entry must be <id>=<key>"},
      {"a= " + k1, {}, "key set entry must be <id>=<key>"},
      {"a", {}, "key set entry must be <id>=<key>"},
      {"=" + k1, {}, "key set entry must be <id>=<key>"},
      {"a/b=" + k1, {}, "key set entry must be <id>=<key>"},
      {"a=" + k1 + ",bad", {}, "key set entry must be <id>=<key>"},
      {"a=" + upper(k1), {}, "key \"a\": key must be ed25519:0x\u2026 or es256:0x04\u2026"},
      {"a=ed25519:" + upper(k1), {}, "key \"a\": ed25519 key must be 0x + 64 lowercase hex"},
      {"x.y=es256:0x" + std::string(kP256GOffCurve),
       {},
       "key \"x.y\": es256 key is not a valid P-256 point"},
      {"a=" + k1 + "=", {}, "key \"a\": key must be ed25519:0x\u2026 or es256:0x04\u2026"},
  };
  for (const Case& c : cases) {
    base::Result<KeySet> set = ParseKeySet(c.text);
    if (c.err != nullptr) {
      ASSERT_FALSE(set.ok()) << c.text;
      EXPECT_EQ(set.error().text(), c.err) << c.text;
      continue;
    }
    ASSERT_TRUE(set.ok()) << c.text << ": " << set.error().text();
    ASSERT_EQ(set->size(), c.want.size()) << c.text;
    for (const auto& [id, key_text] : c.want) {
      const PublicKey* key = set->Lookup(id);
      ASSERT_NE(key, nullptr) << id;
      EXPECT_EQ(key->String(), key_text);
    }
    // An id that was never inserted must give nullptr rather than a zero key.
    EXPECT_EQ(set->Lookup("missing"), nullptr);
  }
}

}  // namespace
}  // namespace dpwire
