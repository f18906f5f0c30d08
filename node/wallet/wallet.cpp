/*
 * Entry points for the wallet key: read the password from the environment, make a new pair, and
 * load or save through a chosen file system. Load and Save hand the work to the bounded read, the
 * parser and the atomic writer.
 */
#include "node/wallet/wallet.h"

#include <algorithm>
#include <cstdlib>

#include "node/wallet/key_file.h"
#include "node/wallet/key_file_store.h"

namespace wallet {

std::optional<std::string> PasswordFromEnvironment() {
  const char* value = std::getenv(kPasswordVariable);
  // An empty value counts as unset, so an exported but empty variable never becomes an empty
  // password.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// Only the first 32 bytes get random data. The derived public key fills the rest, giving the
// 64-byte seed-and-public layout. Both failure paths wipe the buffer first.
base::Result<KeyPair> New() {
  dpwire::Bytes priv(dpwire::kEd25519PrivateSize);
  std::span<std::uint8_t> seed = std::span(priv).first(dpwire::kEd25519SeedSize);
  if (base::Error err = dpwire::RandomBytes(seed)) {
    dpwire::Wipe(priv);
    return base::Error::Wrap("wallet: generate key", err);
  }
  auto pub = dpwire::Ed25519PublicFromSeed(seed);
  if (!pub) {
    dpwire::Wipe(priv);
    return base::Error::New("wallet: generate key: cannot derive the public key");
  }
  std::copy(pub->begin(), pub->end(), priv.begin() + dpwire::kEd25519SeedSize);
  KeyPair pair;
  pair.public_key = *pub;
  pair.private_key = dpwire::SecretBytes(std::move(priv));
  return pair;
}

base::Result<KeyPair> Load(const std::string& path, const std::optional<std::string>& password,
                           base::FileSystem& fs) {
  // Reads at most kMaxKeyFileSize, so a huge or non-regular file fails here before any parsing.
  auto text = readBounded(fs, path, kMaxKeyFileSize);
  if (!text.ok()) return base::Error::Wrap("wallet: read " + path, text.error());
  return parseKeyFile(path, text->str(), password);
}

base::Error Save(const KeyPair& pair, const std::string& path,
                 const std::optional<std::string>& password, base::FileSystem& fs) {
  SaveOptions options;
  options.fs = &fs;
  return saveKeyFile(pair, path, password, options);
}

}  // namespace wallet
