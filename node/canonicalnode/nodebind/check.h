// The checks that a binding statement must pass before this node shows it to its owner or
// signs it: addressed to this node, at this node's registry, for this node's platform and
// exactly the capabilities it serves, for the Velmo ID the request names; and the check
// code that the user compares with the binding page's. Pure functions; any thread.
#ifndef NODE_CANONICALNODE_NODEBIND_CHECK_H_
#define NODE_CANONICALNODE_NODEBIND_CHECK_H_

#include <string>
#include <string_view>
#include <vector>

#include "node/base/error.h"
#include "node/canonicalnode/binding.h"
#include "node/canonicalnode/identity.h"
#include "node/canonicalnode/nodebind/config.h"

namespace nodebind {

// The first failure of: RegistryOrigin(cfg.Registry)'s error; the statement's node is not
// node; its audience is not the origin exactly; its platform is neither "-" nor
// cfg.Platform; CheckCapabilities(statement's, cfg.Capabilities). Env and times are left to
// the caller and to signing.
base::Error Check(const canonicalnode::NodeID& node, const Config& cfg,
                  const canonicalnode::NodeBinding& statement);

// Requested must hold every served capability (after normalize) and nothing more; a
// capability requested twice counts once.
base::Error CheckCapabilities(const std::vector<canonicalnode::Capability>& requested,
                              const std::vector<std::string>& served);

// owner must be a well-formed Velmo ID whose commitment with the statement's nonce is the
// statement's root_commitment, so an altered request cannot pass as its owner's.
base::Error CheckOwner(std::string_view owner, const canonicalnode::NodeBinding& statement);

// "XXXX-XXXX": upper-case hex of the first 4 bytes of SHA-256 over the check text of the
// statement (binding, node, root_commitment, nonce and expires_at). The binding page shows
// the same code for the same statement.
std::string CheckCode(const canonicalnode::NodeBinding& statement);

// The owner commitment "0x" + hex SHA-256 of "velmo.korvex.node.v1/root-commitment\n" +
// owner + "\n" + nonce.
std::string rootCommitment(std::string_view owner, std::string_view nonce);

// Each text trimmed of white space, empty ones dropped, sorted in byte order, duplicates
// dropped.
std::vector<std::string> normalize(const std::vector<std::string>& texts);

// Each text by the printable rule, joined by ",".
std::string printableList(const std::vector<std::string>& texts);

}  // namespace nodebind

#endif  // NODE_CANONICALNODE_NODEBIND_CHECK_H_
