// Signing and verifying records over their canonical text: the record and signer
// interfaces, the node's Ed25519 signer, the signature text "0x" + 128 hex digits, and the
// envelope check shared by the probe-role envelopes. Signers are immutable once made and
// may be shared by any number of threads.
#ifndef NODE_DPWIRE_SIGN_H_
#define NODE_DPWIRE_SIGN_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "node/base/error.h"
#include "node/dpwire/keys.h"

namespace dpwire {

// "ed25519 private key does not match its public key": the second half of a private key
// is not the public key of its seed.
extern const base::Error ErrKeyMismatch;

// A record that validates itself and yields its canonical text.
class Signable {
 public:
  virtual ~Signable() = default;
  // The canonical text, or the record's own error when it fails its checks.
  virtual base::Result<std::string> Canonical() const = 0;
};

// Something that holds a private key. Implementations must be safe to call from any
// thread at once.
class Signer {
 public:
  virtual ~Signer() = default;
  virtual const PublicKey& Public() const = 0;
  // The raw signature bytes of message (64 bytes for the network's algorithms).
  virtual base::Result<std::string> Sign(std::string_view message) const = 0;
};

// A signer for the 64-byte Ed25519 private key (seed, then public key). The signer keeps
// its own copy of the seed, wiped when it goes away; the caller may wipe priv at once.
// Errors: "ed25519 private key has the wrong size", ErrKeyMismatch.
base::Result<std::shared_ptr<const Signer>> NewEd25519Signer(std::span<const std::uint8_t> priv);

// "0x" + 128 lowercase hex digits of signer's signature over message. The signer's error
// is returned unchanged; another size than 64 bytes gives "signer returned a signature of
// the wrong size".
base::Result<std::string> SignHex(const Signer& signer, std::string_view message);

// SignHex over the record's canonical text; the record's error is returned as is.
base::Result<std::string> SignObject(const Signable& record, const Signer& signer);

// Ok when sig is key's signature over the record's canonical text; the record's own error
// when it fails its checks, else ErrBadSignature.
base::Error VerifyObject(const Signable& record, const PublicKey& key, std::string_view sig);

// The envelope check, in this order: found_v must equal wanted_v ("not a <wanted_v>
// envelope"); key_id must be in keys (ErrUnknownKey, decided before the record is
// validated); the record's Canonical error; the signature (ErrBadSignature).
base::Error verifyKeyed(std::string_view found_v, std::string_view wanted_v,
                        std::string_view key_id, const KeySet& keys, const Signable& record,
                        std::string_view sig);

}  // namespace dpwire

#endif  // NODE_DPWIRE_SIGN_H_
