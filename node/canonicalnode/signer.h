// The signer of the node's own statements: the node key that signs a binding for its owner,
// and the signature text "0x" + 128 lowercase hex digits. Signers are immutable once made and
// may be shared by any number of threads.
#ifndef NODE_CANONICALNODE_SIGNER_H_
#define NODE_CANONICALNODE_SIGNER_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "node/base/error.h"
#include "node/canonicalnode/identity.h"
#include "node/dpwire/sign.h"

namespace canonicalnode {

// Something that holds the node's private key. Implementations must be safe to call from any
// thread at once.
class Signer {
 public:
  virtual ~Signer() = default;
  // The NodeID of the key that signs.
  virtual const NodeID& ID() const = 0;
  // The raw signature bytes of message (64 for Ed25519).
  virtual base::Result<std::string> Sign(std::string_view message) const = 0;
};

// A signer for the 64-byte Ed25519 private key (seed, then public key). The public half must
// be the key of the seed, so a signer never announces one key and signs with another. The
// signer keeps its own copy of the seed, wiped when it goes away; the caller may wipe priv at
// once. Errors: "canonicalnode: ed25519 private key has the wrong size", "canonicalnode:
// ed25519 private key does not match its public key" (its cause is dpwire::ErrKeyMismatch).
base::Result<std::shared_ptr<const Signer>> NewEd25519Signer(std::span<const std::uint8_t> priv);

// The same signer over a relay-family Ed25519 signer that is loaded already, so one loaded
// node key serves both families. Error: "canonicalnode: not an Ed25519 public key" for a key
// of another algorithm.
base::Result<std::shared_ptr<const Signer>> SignerOver(std::shared_ptr<const dpwire::Signer> key);

// "0x" + 128 lowercase hex digits of the signer's signature over message. The signer's error
// is returned unchanged; another size than 64 bytes gives "canonicalnode: signer returned a
// signature of the wrong size".
base::Result<std::string> signHex(const Signer& signer, std::string_view message);

}  // namespace canonicalnode

#endif  // NODE_CANONICALNODE_SIGNER_H_
