// A signing authority of the devnet (the directory's or the probe service's): one Ed25519
// key and one ES256 key, each under its key id, and the key-set text that pins both in the
// presets. Immutable once made; any thread.
#ifndef DEVNET_SIGNING_KEYS_H_
#define DEVNET_SIGNING_KEYS_H_

#include <memory>
#include <string>
#include <string_view>

#include "node/base/error.h"
#include "node/dpwire/sign.h"

namespace devnet {

enum class KeyAlg { kEd25519, kEs256 };

// A signer over a fresh Ed25519 key (the seed comes from the system's random source).
base::Result<std::shared_ptr<const dpwire::Signer>> NewRandomEd25519Signer();

class SigningKeys {
 public:
  // No keys; only Generate makes a usable value.
  SigningKeys() = default;

  // Fresh keys under the ids prefix + "-ed25519" and prefix + "-es256"; prefix must match
  // the key-id pattern once the suffix is added.
  static base::Result<SigningKeys> Generate(std::string_view prefix);

  const std::string& KeyID(KeyAlg alg) const;
  const std::shared_ptr<const dpwire::Signer>& Signer(KeyAlg alg) const;

  // "<ed25519 id>=<key>,<es256 id>=<key>": what ParseKeySet reads back into both keys.
  std::string KeySetText() const;

 private:
  std::string ed_id_, es_id_;
  std::shared_ptr<const dpwire::Signer> ed_, es_;
};

}  // namespace devnet

#endif  // DEVNET_SIGNING_KEYS_H_
