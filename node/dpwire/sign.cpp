/*
 * Builds an Ed25519 signer from a 64-byte key (seed, then public key) after checking that the
 * public half really derives from the seed, and signs or verifies Signable records over their
 * canonical text. SignObject and VerifyObject ask the record for Canonical before any key is used,
 * so a record's own validation error wins over signing or signature errors. SignHex turns raw
 * signature bytes into "0x" plus hex only after checking their length. verifyKeyed puts the
 * envelope version and key lookup in front of VerifyObject.
 */
#include "node/dpwire/sign.h"

#include <algorithm>
#include <array>

#include "node/dpwire/crypto.h"

namespace dpwire {

const base::Error ErrKeyMismatch =
    base::Error::Sentinel("ed25519 private key does not match its public key");

namespace {

// Raw Ed25519 signature length; SignHex refuses any other size, so its text is always 2 + 128
// characters.
constexpr std::size_t kSignatureSize = 64;

// Reinterprets the chars as bytes without copying; the span is only valid while s's storage lives.
std::span<const std::uint8_t> asBytes(std::string_view s) {
  return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

class ed25519Signer final : public Signer {
 public:
  ed25519Signer(Ed25519PrivateKey key, PublicKey pub)
      : key_(std::move(key)), pub_(std::move(pub)) {}

  const PublicKey& Public() const override { return pub_; }

  // The signature comes back as raw bytes in a std::string, not hex; SignHex does the encoding.
  base::Result<std::string> Sign(std::string_view message) const override {
    auto sig = key_.Sign(asBytes(message));
    if (!sig) return base::Error::New("ed25519 signing failed");
    return std::string(reinterpret_cast<const char*>(sig->data()), sig->size());
  }

 private:
  Ed25519PrivateKey key_;
  PublicKey pub_;
};

}  // namespace

base::Result<std::shared_ptr<const Signer>> NewEd25519Signer(std::span<const std::uint8_t> priv) {
  if (priv.size() != kEd25519PrivateSize) {
    return base::Error::New("ed25519 private key has the wrong size");
  }
  // Seed first, stored public key after; only the seed is kept, and stored_pub serves just the
  // comparison below.
  std::span<const std::uint8_t> seed = priv.first(kEd25519SeedSize);
  std::span<const std::uint8_t> stored_pub = priv.subspan(kEd25519SeedSize);
  // A key file whose halves do not belong together would sign with one key and announce
  // another, so every signature would fail at the peers; refuse it here instead.
  auto derived = Ed25519PublicFromSeed(seed);
  // A seed from which no public key can be derived is reported as a mismatch too, not as its own
  // error.
  if (!derived || !std::equal(derived->begin(), derived->end(), stored_pub.begin())) {
    return ErrKeyMismatch;
  }
  // Goes through the same text parser peers use, so Public().String() later yields exactly
  // "ed25519:0x" plus this hex.
  base::Result<PublicKey> pub = ParsePublicKey("ed25519:0x" + HexEncode(*derived));
  if (!pub.ok()) return pub.error();
  std::optional<Ed25519PrivateKey> key = Ed25519PrivateKey::FromSeed(seed);
  if (!key) return base::Error::New("ed25519 private key has the wrong size");
  return std::shared_ptr<const Signer>(
      std::make_shared<ed25519Signer>(std::move(*key), std::move(pub).value()));
}

base::Result<std::string> SignHex(const Signer& signer, std::string_view message) {
  base::Result<std::string> sig = signer.Sign(message);
  if (!sig.ok()) return sig.error();
  // Signers other than the Ed25519 one may return any length; a wrong size is refused here instead
  // of emitting malformed hex.
  if (sig->size() != kSignatureSize) {
    return base::Error::New("signer returned a signature of the wrong size");
  }
  return "0x" + HexEncode(*sig);
}

// The signer is never called when the record fails its checks.
base::Result<std::string> SignObject(const Signable& record, const Signer& signer) {
  base::Result<std::string> text = record.Canonical();
  if (!text.ok()) return text.error();
  return SignHex(signer, *text);
}

base::Error VerifyObject(const Signable& record, const PublicKey& key, std::string_view sig) {
  base::Result<std::string> text = record.Canonical();
  if (!text.ok()) return text.error();
  if (!key.Verify(*text, sig)) return ErrBadSignature;
  return {};
}

base::Error verifyKeyed(std::string_view found_v, std::string_view wanted_v,
                        std::string_view key_id, const KeySet& keys, const Signable& record,
                        std::string_view sig) {
  // Cheap checks run first: with a wrong version or unknown key the record's Canonical is never
  // called.
  if (found_v != wanted_v) {
    return base::Error::New("not a " + std::string(wanted_v) + " envelope");
  }
  const PublicKey* key = keys.Lookup(key_id);
  if (key == nullptr) return ErrUnknownKey;
  return VerifyObject(record, *key, sig);
}

}  // namespace dpwire
