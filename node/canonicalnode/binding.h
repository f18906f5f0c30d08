// The node-binding statement: what the binding page asks the node to sign so that the node is
// tied to its owner's Velmo ID, with its checks and its text. A plain value owned by one
// thread; Canonical is pure and may run on any thread.
#ifndef NODE_CANONICALNODE_BINDING_H_
#define NODE_CANONICALNODE_BINDING_H_

#include <cstdint>
#include <string>
#include <vector>

#include "node/base/error.h"
#include "node/canonicalnode/identity.h"

namespace canonicalnode {

// A binding stays open for at most this long after it was issued, in seconds.
inline constexpr std::int64_t kMaxBindingSeconds = 600;

struct NodeBinding {
  std::string Env;                   // "development", "staging" or "production"
  std::string Audience;              // the issuing control plane, ^[A-Za-z0-9._:/-]{1,200}$
  std::string Binding;               // ^bnd_[0-9a-f]{32}$
  std::string Nonce;                 // "0x" and 32 lowercase hex digits
  NodeID Node;                       // the node asked to sign
  std::string RootCommitment;        // "0x" and 64 lowercase hex digits: the owner commitment
  canonicalnode::Platform Platform;  // ParsePlatform's form
  canonicalnode::Class Class;
  std::vector<Capability> Capabilities;  // each valid, strictly ascending
  std::int64_t IssuedAt = 0;             // above 0
  std::int64_t ExpiresAt = 0;            // after IssuedAt, at most IssuedAt + 600

  template <class V>
  void Fields(V& v) {
    v.Field("env", Env);
    v.Field("audience", Audience);
    v.Field("binding", Binding);
    v.Field("nonce", Nonce);
    v.Field("node", Node);
    v.Field("root_commitment", RootCommitment);
    v.Field("platform", Platform);
    v.Field("class", Class);
    v.Field("capabilities", Capabilities);
    v.Field("issued_at", IssuedAt);
    v.Field("expires_at", ExpiresAt);
  }

  // The statement text "velmo-korvex node-binding-v1…". The first failing check decides:
  // "canonicalnode: node binding is malformed" (env, audience, binding, nonce, node,
  // root_commitment, issued_at, expires_at), ParsePlatform's error, "canonicalnode: unknown
  // class %q", ParseCapability's error, then the builder's (ErrNonCanonicalValue, or the set
  // order error for capabilities that are not sorted and unique).
  base::Result<std::string> Canonical() const;
};

}  // namespace canonicalnode

#endif  // NODE_CANONICALNODE_BINDING_H_
