// Signing a binding statement for the node's owner, after the checks that keep the node from
// signing for another node, environment or control plane, or a stale challenge. Pure apart
// from the signer; any thread.
#ifndef NODE_CANONICALNODE_SIGN_BINDING_H_
#define NODE_CANONICALNODE_SIGN_BINDING_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "node/base/clock.h"
#include "node/base/error.h"
#include "node/canonicalnode/binding.h"
#include "node/canonicalnode/signer.h"

namespace canonicalnode {

// How far the node's clock may lag the issuer's when a binding is signed, in seconds. There is
// no allowance at the end: a binding is never signed at or after its expiry.
inline constexpr std::int64_t kBindingClockAllowance = 120;

// The signature text over binding's canonical text, after these checks in order (a binding
// that fails any is never signed):
// 1. signer.ID() == binding.Node: "canonicalnode: the binding names another node";
// 2. binding.Env == env: "canonicalnode: the binding is for environment %q, this node is %q";
// 3. binding.Audience is one of trusted, exactly: "canonicalnode: the binding comes from an
//    untrusted control plane %q";
// 4. IssuedAt - 120 <= now (Unix seconds) < ExpiresAt: "canonicalnode: the binding challenge
//    is not current";
// 5. binding.Canonical()'s error; then signHex's.
base::Result<std::string> SignNodeBinding(const Signer& signer, std::string_view env,
                                          std::span<const std::string> trusted, base::WallTime now,
                                          const NodeBinding& binding);

}  // namespace canonicalnode

#endif  // NODE_CANONICALNODE_SIGN_BINDING_H_
