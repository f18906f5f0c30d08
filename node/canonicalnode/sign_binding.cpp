/*
 * Refuses to sign a binding for another node, another environment, an untrusted audience or a time
 * outside its window, then signs its canonical text.
 */
#include "node/canonicalnode/sign_binding.h"

#include <algorithm>

#include "node/canonicalnode/quote_bounded.h"

namespace canonicalnode {

base::Result<std::string> SignNodeBinding(const Signer& signer, std::string_view env,
                                          std::span<const std::string> trusted, base::WallTime now,
                                          const NodeBinding& binding) {
  if (signer.ID() != binding.Node) {
    return base::Error::New("canonicalnode: the binding names another node");
  }
  if (binding.Env != env) {
    return base::Error::New("canonicalnode: the binding is for environment " +
                            quoteBounded(binding.Env) + ", this node is " + quoteBounded(env));
  }
  // Exact string match; an empty trusted list refuses every audience.
  if (std::find(trusted.begin(), trusted.end(), binding.Audience) == trusted.end()) {
    return base::Error::New("canonicalnode: the binding comes from an untrusted control plane " +
                            quoteBounded(binding.Audience));
  }
  // A WallTime's seconds lie within about ±9.2e9, so adding the allowance cannot overflow;
  // IssuedAt is not validated yet and is never offset.
  const std::int64_t now_s = now.UnixSeconds();
  // With IssuedAt 1000, a now of 880 passes (1000 > 1000 is false) and 879 fails; a now equal to
  // ExpiresAt always fails.
  if (binding.IssuedAt > now_s + kBindingClockAllowance || now_s >= binding.ExpiresAt) {
    return base::Error::New("canonicalnode: the binding challenge is not current");
  }
  // The statement's own rules are judged only after every check above has passed.
  base::Result<std::string> text = binding.Canonical();
  if (!text.ok()) return text.error();
  return signHex(signer, *text);
}

}  // namespace canonicalnode
