// Completing a binding at the registry: the checked statement signed with the node key, the
// signature handed to the registry, and the node's record read back to see that it is
// bound; and the link to the binding page that the node prints for its owner. No state of
// its own; any thread.
#ifndef NODE_CANONICALNODE_NODEBIND_BIND_H_
#define NODE_CANONICALNODE_NODEBIND_BIND_H_

#include <string>
#include <string_view>
#include <vector>

#include "node/base/clock.h"
#include "node/base/context.h"
#include "node/base/error.h"
#include "node/canonicalnode/binding.h"
#include "node/canonicalnode/nodebind/config.h"
#include "node/canonicalnode/registry_records.h"
#include "node/canonicalnode/signer.h"

namespace nodebind {

struct BindResult {
  canonicalnode::PublicNode Node;  // as read back, uncleaned
  std::string Binding;             // the statement's binding id
};

// The body of the complete request, compact, keys in this order.
struct CompleteRequest {
  std::string Binding;
  std::string NodeID;
  std::string NodeSig;

  template <class V>
  void Fields(V& v) {
    v.Field("binding", Binding);
    v.Field("node_id", NodeID);
    v.Field("node_sig", NodeSig);
  }
};

// Signs statement with signer (which may be null: "the node's key is required (bind never
// creates one)") after Validate(cfg) and Check, POSTs the signature to the registry and
// reads the node's record back. Errors besides those of Validate, Check and signing:
// "complete: the registry is unreachable" / "complete: the registry's answer is malformed"
// / "complete: registry refused: %d %s"; "the registry does not show this node canonically
// bound"; "read back: %v"; "the binding completed, but %v". Nothing is retried.
base::Result<BindResult> Bind(const base::Context& ctx, const canonicalnode::Signer* signer,
                              const Config& cfg, const canonicalnode::NodeBinding& statement,
                              base::WallTime now);

// page (trailing "/" dropped) + "/?caps=…&node=…&platform=…", form-encoded with the
// capabilities normalized and joined by ",".
std::string Link(std::string_view page, std::string_view node, std::string_view platform,
                 const std::vector<std::string>& served);

}  // namespace nodebind

#endif  // NODE_CANONICALNODE_NODEBIND_BIND_H_
