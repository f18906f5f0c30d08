// An ECDSA P-256 signer for the devnet's control plane, which signs the way the real control
// plane does: SHA-256, then r || s of 32 bytes each. The node only ever verifies es256, so
// this signer lives here and not in node/. Immutable once made; any thread may sign.
#ifndef DEVNET_ES256_SIGNER_H_
#define DEVNET_ES256_SIGNER_H_

#include <memory>

#include "node/base/error.h"
#include "node/dpwire/sign.h"

namespace devnet {

// A signer over a fresh P-256 key. Its Public() is the "es256:0x04…" key text form.
base::Result<std::shared_ptr<const dpwire::Signer>> NewEs256Signer();

}  // namespace devnet

#endif  // DEVNET_ES256_SIGNER_H_
