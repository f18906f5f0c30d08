// The low-level SHA-256 calls are deprecated in OpenSSL 3 but kept throughout the 3.x
// series; they are the only form whose state can be copied without an allocation.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "node/dpwire/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace dpwire {
namespace {

// These deleters let unique_ptr free OpenSSL keys and digest contexts on every return path,
// including the early nullopt returns.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Per byte: the digit's value for 0-9 and a-f, the value with kUpperDigit for A-F, and
// kNotHex for everything else. One load per character and no branch per character:
// random hex digits defeat the branch predictor of a chain of range tests.
constexpr std::uint8_t kUpperDigit = 0x10;
constexpr std::uint8_t kNotHex = 0xff;
// For example, 'b' maps to 11 and 'B' to 11 | 0x10 = 27; masking with 0x0f later gives 11 for
// both.
constexpr std::array<std::uint8_t, 256> kHexTable = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(kNotHex);
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<std::uint8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<std::uint8_t>((c - 'A' + 10) | kUpperDigit);
  return t;
}();

// Casting to unsigned char keeps bytes at or above 0x80 from becoming negative indexes.
std::uint8_t hexEntry(char c) { return kHexTable[static_cast<unsigned char>(c)]; }

}  // namespace

namespace {

// The hex digits of bytes after prefix, in one allocation.
std::string hexWithPrefix(std::string_view prefix, std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // The output is sized once, as the prefix plus two digits per byte, and every digit slot is
  // overwritten below. Three bytes with the prefix "0x" give 8 characters.
  std::string out(prefix.size() + bytes.size() * 2, '0');
  std::copy(prefix.begin(), prefix.end(), out.begin());
  char* d = out.data() + prefix.size();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The high nibble is written first, so 0x9c becomes '9' then 'c'.
    d[2 * i] = kDigits[bytes[i] >> 4];
    d[2 * i + 1] = kDigits[bytes[i] & 0x0f];
  }
  return out;
}

}  // namespace

std::string HexEncode(std::span<const std::uint8_t> bytes) { return hexWithPrefix("", bytes); }

std::string PrefixedHex(std::span<const std::uint8_t> bytes) { return hexWithPrefix("0x", bytes); }

bool IsPrefixedHexOf(std::string_view text, std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // The length is checked first, so the loop can read two digits per byte without running past
  // text.
  if (text.size() != 2 + 2 * bytes.size() || text[0] != '0' || text[1] != 'x') return false;
  const char* d = text.data() + 2;
  // Mismatches are OR-ed together across every digit rather than returned at the first one, so the
  // loop always runs over the whole text.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    diff |= static_cast<unsigned char>(d[2 * i] ^ kDigits[bytes[i] >> 4]);
    diff |= static_cast<unsigned char>(d[2 * i + 1] ^ kDigits[bytes[i] & 0x0f]);
  }
  return diff == 0;
}

std::optional<Bytes> HexDecode(std::string_view hex) {
  // An odd length cannot split into digit pairs.
  if (hex.size() % 2 != 0) return std::nullopt;
  Bytes out(hex.size() / 2);
  std::uint8_t bad = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint8_t hi = hexEntry(hex[2 * i]);
    const std::uint8_t lo = hexEntry(hex[2 * i + 1]);
    // Valid entries are at most 0x1f (15 | 0x10), so hi | lo equals kNotHex only when one of them
    // is kNotHex. The flag is OR-ed, so the loop always runs to the end.
    bad |= static_cast<std::uint8_t>((hi | lo) == kNotHex);
    // Masking with 0x0f drops kUpperDigit, so 'A' and 'a' decode alike. After a bad character the
    // byte is meaningless, but out is then discarded.
    out[i] = static_cast<std::uint8_t>((hi & 0x0f) << 4 | (lo & 0x0f));
  }
  if (bad != 0) return std::nullopt;
  return out;
}

bool IsLowerHex(std::string_view text) {
  // Two range tests per byte, no branch and no early exit: the compiler turns the loop into
  // vector compares, which is several times faster on ids than one table load per byte.
  // Byte-wide flags, not bool: the vectoriser leaves a loop over bools alone.
  using u8 = unsigned char;
  const u8* p = reinterpret_cast<const u8*>(text.data());
  u8 bad = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The unsigned subtraction wraps below each range's start, so one compare tests both ends. For
    // 'g', 'g' - 'a' is 6 and 'g' - '0' is 55, so both flags are set and the byte is bad. A byte
    // fails only when it is outside both ranges, and empty text returns true.
    bad |= static_cast<u8>(static_cast<u8>(p[i] - '0') >= 10) &
           static_cast<u8>(static_cast<u8>(p[i] - 'a') >= 6);
  }
  return bad == 0;
}

// Never freed: the fetched method lives as long as the library.
const evp_md_st* Sha256Method() {
  // The static initialiser runs once, and C++ guards it against concurrent first calls. If
  // fetching SHA256 by name fails, the built-in EVP_sha256 method is used instead.
  static const EVP_MD* const md = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched != nullptr ? fetched : EVP_sha256();
  }();
  return md;
}

// state_ holds the raw SHA256_CTX bytes, so these checks stop the build if the library's struct no
// longer fits that 112-byte, 8-aligned buffer.
static_assert(sizeof(SHA256_CTX) == sizeof(std::array<unsigned char, 112>));
static_assert(alignof(SHA256_CTX) <= 8);

// Every stream starts from a freshly initialised state, so a stream given nothing digests like the
// empty text.
Sha256Stream::Sha256Stream() { SHA256_Init(reinterpret_cast<SHA256_CTX*>(state_.data())); }

Sha256Stream& Sha256Stream::Update(std::string_view data) {
  SHA256_Update(reinterpret_cast<SHA256_CTX*>(state_.data()), data.data(), data.size());
  return *this;
}

Sha256Digest Sha256Stream::Digest() const {
  SHA256_CTX ctx;
  // SHA256_Final changes the state it is given, so it works on a local copy. state_ stays as it
  // was, and Update can go on afterwards.
  std::memcpy(&ctx, state_.data(), sizeof ctx);
  Sha256Digest d{};
  SHA256_Final(d.data(), &ctx);
  return d;
}

Sha256Digest Sha256(std::span<const std::uint8_t> data) {
  return Sha256Stream()
      .Update(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()))
      .Digest();
}

base::Error RandomBytes(std::span<std::uint8_t> out) {
  // An empty request succeeds without calling the library.
  if (out.empty()) return {};
  // Any return other than 1 counts as failure and is reported as an error.
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
    return base::Error::New("random source failed");
  }
  return {};
}

std::optional<std::array<std::uint8_t, kEd25519PublicSize>> Ed25519PublicFromSeed(
    std::span<const std::uint8_t> seed) {
  if (seed.size() != kEd25519SeedSize) return std::nullopt;
  // OpenSSL derives the public key when it loads the seed as a raw private key, and the key is
  // then read back. A returned length other than 32 is refused.
  PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  if (!key) return std::nullopt;
  std::array<std::uint8_t, kEd25519PublicSize> pub;
  std::size_t len = pub.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), pub.data(), &len) != 1 || len != pub.size()) {
    return std::nullopt;
  }
  return pub;
}

std::optional<std::array<std::uint8_t, kEd25519SignatureSize>> Ed25519Sign(
    std::span<const std::uint8_t> seed, std::span<const std::uint8_t> message) {
  if (seed.size() != kEd25519SeedSize) return std::nullopt;
  PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!key || !ctx) return std::nullopt;
  std::array<std::uint8_t, kEd25519SignatureSize> sig;
  std::size_t len = sig.size();
  // Ed25519 needs the one-shot DigestSign with no digest named, since the message is not
  // pre-hashed. len must come back as the full 64 bytes.
  if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), sig.data(), &len, message.data(), message.size()) != 1 ||
      len != sig.size()) {
    return std::nullopt;
  }
  return sig;
}

bool Ed25519Verify(std::span<const std::uint8_t> pub, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t> sig) {
  // Wrong sizes return false before any OpenSSL call is made.
  if (pub.size() != kEd25519PublicSize || sig.size() != kEd25519SignatureSize) return false;
  PkeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pub.data(), pub.size()));
  MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!key || !ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // Only a return of exactly 1 counts as valid; errors and mismatches both give false.
  return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), message.data(), message.size()) == 1;
}

// Copies of Ed25519PrivateKey share one EVP_PKEY through key_, and it is freed when the last copy
// goes away.
struct Ed25519PrivateKey::Key {
  PkeyPtr pkey;
};

std::optional<Ed25519PrivateKey> Ed25519PrivateKey::FromSeed(std::span<const std::uint8_t> seed) {
  if (seed.size() != kEd25519SeedSize) return std::nullopt;
  PkeyPtr pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  if (!pkey) return std::nullopt;
  Ed25519PrivateKey k;
  k.key_ = std::make_shared<const Key>(Key{std::move(pkey)});
  return k;
}

std::optional<std::array<std::uint8_t, kEd25519SignatureSize>> Ed25519PrivateKey::Sign(
    std::span<const std::uint8_t> message) const {
  // Each call gets its own digest context, so signers on different threads never share one. A null
  // key_, as in a moved-from key, gives nullopt.
  MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!key_ || !ctx) return std::nullopt;
  std::array<std::uint8_t, kEd25519SignatureSize> sig;
  std::size_t len = sig.size();
  if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_->pkey.get()) != 1 ||
      EVP_DigestSign(ctx.get(), sig.data(), &len, message.data(), message.size()) != 1 ||
      len != sig.size()) {
    return std::nullopt;
  }
  return sig;
}

void Wipe(void* data, std::size_t size) { OPENSSL_cleanse(data, size); }

}  // namespace dpwire
