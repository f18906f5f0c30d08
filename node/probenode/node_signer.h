// The node signer of the probe role: the node's own Ed25519 key, loaded from the node key
// file that the daemon made earlier; the probe role never creates a key. Stateless; any
// thread may call it.
#ifndef NODE_PROBENODE_NODE_SIGNER_H_
#define NODE_PROBENODE_NODE_SIGNER_H_

#include <memory>
#include <string>

#include "node/base/error.h"
#include "node/dpwire/sign.h"

namespace probenode {

// The signer over the key file at path (wallet::LoadNodeKey, in the probe role's words): a
// missing file is ErrNoNodeIdentity; a file that group or others may read is refused
// before it is opened. The file is never written. The daemon hands its roles the key it
// loaded at start; this is for a prober on its own.
base::Result<std::shared_ptr<const dpwire::Signer>> LoadNodeSigner(const std::string& path);

}  // namespace probenode

#endif  // NODE_PROBENODE_NODE_SIGNER_H_
