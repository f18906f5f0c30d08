// Reading the three key file forms. Every text handed back names the file and the failed
// check but no key material: decoder failures shrink to a position, quoted fields are cut
// short, and the private key's hex is wiped from the parsed document once decoded.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "node/base/quote.h"
#include "node/wallet/codec.h"
#include "node/wallet/key_file.h"

namespace wallet {
namespace {

using nlohmann::json;

// Turns a string_view into a string so it can be joined with operator+.
std::string str(std::string_view s) { return std::string(s); }

// Go's %q of a text, cut to its first 16 bytes (on a character boundary) when longer than 32
// bytes, so a hostile field cannot carry a key or a page of the file into an error text.
std::string quoteBounded(std::string_view text) {
  // Texts of up to 32 bytes are quoted whole. A 40-byte text keeps only its first 16 bytes,
  // followed by "...".
  constexpr std::size_t kMax = 32;
  constexpr std::size_t kCut = 16;
  if (text.size() <= kMax) return base::Quote(text);
  // Before the cut, n steps back past UTF-8 continuation bytes (10xxxxxx), so no character is
  // split. text[16] exists because text is longer than 32 bytes.
  std::size_t n = kCut;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return base::Quote(text.substr(0, n)) + "...";
}

// Every error text starts "wallet: <path>: ", followed by the failed check.
base::Error fail(std::string_view path, std::string_view what) {
  return base::Error::New("wallet: " + str(path) + ": " + str(what));
}

// Callers end what with ": ", so the cause's text follows directly. The cause is also kept as the
// error's cause.
base::Error failWith(std::string_view path, std::string_view what, const base::Error& cause) {
  return base::Error::WithCause("wallet: " + str(path) + ": " + str(what) + cause.text(), cause);
}

// Only the byte offset of a syntax error is passed on, not the parser's own message. A top level
// that parses but is not an object (an array, a number) is refused.
base::Result<json> decodeJson(std::string_view text) {
  try {
    json doc = json::parse(text.begin(), text.end());
    if (!doc.is_object()) return base::Error::New("json: the text is not an object");
    return doc;
  } catch (const json::parse_error& e) {
    return base::Error::New("json: syntax error at byte " + std::to_string(e.byte));
  } catch (const std::exception&) {
    return base::Error::New("json: cannot decode the text");
  }
}

// A JSON integer within [lo, hi]; a fraction, an exponent or an out-of-range number is not
// rounded or clamped but refused.
std::optional<std::int64_t> integerIn(const json& v, std::int64_t lo, std::int64_t hi) {
  // The unsigned value is checked against hi before any cast, so a value above INT64_MAX cannot
  // wrap into range.
  if (v.is_number_unsigned()) {
    std::uint64_t u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(hi) || static_cast<std::int64_t>(u) < lo) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(u);
  }
  // A float such as 3.0 or 3e0 falls through to nullopt and is refused.
  if (v.is_number_integer()) {
    std::int64_t s = v.get<std::int64_t>();
    if (s < lo || s > hi) return std::nullopt;
    return s;
  }
  return std::nullopt;
}

// Lenient reading of known fields: unknown keys are ignored, absent or null fields keep their
// zero value, a field of the wrong kind is the first error.
class FieldReader {
 public:
  // The prefix names nested fields: with "kdfParams." a bad time reads "json: field kdfParams.time
  // is not ...".
  FieldReader(const json& obj, std::string prefix) : obj_(obj), prefix_(std::move(prefix)) {}

  void Text(const char* key, std::string* out) {
    const json* v = find(key);
    if (v == nullptr) return;
    if (!v->is_string()) return refuse(key, "a text");
    *out = v->get_ref<const std::string&>();
  }
  template <typename T>
  void Integer(const char* key, const char* kind, T* out) {
    const json* v = find(key);
    if (v == nullptr) return;
    // The bounds come from T, so a value of 256 for a uint8_t field is refused rather than
    // truncated to 0.
    auto n = integerIn(*v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    if (!n) return refuse(key, kind);
    *out = static_cast<T>(*n);
  }
  // Returns nullptr both when the field is absent and when it has the wrong kind; callers tell the
  // two apart through error().
  const json* Object(const char* key) {
    const json* v = find(key);
    if (v == nullptr) return nullptr;
    if (!v->is_object()) {
      refuse(key, "an object");
      return nullptr;
    }
    return v;
  }
  const base::Error& error() const { return err_; }

 private:
  // Once an error is set, every later lookup finds nothing, so the first error is the one reported
  // and no output is touched after it.
  const json* find(const char* key) {
    if (err_) return nullptr;
    auto it = obj_.find(key);
    if (it == obj_.end() || it->is_null()) return nullptr;
    return &*it;
  }
  void refuse(const char* key, const char* kind) {
    err_ = base::Error::New("json: field " + prefix_ + key + " is not " + kind);
  }

  const json& obj_;
  std::string prefix_;
  base::Error err_;
};

bool sameBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// The public key is copied from the private key's second half. Callers must already have checked
// that it is 64 bytes and consistent.
KeyPair pairFrom(dpwire::SecretBytes private_key) {
  KeyPair pair;
  std::copy_n(private_key.data() + dpwire::kEd25519SeedSize, pair.public_key.size(),
              pair.public_key.begin());
  pair.private_key = std::move(private_key);
  return pair;
}

// A v1 file is bare hex with no separate public key, so the private key's second half serves as
// the public key to check against the seed.
base::Result<KeyPair> readV1(std::string_view path, std::string_view text) {
  auto priv = hexDecodeSecret(text);
  if (!priv.ok()) return failWith(path, "hex decode: ", priv.error());
  if (priv->size() != dpwire::kEd25519PrivateSize) {
    return fail(path, "expected " + std::to_string(dpwire::kEd25519PrivateSize) +
                          " byte private key, got " + std::to_string(priv->size()));
  }
  auto half = priv->span().subspan(dpwire::kEd25519SeedSize);
  if (!derivesOwnPublicKey(priv->span(), half)) {
    return fail(path, "private key seed does not match its public key");
  }
  return pairFrom(std::move(*priv));
}

// doc is not const so the private key's hex can be wiped inside it.
base::Result<KeyPair> readV2(std::string_view path, json& doc) {
  std::int64_t version = 0;
  std::string type, algorithm, public_hex;
  SecretText private_hex;
  {
    FieldReader r(doc, "");
    r.Integer("version", "an integer", &version);
    r.Text("type", &type);
    r.Text("algorithm", &algorithm);
    r.Text("publicKey", &public_hex);
    // The private hex goes into a SecretText, so its copy is wiped when readV2 returns.
    r.Text("privateKey", &private_hex.mutable_str());
    // The document's own copy of the private key is not needed any more.
    if (auto it = doc.find("privateKey"); it != doc.end() && it->is_string()) {
      dpwire::Wipe(it->get_ref<std::string&>());
    }
    // The error check comes after the wipe, so even a malformed file loses the document's copy of
    // the key.
    if (r.error()) return failWith(path, "malformed JSON: ", r.error());
  }
  // An absent version stays 0 and is reported as "unsupported version 0".
  if (version != 2) {
    return fail(
        path, "unsupported version " + std::to_string(version) + " (this binary expects 2 for v2)");
  }
  if (type != kWalletType) {
    return fail(
        path, "wrong type " + quoteBounded(type) + " (expected " + quoteBounded(kWalletType) + ")");
  }
  if (algorithm != kAlgorithm) {
    return fail(path, "unsupported algorithm " + quoteBounded(algorithm));
  }
  // The public key also goes through the secret decoder, so its error text likewise gives only an
  // offset.
  auto pub = hexDecodeSecret(public_hex);
  if (!pub.ok()) return failWith(path, "decode publicKey: ", pub.error());
  auto priv = hexDecodeSecret(private_hex.str());
  if (!priv.ok()) return failWith(path, "decode privateKey: ", priv.error());
  if (pub->size() != dpwire::kEd25519PublicSize) {
    return fail(path, "publicKey is " + std::to_string(pub->size()) + " bytes, expected " +
                          std::to_string(dpwire::kEd25519PublicSize));
  }
  if (priv->size() != dpwire::kEd25519PrivateSize) {
    return fail(path, "privateKey is " + std::to_string(priv->size()) + " bytes, expected " +
                          std::to_string(dpwire::kEd25519PrivateSize));
  }
  // The cheap byte comparison comes first and gives its own message before the seed is used to
  // derive a key.
  if (!sameBytes(priv->span().subspan(dpwire::kEd25519SeedSize), pub->span())) {
    return fail(path, "publicKey does not match privateKey");
  }
  if (!derivesOwnPublicKey(priv->span(), pub->span())) {
    return fail(path, "private key seed does not match its public key");
  }
  return pairFrom(std::move(*priv));
}

// Raw field values; absent fields keep zero values, which the later checks reject.
struct V3Fields {
  std::int64_t version = 0;
  std::string type, algorithm, public_hex, kdf, cipher, salt_hex, nonce_hex, cipher_text;
  KdfParams params;
};

// A top-level error stops reading before kdfParams. An absent kdfParams leaves params zero, which
// checkKdfParams later refuses as time 0.
base::Error readV3Fields(const json& doc, V3Fields* f) {
  FieldReader r(doc, "");
  r.Integer("version", "an integer", &f->version);
  r.Text("type", &f->type);
  r.Text("algorithm", &f->algorithm);
  r.Text("publicKey", &f->public_hex);
  r.Text("kdf", &f->kdf);
  const json* params = r.Object("kdfParams");
  r.Text("cipher", &f->cipher);
  r.Text("nonce", &f->nonce_hex);
  r.Text("cipherText", &f->cipher_text);
  if (r.error()) return r.error();
  if (params == nullptr) return {};
  FieldReader p(*params, "kdfParams.");
  p.Integer("time", "an unsigned 32-bit integer", &f->params.time);
  p.Integer("memory", "an unsigned 32-bit integer", &f->params.memory);
  p.Integer("threads", "an unsigned 8-bit integer", &f->params.threads);
  p.Integer("keyLength", "an unsigned 32-bit integer", &f->params.key_length);
  p.Text("salt", &f->salt_hex);
  return p.error();
}

// The Argon2id settings a file may ask for. The writer's own are 3 passes, 64 MiB, 4 lanes,
// 32 bytes; the bounds leave room for stronger settings but not for a file that would
// exhaust memory or time, nor one that turns "aes-256-gcm" into AES-128.
base::Error checkKdfParams(std::string_view path, const KdfParams& k) {
  std::string bad = "bad kdfParams: ";
  if (k.time < 1 || k.time > kMaxKdfTime) {
    return fail(path, bad + "time " + std::to_string(k.time) + " is outside 1 to " +
                          std::to_string(kMaxKdfTime));
  }
  if (k.threads < 1) return fail(path, bad + "threads 0 is outside 1 to 255");
  // Example: 4 lanes need at least 32 KiB, far below the writer's 65536. threads is 8-bit, so 8 *
  // 255 cannot overflow.
  std::uint32_t min_memory = 8u * k.threads;  // Argon2's floor: 8 KiB per lane
  if (k.memory < min_memory || k.memory > kMaxKdfMemoryKiB) {
    return fail(path, bad + "memory " + std::to_string(k.memory) + " KiB is outside " +
                          std::to_string(min_memory) + " to " + std::to_string(kMaxKdfMemoryKiB) +
                          " KiB");
  }
  if (k.key_length != kAesKeySize) {
    return fail(path, bad + "keyLength " + std::to_string(k.key_length) + ", expected " +
                          std::to_string(kAesKeySize) + " for " + str(kCipher));
  }
  return {};
}

// Every field, the password and every decoded value is checked before derive runs, so a bad file
// fails without paying for Argon2.
base::Result<KeyPair> readV3(std::string_view path, const json& doc,
                             const std::optional<std::string>& password, DeriveKeyFn derive) {
  V3Fields f;
  if (base::Error err = readV3Fields(doc, &f)) return failWith(path, "malformed v3 JSON: ", err);
  if (f.version != 3) return fail(path, "expected v3 version, got " + std::to_string(f.version));
  if (f.type != kWalletType) return fail(path, "wrong type " + quoteBounded(f.type));
  if (f.algorithm != kAlgorithm) {
    return fail(path, "unsupported algorithm " + quoteBounded(f.algorithm));
  }
  if (f.kdf != kKdf) return fail(path, "unsupported KDF " + quoteBounded(f.kdf));
  if (f.cipher != kCipher) return fail(path, "unsupported cipher " + quoteBounded(f.cipher));
  // An empty password is treated the same as none.
  if (!password || password->empty()) {
    return base::Error::New("wallet: " + str(path) + " is encrypted (v3) but " + kPasswordVariable +
                            " is not set \xE2\x80\x94 export the password and retry");
  }
  auto salt = hexDecodeSecret(f.salt_hex);
  if (!salt.ok()) return failWith(path, "bad salt: ", salt.error());
  if (salt->size() < kMinSaltSize) return fail(path, "bad salt: ");
  if (salt->size() > kMaxSaltSize) {
    return fail(path, "bad salt: longer than " + std::to_string(kMaxSaltSize) + " bytes");
  }
  auto nonce = hexDecodeSecret(f.nonce_hex);
  // A decode failure and a wrong length share one text, which quotes nothing from the nonce.
  if (!nonce.ok() || nonce->size() != kGcmNonceSize) return fail(path, "bad nonce length");
  auto sealed = base64Decode(f.cipher_text);
  if (!sealed.ok()) return failWith(path, "bad cipherText: ", sealed.error());
  auto pub = hexDecodeSecret(f.public_hex);
  if (!pub.ok() || pub->size() != dpwire::kEd25519PublicSize) return fail(path, "bad publicKey");
  if (base::Error err = checkKdfParams(path, f.params)) return err;

  AesKey key;
  if (base::Error err = derive(*password, salt->span(), f.params, key.span())) {
    return failWith(path, "key derivation: ", err);
  }
  auto opened = openAesGcm(key, nonce->span(), *sealed);
  // A cipher set-up failure is wrapped without the path, since it says nothing about the file.
  if (!opened.ok()) return base::Error::Wrap("wallet", opened.error());
  if (opened->open_failed) return fail(path, "decrypt failed \xE2\x80\x94 wrong password?");
  dpwire::SecretBytes plain = std::move(opened->plain);
  if (plain.size() != dpwire::kEd25519PrivateSize) {
    return fail(path, "decrypted blob is " + std::to_string(plain.size()) + " bytes, expected " +
                          std::to_string(dpwire::kEd25519PrivateSize));
  }
  // Checking the seed against the stored publicKey ties the plain public field to the sealed key.
  if (!derivesOwnPublicKey(plain.span(), pub->span())) {
    return fail(path, "decrypted privateKey does not derive the stored publicKey");
  }
  return pairFrom(std::move(plain));
}

// The same six characters as isspace in the C locale, with no locale lookup.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

// Derives the public key from the 32-byte seed and requires both the given public key and the
// private key's second half to equal it. Wrong sizes or a failed derivation give false.
bool derivesOwnPublicKey(std::span<const std::uint8_t> private_key,
                         std::span<const std::uint8_t> public_key) {
  if (private_key.size() != dpwire::kEd25519PrivateSize ||
      public_key.size() != dpwire::kEd25519PublicSize) {
    return false;
  }
  auto derived = dpwire::Ed25519PublicFromSeed(private_key.first(dpwire::kEd25519SeedSize));
  return derived && sameBytes(*derived, public_key) &&
         sameBytes(private_key.subspan(dpwire::kEd25519SeedSize), public_key);
}

// Surrounding whitespace is trimmed first. A first character of '{' selects the JSON forms;
// anything else is read as v1 hex.
base::Result<KeyPair> parseKeyFile(std::string_view path, std::string_view text,
                                   const std::optional<std::string>& password, DeriveKeyFn derive) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  if (text.empty()) return base::Error::New("wallet: " + str(path) + " is empty");
  if (text.front() != '{') return readV1(path, text);

  // Only a well-formed integer version 3 selects the v3 reader; anything else, malformed
  // JSON included, is the v2 reader's to report.
  auto doc = decodeJson(text);
  if (!doc.ok()) return failWith(path, "malformed JSON: ", doc.error());
  auto it = doc->find("version");
  // A string "3" or a float 3.0 does not match here, so it goes to readV2, which reports it.
  if (it != doc->end() && integerIn(*it, 3, 3)) return readV3(path, *doc, password, derive);
  return readV2(path, *doc);
}

}  // namespace wallet
