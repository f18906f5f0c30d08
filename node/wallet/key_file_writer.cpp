// Writing the v2 and v3 texts. The layout is fixed byte for byte (two-space indentation, the
// keys in their order, a final line feed), so the texts are assembled here rather than by a
// JSON library: every value is hex, base64, a decimal or a fixed name and needs no escape.
#include <ctime>
#include <string>

#include "node/wallet/codec.h"
#include "node/wallet/key_file.h"

namespace wallet {
namespace {

// Lower-case, high nibble first: 0xab becomes "ab". Digits go straight into out, so a private
// key's hex exists only in the caller's buffer.
void appendHex(std::string& out, std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0f];
  }
}

// Text values must arrive already quoted. The last field ends without a comma because JSON allows
// no trailing comma before the closing brace.
void appendField(std::string& out, std::string_view key, std::string_view quoted_value,
                 bool last = false) {
  out += "  \"";
  out += key;
  out += "\": ";
  out += quoted_value;
  out += last ? "\n" : ",\n";
}

// Adds no escapes, which holds as long as values are hex, base64, decimals or fixed names.
std::string quoted(std::string_view s) {
  std::string out(1, '"');
  out += s;
  out += '"';
  return out;
}

}  // namespace

// Floors to whole seconds before conversion, so 10:33:00.9 prints as 10:33:00Z. gmtime_r gives
// UTC, tm_year counts from 1900 and tm_mon from zero.
std::string formatCreatedAt(std::chrono::system_clock::time_point t) {
  std::time_t secs =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// publicKey and privateKey are written by hand, so their hex goes straight into the reserved
// buffer without a temporary string.
SecretText encodeV2Body(const KeyPair& pair, std::chrono::system_clock::time_point now) {
  SecretText body;
  std::string& out = body.mutable_str();
  // Reserved once so that no reallocation leaves a copy of the private key's hex behind.
  out.reserve(512);
  out += "{\n";
  appendField(out, "version", "2");
  appendField(out, "type", quoted(kWalletType));
  appendField(out, "algorithm", quoted(kAlgorithm));
  out += "  \"publicKey\": \"";
  appendHex(out, pair.public_key);
  out += "\",\n  \"privateKey\": \"";
  appendHex(out, pair.private_key.span());
  out += "\",\n";
  appendField(out, "createdAt", quoted(formatCreatedAt(now)), true);
  out += "}\n";
  return body;
}

base::Result<std::string> encryptV3Body(const KeyPair& pair, std::string_view password,
                                        std::chrono::system_clock::time_point now) {
  // The V3Settings defaults supply the KDF parameters; only the salt and the nonce are drawn here.
  V3Settings settings;
  settings.salt.resize(kWriteSaltSize);
  settings.nonce.resize(kGcmNonceSize);
  // If the random source fails, the function returns before Argon2id runs or anything is sealed.
  if (base::Error err = dpwire::RandomBytes(settings.salt))
    return base::Error::Wrap("wallet: salt", err);
  if (base::Error err = dpwire::RandomBytes(settings.nonce)) {
    return base::Error::Wrap("wallet: nonce", err);
  }
  return encryptV3BodyWith(pair, password, settings, now);
}

base::Result<std::string> encryptV3BodyWith(const KeyPair& pair, std::string_view password,
                                            const V3Settings& settings,
                                            std::chrono::system_clock::time_point now) {
  // Checked first because AesKey is fixed at 32 bytes. Any other length is refused before the
  // costly derivation.
  if (settings.kdf.key_length != kAesKeySize) {
    return base::Error::New("wallet: aes: the key length must be 32 bytes");
  }
  AesKey key;
  if (base::Error err = deriveArgon2id(password, settings.salt, settings.kdf, key.span())) {
    return base::Error::Wrap("wallet", err);
  }
  // Seals all 64 bytes of the private key (seed and public half), the size the reader expects
  // after decrypting.
  auto sealed = sealAesGcm(key, settings.nonce, pair.private_key.span());
  if (!sealed.ok()) return base::Error::Wrap("wallet", sealed.error());

  std::string out = "{\n";
  appendField(out, "version", "3");
  appendField(out, "type", quoted(kWalletType));
  appendField(out, "algorithm", quoted(kAlgorithm));
  appendField(out, "publicKey", quoted(dpwire::HexEncode(pair.public_key)));
  appendField(out, "kdf", quoted(kKdf));
  out += "  \"kdfParams\": {\n";
  out += "    \"time\": " + std::to_string(settings.kdf.time) + ",\n";
  out += "    \"memory\": " + std::to_string(settings.kdf.memory) + ",\n";
  out += "    \"threads\": " + std::to_string(settings.kdf.threads) + ",\n";
  out += "    \"keyLength\": " + std::to_string(settings.kdf.key_length) + ",\n";
  // salt is the last member of kdfParams, so its line ends without a comma.
  out += "    \"salt\": " + quoted(dpwire::HexEncode(settings.salt)) + "\n";
  out += "  },\n";
  appendField(out, "cipher", quoted(kCipher));
  appendField(out, "nonce", quoted(dpwire::HexEncode(settings.nonce)));
  appendField(out, "cipherText", quoted(base64Encode(*sealed)));
  appendField(out, "createdAt", quoted(formatCreatedAt(now)), true);
  out += "}\n";
  return out;
}

}  // namespace wallet
