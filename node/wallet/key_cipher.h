// The password encryption of the key file: Argon2id turns the password into a 256-bit key
// and AES-256-GCM seals the private key with it. Every key and plain text buffer here is
// wiped when it goes away. Pure functions; any thread.
#ifndef NODE_WALLET_KEY_CIPHER_H_
#define NODE_WALLET_KEY_CIPHER_H_

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "node/base/error.h"
#include "node/dpwire/crypto.h"

namespace wallet {

inline constexpr std::size_t kAesKeySize = 32;
inline constexpr std::size_t kGcmNonceSize = 12;
inline constexpr std::size_t kGcmTagSize = 16;

// Argon2id settings as the key file records them.
struct KdfParams {
  std::uint32_t time = 0;        // passes
  std::uint32_t memory = 0;      // KiB
  std::uint8_t threads = 0;      // lanes
  std::uint32_t key_length = 0;  // bytes
};

// What a key file may ask of the reader. A file is outside input: without these bounds it
// could make the reader allocate without limit or run for hours.
inline constexpr std::uint32_t kMaxKdfTime = 10;
inline constexpr std::uint32_t kMaxKdfMemoryKiB = 1024 * 1024;  // 1 GiB
inline constexpr std::size_t kMinSaltSize = 8;
inline constexpr std::size_t kMaxSaltSize = 64;

// The settings every new key file is written with.
inline constexpr KdfParams kWriteKdfParams{3, 65536, 4, kAesKeySize};
inline constexpr std::size_t kWriteSaltSize = 16;

// Argon2id (version 1.3) of password and salt under params into out, whose size must be
// params.key_length. Errors carry the library's fixed text only.
base::Error deriveArgon2id(std::string_view password, std::span<const std::uint8_t> salt,
                           const KdfParams& params, std::span<std::uint8_t> out);

// The key a password derives, wiped when it goes away.
class AesKey {
 public:
  AesKey() = default;
  AesKey(const AesKey&) = delete;
  AesKey& operator=(const AesKey&) = delete;
  ~AesKey() { dpwire::Wipe(bytes_.data(), bytes_.size()); }
  std::span<std::uint8_t, kAesKeySize> span() { return bytes_; }
  std::span<const std::uint8_t, kAesKeySize> span() const { return bytes_; }

 private:
  std::array<std::uint8_t, kAesKeySize> bytes_{};
};

// AES-256-GCM without additional data: the cipher text followed by the 16-byte tag.
// Failures are "aes: ..." (cipher set-up) or "gcm: ..." (the sealing itself).
base::Result<dpwire::Bytes> sealAesGcm(const AesKey& key, std::span<const std::uint8_t> nonce,
                                       std::span<const std::uint8_t> plain);

// Opens what sealAesGcm made. An error either names a set-up failure ("aes init: ...",
// "gcm init: ...") or, as open_failed, says the tag did not match: wrong key or damaged text.
struct OpenResult {
  dpwire::SecretBytes plain;
  bool open_failed = false;
};
base::Result<OpenResult> openAesGcm(const AesKey& key, std::span<const std::uint8_t> nonce,
                                    std::span<const std::uint8_t> sealed);

}  // namespace wallet

#endif  // NODE_WALLET_KEY_CIPHER_H_
