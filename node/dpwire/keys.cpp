/*
 * Parses public key texts into PublicKey values, verifies signatures with them, and reads
 * comma-separated key sets. ParsePublicKey checks the text form, then loads the key into OpenSSL
 * once (an Ed25519 raw key, or a P-256 point checked by OpenSSL's public-key check) and holds the
 * handle in a shared_ptr, so copies share it. Verify decodes a 64-byte signature and dispatches on
 * alg_: ES256 range-checks r and s, rebuilds them as a DER ECDSA signature and verifies it over
 * SHA-256, while Ed25519 verifies the raw bytes. ParseKeySet splits entries, turns bare hex into
 * Ed25519 key text and feeds each entry through ParsePublicKey.
 */
#include "node/dpwire/keys.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "node/base/quote.h"
#include "node/base/text.h"
#include "node/dpwire/crypto.h"
#include "node/dpwire/patterns.h"

namespace dpwire {

// Sentinel errors shared with callers; no function in this file produces either of them.
const base::Error ErrUnknownKey = base::Error::Sentinel("unknown key");
const base::Error ErrBadSignature = base::Error::Sentinel("signature does not verify");

namespace {

constexpr std::string_view kEd25519Prefix = "ed25519:";
// The prefix includes the "04" uncompressed-point tag, so compressed forms such as "es256:0x02…"
// fail the prefix test and get the generic key error.
constexpr std::string_view kEs256Prefix = "es256:0x04";
// 130 hex digits decode to 65 bytes: the tag byte and two 32-byte coordinates.
constexpr std::size_t kEs256PointHexSize = 130;  // "04" + X + Y
// Both algorithms use 64-byte signatures here: r||s for ES256, the raw signature for Ed25519.
constexpr std::size_t kSignatureSize = 64;
constexpr std::size_t kScalarSize = 32;

// The order n of P-256, big-endian.
constexpr std::array<std::uint8_t, kScalarSize> kP256Order = {
    0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xbc, 0xe6, 0xfa, 0xad, 0xa7, 0x17, 0x9e, 0x84, 0xf3, 0xb9, 0xca, 0xc2, 0xfc, 0x63, 0x25, 0x51};

struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct EcdsaSigFree {
  void operator()(ECDSA_SIG* s) const { ECDSA_SIG_free(s); }
};
struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};

// The last copy of a PublicKey frees the key. A null key still yields a handle, but it tests
// false, which Verify and ParsePublicKey check.
std::shared_ptr<evp_pkey_st> sharedPkey(EVP_PKEY* key) {
  return std::shared_ptr<evp_pkey_st>(key, [](EVP_PKEY* k) { EVP_PKEY_free(k); });
}

// The uncompressed point as a P-256 public key, checked to lie on the curve; nullptr
// otherwise. OpenSSL's error queue is left empty so it never leaks into other callers.
std::shared_ptr<evp_pkey_st> parseP256Point(const Bytes& point) {
  // Names the curve for the fromdata import. It is a mutable array because
  // OSSL_PARAM_construct_utf8_string takes a non-const pointer.
  char group[] = "prime256v1";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY,
                                        const_cast<std::uint8_t*>(point.data()), point.size()),
      OSSL_PARAM_construct_end()};
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(
      EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params) != 1) {
    ERR_clear_error();
    return nullptr;
  }
  std::shared_ptr<evp_pkey_st> key = sharedPkey(raw);
  // The imported key is run through OpenSSL's public-key check, which refuses points such as the
  // all-zero point. Failure returns nullptr just like a failed import.
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> check(
      EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!check || EVP_PKEY_public_check(check.get()) != 1) {
    ERR_clear_error();
    return nullptr;
  }
  return key;
}

// r and s must each lie in 1..n-1; for equal-length big-endian numbers byte order is
// numeric order.
bool scalarInRange(const std::uint8_t* v) {
  // Example: 32 zero bytes are refused, and a value equal to kP256Order gives memcmp 0, not below
  // 0, so it is refused too. This leaves 1..n-1.
  bool zero = std::all_of(v, v + kScalarSize, [](std::uint8_t b) { return b == 0; });
  return !zero && std::memcmp(v, kP256Order.data(), kScalarSize) < 0;
}

bool es256Verify(EVP_PKEY* key, std::string_view message, const Bytes& sig) {
  // The range check runs before any OpenSSL work, so a zero or too-large scalar never reaches DER
  // encoding.
  if (!scalarInRange(sig.data()) || !scalarInRange(sig.data() + kScalarSize)) return false;
  std::unique_ptr<BIGNUM, BnFree> r(BN_bin2bn(sig.data(), kScalarSize, nullptr));
  std::unique_ptr<BIGNUM, BnFree> s(BN_bin2bn(sig.data() + kScalarSize, kScalarSize, nullptr));
  std::unique_ptr<ECDSA_SIG, EcdsaSigFree> ecdsa(ECDSA_SIG_new());
  // ECDSA_SIG_set0 takes ownership only on success, so r and s stay in their unique_ptrs until it
  // returns 1.
  if (!r || !s || !ecdsa || ECDSA_SIG_set0(ecdsa.get(), r.get(), s.get()) != 1) {
    ERR_clear_error();
    return false;
  }
  r.release();  // owned by ecdsa now
  s.release();
  // The first call with nullptr only measures the DER length. The second call writes into der and
  // advances out.
  int der_size = i2d_ECDSA_SIG(ecdsa.get(), nullptr);
  if (der_size <= 0) {
    ERR_clear_error();
    return false;
  }
  Bytes der(static_cast<std::size_t>(der_size));
  std::uint8_t* out = der.data();
  i2d_ECDSA_SIG(ecdsa.get(), &out);

  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // The message is hashed with the digest from Sha256Method and checked against the DER form. No
  // low-s rule is applied, so both s and n-s verify.
  bool ok =
      ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, Sha256Method(), nullptr, key) == 1 &&
      EVP_DigestVerify(ctx.get(), der.data(), der.size(),
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  // This is cleared on success too, so no verify outcome leaves entries on OpenSSL's queue.
  ERR_clear_error();
  return ok;
}

std::span<const std::uint8_t> asBytes(std::string_view s) {
  return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// Pure Ed25519 with the key imported at parse time.
bool ed25519Verify(EVP_PKEY* key, std::string_view message, const Bytes& sig) {
  // Verify has already required 64 bytes; this repeats the length test for direct calls.
  if (sig.size() != kEd25519SignatureSize) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // A null digest selects pure Ed25519, which is fed the whole message rather than a prehash.
  return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key) == 1 &&
         EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), asBytes(message).data(),
                          message.size()) == 1;
}

// Only uppercase letters are refused. Other non-hex characters such as 'g' pass here and are
// caught by HexDecode, which gives "es256 key is not hex".
bool isAsciiLower(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

std::string_view AlgName(Alg alg) {
  switch (alg) {
    case Alg::kEd25519:
      return "ed25519";
    case Alg::kEs256:
      return "es256";
    case Alg::kNone:
      break;
  }
  return "";
}

bool PublicKey::Verify(std::string_view message, std::string_view sig_text) const {
  // sigPattern fixes the shape "0x" plus hex digits. substr(2) drops the prefix, and the size test
  // then requires exactly 64 bytes, i.e. 128 digits.
  if (!sigPattern.Match(sig_text)) return false;
  std::optional<Bytes> sig = HexDecode(sig_text.substr(2));
  if (!sig || sig->size() != kSignatureSize) return false;
  switch (alg_) {
    case Alg::kEs256:
      // A zero key has alg_ kNone and no pkey_, so it falls through to false.
      return pkey_ && es256Verify(pkey_.get(), message, *sig);
    case Alg::kEd25519:
      // pkey_ is null only when the Ed25519 import in ParsePublicKey failed. In that case the raw
      // 32 bytes in ed_ go through Ed25519Verify instead.
      return pkey_ ? ed25519Verify(pkey_.get(), message, *sig)
                   : Ed25519Verify(ed_, asBytes(message), *sig);
    case Alg::kNone:
      break;
  }
  return false;
}

base::Result<PublicKey> ParsePublicKey(std::string_view text) {
  PublicKey key;
  if (text.starts_with(kEd25519Prefix)) {
    std::string_view rest = text.substr(kEd25519Prefix.size());
    // hexIDPattern requires "0x" and 64 lowercase hex digits, so rest.substr(2) is 64 digits,
    // exactly the 32 bytes copied into ed_.
    if (!hexIDPattern.Match(rest)) {
      return base::Error::New("ed25519 key must be 0x + 64 lowercase hex");
    }
    std::optional<Bytes> raw = HexDecode(rest.substr(2));
    std::copy(raw->begin(), raw->end(), key.ed_.begin());
    // Any 32 bytes import; should OpenSSL fail to allocate, Verify imports on each call.
    key.pkey_ = sharedPkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.ed_.data(), key.ed_.size()));
    // A failed import is tolerated, so any error it queued is cleared here.
    ERR_clear_error();
    key.alg_ = Alg::kEd25519;
  } else if (text.starts_with(kEs256Prefix)) {
    // kEs256Prefix is 10 characters. Starting at 8 keeps the "04" tag, so hex is the whole
    // 130-digit point that parseP256Point expects.
    std::string_view hex = text.substr(kEs256Prefix.size() - 2);  // from the "04"
    // Example: 129 digits, 132 digits, or a final "F" all fail here. A final "g" passes and fails
    // in HexDecode instead.
    if (hex.size() != kEs256PointHexSize || !isAsciiLower(hex)) {
      return base::Error::New("es256 key must be an uncompressed point 0x04 + 128 lowercase hex");
    }
    std::optional<Bytes> point = HexDecode(hex);
    if (!point) return base::Error::New("es256 key is not hex");
    key.pkey_ = parseP256Point(*point);
    if (!key.pkey_) return base::Error::New("es256 key is not a valid P-256 point");
    key.alg_ = Alg::kEs256;
  } else {
    return base::Error::New("key must be ed25519:0x\u2026 or es256:0x04\u2026");
  }
  // enc_ is the input text itself. Because every accepted form is lowercase hex with a fixed
  // prefix, equal keys have equal texts, which operator== relies on.
  key.enc_ = std::string(text);
  return key;
}

base::Result<PublicKey> NodeKey(std::string_view node_id) {
  if (!hexIDPattern.Match(node_id)) {
    return base::Error::New("node identity must be 0x + 64 lowercase hex");
  }
  // This reuses ParsePublicKey's Ed25519 branch. The pattern is checked here first so the error
  // names a node identity, and a prefixed "ed25519:0x…" text is refused.
  return ParsePublicKey(std::string(kEd25519Prefix) + std::string(node_id));
}

std::string NodeIDOf(const PublicKey& key) {
  // ES256 and zero keys give "", which matches no node id.
  if (key.alg_ != Alg::kEd25519) return "";
  return "0x" + HexEncode(key.ed_);
}

const PublicKey* KeySet::Lookup(std::string_view id) const {
  auto it = keys_.find(id);
  return it == keys_.end() ? nullptr : &it->second;
}

void KeySet::Insert(std::string id, PublicKey key) {
  // A later insert under the same id replaces the earlier key; ParseKeySet relies on this so that
  // repeated ids keep the last one.
  keys_.insert_or_assign(std::move(id), std::move(key));
}

base::Result<KeySet> ParseKeySet(std::string_view text) {
  KeySet set;
  while (true) {
    // Each pass takes the text up to the next comma, or all of it, and trims blanks. Empty pieces
    // from ",," or a trailing comma are skipped.
    std::size_t comma = text.find(',');
    std::string_view piece = base::TrimSpace(text.substr(0, comma));
    if (!piece.empty()) {
      std::size_t eq = piece.find('=');
      // No blank may stand on either side of the "=".
      if (eq == std::string_view::npos || !tokenPattern.Match(piece.substr(0, eq)) ||
          base::TrimSpace(piece.substr(eq + 1)).size() != piece.size() - eq - 1) {
        return base::Error::New("key set entry must be <id>=<key>");
      }
      std::string_view id = piece.substr(0, eq);
      std::string key_text(piece.substr(eq + 1));
      // A bare "0x" plus 64 lowercase hex digits is taken as an Ed25519 key. Uppercase bare hex
      // stays unprefixed and fails with the generic key error.
      if (hexIDPattern.Match(key_text)) key_text.insert(0, kEd25519Prefix);
      base::Result<PublicKey> key = ParsePublicKey(key_text);
      if (!key.ok()) {
        // id passed the token rule, so its quoted form is short and plain ASCII.
        return base::Error::New("key " + base::Quote(id) + ": " + key.error().text());
      }
      set.Insert(std::string(id), std::move(key).value());
    }
    if (comma == std::string_view::npos) break;
    // This drops the consumed piece and its comma, so the next find starts after it.
    text.remove_prefix(comma + 1);
  }
  // Text made only of blanks and commas yields no entries and is refused.
  if (set.empty()) return base::Error::New("key set is empty");
  return set;
}

}  // namespace dpwire
