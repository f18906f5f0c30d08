// The key file's text forms apart from the file system: parsing a file's text into a key
// pair and encoding a pair as the v2 or v3 text. Pure functions apart from the random salt
// and nonce of encryptV3Body; any thread.
#ifndef NODE_WALLET_KEY_FILE_H_
#define NODE_WALLET_KEY_FILE_H_

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "node/base/error.h"
#include "node/dpwire/crypto.h"
#include "node/wallet/key_cipher.h"
#include "node/wallet/wallet.h"

namespace wallet {

inline constexpr std::string_view kWalletType = "velmo-korvex-node-wallet";
inline constexpr std::string_view kAlgorithm = "ed25519";
inline constexpr std::string_view kKdf = "argon2id";
inline constexpr std::string_view kCipher = "aes-256-gcm";
// A key file is a few hundred bytes; the bound keeps a wrong path (a log, a disk image)
// from being read whole.
inline constexpr std::size_t kMaxKeyFileSize = 64 * 1024;

// A text that may hold key material: wiped when it goes away. Move-only.
class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string s) : s_(std::move(s)) {}
  SecretText(SecretText&& o) noexcept : s_(std::move(o.s_)) { o.s_.clear(); }
  SecretText& operator=(SecretText&& o) noexcept {
    if (this != &o) {
      dpwire::Wipe(s_);
      s_ = std::move(o.s_);
      o.s_.clear();
    }
    return *this;
  }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { dpwire::Wipe(s_); }

  const std::string& str() const { return s_; }
  std::string& mutable_str() { return s_; }

 private:
  std::string s_;
};

// The key derivation the v3 reader calls; a seam so the fuzzer can skip Argon2's cost.
using DeriveKeyFn = base::Error (*)(std::string_view password, std::span<const std::uint8_t> salt,
                                    const KdfParams& params, std::span<std::uint8_t> out);

// Reads text (the whole file) as a key file; path only names the file in error texts.
base::Result<KeyPair> parseKeyFile(std::string_view path, std::string_view text,
                                   const std::optional<std::string>& password,
                                   DeriveKeyFn derive = deriveArgon2id);

// createdAt: UTC, RFC 3339, whole seconds (the fraction is dropped), "Z".
std::string formatCreatedAt(std::chrono::system_clock::time_point t);

// The v2 text: two-space indentation, the keys in their fixed order, a final line feed.
// Precondition: pair.private_key holds 64 bytes.
SecretText encodeV2Body(const KeyPair& pair, std::chrono::system_clock::time_point now);

// What a v3 text is sealed with; encryptV3Body picks fresh random salt and nonce.
struct V3Settings {
  KdfParams kdf = kWriteKdfParams;
  dpwire::Bytes salt;
  dpwire::Bytes nonce;
};

// The v3 text of pair sealed under password, in the layout of encodeV2Body.
base::Result<std::string> encryptV3Body(const KeyPair& pair, std::string_view password,
                                        std::chrono::system_clock::time_point now);
base::Result<std::string> encryptV3BodyWith(const KeyPair& pair, std::string_view password,
                                            const V3Settings& settings,
                                            std::chrono::system_clock::time_point now);

// True when private_key is 64 bytes whose seed derives both public_key and the private key's
// second half.
bool derivesOwnPublicKey(std::span<const std::uint8_t> private_key,
                         std::span<const std::uint8_t> public_key);

}  // namespace wallet

#endif  // NODE_WALLET_KEY_FILE_H_
