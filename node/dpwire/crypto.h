// Thin wrappers over OpenSSL for the primitives every signed record needs: lowercase hex,
// SHA-256, the system's random source, Ed25519 and wiping of secret buffers. Pure
// functions; any thread.
#ifndef NODE_DPWIRE_CRYPTO_H_
#define NODE_DPWIRE_CRYPTO_H_

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "node/base/error.h"

struct evp_md_st;  // OpenSSL's EVP_MD, kept out of this header.

namespace dpwire {

using Bytes = std::vector<std::uint8_t>;
using Sha256Digest = std::array<std::uint8_t, 32>;

// Lowercase hex of the bytes, without a prefix.
std::string HexEncode(std::span<const std::uint8_t> bytes);
inline std::string HexEncode(std::string_view bytes) {
  return HexEncode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}
// "0x" and the lowercase hex of the bytes.
std::string PrefixedHex(std::span<const std::uint8_t> bytes);
// True when text is PrefixedHex(bytes), without building that text.
bool IsPrefixedHexOf(std::string_view text, std::span<const std::uint8_t> bytes);
// Decodes hex digits of either case; nullopt on an odd length or a non-hex character.
std::optional<Bytes> HexDecode(std::string_view hex);
// True when every character is 0-9 or a-f.
bool IsLowerHex(std::string_view text);

Sha256Digest Sha256(std::span<const std::uint8_t> data);
inline Sha256Digest Sha256(std::string_view data) {
  return Sha256(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

// SHA-256 over data given in parts. The state is a plain value: a copy goes on from what
// was hashed so far, so a prefix that many messages share is hashed once and each message
// starts from a copy. Owned by one thread at a time.
class Sha256Stream {
 public:
  Sha256Stream();
  Sha256Stream& Update(std::string_view data);
  // The digest of everything given so far; the stream itself is left as it was.
  Sha256Digest Digest() const;

 private:
  alignas(8) std::array<unsigned char, 112> state_;  // OpenSSL's SHA256_CTX
};

// OpenSSL's SHA-256 method, fetched once for the process; for verifiers that hash inside
// OpenSSL (ECDSA P-256). Lives as long as the process.
const evp_md_st* Sha256Method();

// Fills out from the system's cryptographic random source.
base::Error RandomBytes(std::span<std::uint8_t> out);

inline constexpr std::size_t kEd25519SeedSize = 32;
inline constexpr std::size_t kEd25519PublicSize = 32;
inline constexpr std::size_t kEd25519PrivateSize = 64;  // seed followed by public key
inline constexpr std::size_t kEd25519SignatureSize = 64;

// The public key that belongs to a 32-byte seed; nullopt when the seed has the wrong size.
std::optional<std::array<std::uint8_t, kEd25519PublicSize>> Ed25519PublicFromSeed(
    std::span<const std::uint8_t> seed);
// RFC 8032 signature of message made with the 32-byte seed.
std::optional<std::array<std::uint8_t, kEd25519SignatureSize>> Ed25519Sign(
    std::span<const std::uint8_t> seed, std::span<const std::uint8_t> message);
// RFC 8032 verification (pure Ed25519: no context, no pre-hash).
bool Ed25519Verify(std::span<const std::uint8_t> pub, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t> sig);

// An Ed25519 private key loaded into OpenSSL once, so each signature skips re-deriving the
// public key from the seed. OpenSSL clears the key material when the last copy goes away.
// Immutable after creation; any thread may sign with it.
class Ed25519PrivateKey {
 public:
  // Nullopt when the seed has the wrong size.
  static std::optional<Ed25519PrivateKey> FromSeed(std::span<const std::uint8_t> seed);
  std::optional<std::array<std::uint8_t, kEd25519SignatureSize>> Sign(
      std::span<const std::uint8_t> message) const;

 private:
  struct Key;
  std::shared_ptr<const Key> key_;
};

// Overwrites a secret buffer so the compiler cannot drop the store.
void Wipe(void* data, std::size_t size);
template <typename C>
void Wipe(C& c) {
  if (!c.empty()) Wipe(c.data(), c.size() * sizeof(c[0]));
}

// A byte buffer that wipes itself when it goes away; for private keys and seeds.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(Bytes b) : b_(std::move(b)) {}
  SecretBytes(const SecretBytes& o) : b_(o.b_) {}
  SecretBytes& operator=(const SecretBytes& o) {
    if (this != &o) {
      Wipe(b_);
      b_ = o.b_;
    }
    return *this;
  }
  SecretBytes(SecretBytes&& o) noexcept : b_(std::move(o.b_)) { o.b_.clear(); }
  SecretBytes& operator=(SecretBytes&& o) noexcept {
    if (this != &o) {
      Wipe(b_);
      b_ = std::move(o.b_);
      o.b_.clear();
    }
    return *this;
  }
  ~SecretBytes() { Wipe(b_); }

  std::span<const std::uint8_t> span() const { return b_; }
  std::size_t size() const { return b_.size(); }
  bool empty() const { return b_.empty(); }
  const std::uint8_t* data() const { return b_.data(); }

 private:
  Bytes b_;
};

}  // namespace dpwire

#endif  // NODE_DPWIRE_CRYPTO_H_
