/*
 * Creates a devnet signing authority's key pair: a fresh Ed25519 signer and an ES256 signer, each
 * stored under an id made from the caller's prefix. Generate is the only path that fills the keys.
 * KeyID and Signer pick a value by algorithm, and KeySetText joins both ids and public keys into
 * one text.
 */
#include "devnet/signing_keys.h"

#include <utility>

#include "devnet/es256_signer.h"
#include "node/dpwire/crypto.h"

namespace devnet {

base::Result<std::shared_ptr<const dpwire::Signer>> NewRandomEd25519Signer() {
  dpwire::Bytes priv(dpwire::kEd25519SeedSize);
  if (base::Error err = dpwire::RandomBytes(priv); err) return err;
  auto pub = dpwire::Ed25519PublicFromSeed(priv);
  if (!pub) {
    dpwire::Wipe(priv);
    return base::Error::New("ed25519 key generation failed");
  }
  // The signer is built from the seed followed by its public key, so the buffer grows to seed size
  // plus public key size before use.
  priv.insert(priv.end(), pub->begin(), pub->end());
  auto signer = dpwire::NewEd25519Signer(priv);
  dpwire::Wipe(priv);
  return signer;
}

base::Result<SigningKeys> SigningKeys::Generate(std::string_view prefix) {
  auto ed = NewRandomEd25519Signer();
  if (!ed.ok()) return ed.error();
  auto es = NewEs256Signer();
  if (!es.ok()) return es.error();
  SigningKeys keys;
  keys.ed_id_ = std::string(prefix) + "-ed25519";
  keys.es_id_ = std::string(prefix) + "-es256";
  keys.ed_ = std::move(*ed);
  keys.es_ = std::move(*es);
  return keys;
}

const std::string& SigningKeys::KeyID(KeyAlg alg) const {
  // Any value other than kEd25519 selects the ES256 entry.
  return alg == KeyAlg::kEd25519 ? ed_id_ : es_id_;
}

const std::shared_ptr<const dpwire::Signer>& SigningKeys::Signer(KeyAlg alg) const {
  return alg == KeyAlg::kEd25519 ? ed_ : es_;
}

std::string SigningKeys::KeySetText() const {
  // With prefix "dir" this gives "dir-ed25519=<key>,dir-es256=<key>".
  return ed_id_ + "=" + ed_->Public().String() + "," + es_id_ + "=" + es_->Public().String();
}

}  // namespace devnet
