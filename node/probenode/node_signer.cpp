/*
 * Loads the node's existing signer from its key file and restates wallet errors in the probe
 * role's words.
 */
#include "node/probenode/node_signer.h"

#include "node/probenode/errors.h"
#include "node/wallet/node_key.h"

namespace probenode {

base::Result<std::shared_ptr<const dpwire::Signer>> LoadNodeSigner(const std::string& path) {
  if (path.empty()) return base::Error::New("probenode: wallet path required");
  base::Result<std::shared_ptr<const dpwire::Signer>> signer = wallet::LoadNodeKey(path);
  if (signer.ok()) return signer;
  const base::Error& err = signer.error();
  // A missing key returns ErrNoNodeIdentity unwrapped, so callers can test it with Is. An
  // open-permission error gets only the "probenode" prefix; every other error gets "probenode:
  // identity".
  if (err.Is(wallet::ErrNodeKeyMissing)) return ErrNoNodeIdentity;
  if (err.Is(wallet::ErrNodeKeyOpenToOthers)) return base::Error::Wrap("probenode", err);
  return base::Error::Wrap("probenode: identity", err);
}

}  // namespace probenode
