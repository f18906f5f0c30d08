/*
 * Wraps a relay-family Ed25519 signer as this family's Signer, either built from a 64-byte private
 * key or over an already loaded one, and turns its signatures into the "0x" hex text. The NodeID
 * is fixed when the wrapper is made and never recomputed.
 */
#include "node/canonicalnode/signer.h"

#include "node/dpwire/crypto.h"
#include "node/dpwire/keys.h"
#include "node/dpwire/sign.h"

namespace canonicalnode {
namespace {

// Lends the relay family's Ed25519 signer, which derives the public key from the seed and
// keeps a wiped copy of the seed, to this statement family.
class ed25519Signer final : public Signer {
 public:
  // Takes a shared key, so one loaded key can serve both families.
  ed25519Signer(std::shared_ptr<const dpwire::Signer> key, NodeID id)
      : key_(std::move(key)), id_(std::move(id)) {}

  const NodeID& ID() const override { return id_; }

  base::Result<std::string> Sign(std::string_view message) const override {
    // Passed through unchecked; signHex checks the size.
    return key_->Sign(message);
  }

 private:
  std::shared_ptr<const dpwire::Signer> key_;
  NodeID id_;
};

}  // namespace

base::Result<std::shared_ptr<const Signer>> NewEd25519Signer(std::span<const std::uint8_t> priv) {
  // Judged here first, so a wrong size gets this family's own text.
  if (priv.size() != dpwire::kEd25519PrivateSize) {
    return base::Error::New("canonicalnode: ed25519 private key has the wrong size");
  }
  base::Result<std::shared_ptr<const dpwire::Signer>> key = dpwire::NewEd25519Signer(priv);
  if (!key.ok()) {
    // Rewrapped with its cause, so callers can still test for ErrKeyMismatch; any other error goes
    // back unchanged.
    if (key.error().Is(dpwire::ErrKeyMismatch)) {
      return base::Error::WithCause(
          "canonicalnode: ed25519 private key does not match its public key", key.error());
    }
    return key.error();
  }
  // The public half follows the seed: in a 64-byte key with a 32-byte seed, bytes 32 to 63.
  base::Result<NodeID> id = NodeIDFromKey(priv.subspan(dpwire::kEd25519SeedSize));
  if (!id.ok()) return id.error();
  return std::shared_ptr<const Signer>(
      std::make_shared<ed25519Signer>(std::move(key).value(), std::move(id).value()));
}

base::Result<std::shared_ptr<const Signer>> SignerOver(std::shared_ptr<const dpwire::Signer> key) {
  // A null key also gives the error, because id stays empty.
  const std::string id = key ? dpwire::NodeIDOf(key->Public()) : std::string();
  if (id.empty()) return base::Error::New("canonicalnode: not an Ed25519 public key");
  return std::shared_ptr<const Signer>(std::make_shared<ed25519Signer>(std::move(key), id));
}

base::Result<std::string> signHex(const Signer& signer, std::string_view message) {
  base::Result<std::string> sig = signer.Sign(message);
  if (!sig.ok()) return sig.error();
  // A signer of another kind might return any length; only 64 bytes become 128 hex digits.
  if (sig->size() != dpwire::kEd25519SignatureSize) {
    return base::Error::New("canonicalnode: signer returned a signature of the wrong size");
  }
  return "0x" + dpwire::HexEncode(*sig);
}

}  // namespace canonicalnode
