/*
 * Checks a node's probe membership request and renders its canonical text, and builds and signs
 * such a request with the node's own key. SignProbeMembership copies the arguments into the record
 * and compares the signer's NodeID with Node. Only then does it pass the value to SignObject,
 * whose validation and signing errors it returns unchanged.
 */
#include "node/dpwire/probe_membership.h"

#include "node/dpwire/canon.h"
#include "node/dpwire/keys.h"
#include "node/dpwire/patterns.h"
#include "node/dpwire/probe_ids.h"

namespace dpwire {

base::Result<std::string> ProbeMembership::Canonical() const {
  if (!hexIDPattern.Match(Node) || !IsEnv(Env) || !isOneOf(membershipActions, Action) ||
      !tokenPattern.Match(Software) || TS <= 0 || !hex16Pattern.Match(Nonce)) {
    return base::Error::New("probe membership request is malformed");
  }
  // The field check above has no upper bound on TS, so a TS above kMaxCanonicalNumber gets past it
  // and fails only under the number rule of num, reported when bytes() renders the text.
  return newCanon("probe-membership", kProbePlane)
      .line("node", Node)
      .line("env", Env)
      .line("action", Action)
      .line("software", Software)
      .num("ts", TS)
      .line("nonce", Nonce)
      .bytes();
}

base::Result<SignedProbeMembership> SignProbeMembership(std::string_view node, std::string_view env,
                                                        std::string_view action,
                                                        std::string_view software, std::int64_t ts,
                                                        std::string_view nonce,
                                                        const Signer& signer) {
  SignedProbeMembership out;
  out.Node = node;
  out.Env = env;
  out.Action = action;
  out.Software = software;
  out.TS = ts;
  out.Nonce = nonce;
  // This runs before SignObject, so another node's key never reaches signing. An es256 signer's
  // NodeID is empty, so with an empty node this check passes and Canonical's rules reject the
  // request instead.
  if (NodeIDOf(signer.Public()) != out.Node) {
    return base::Error::New("probe membership: the signer is not the node");
  }
  base::Result<std::string> sig = SignObject(out, signer);
  if (!sig.ok()) return sig.error();
  // V and Sig are set only after signing succeeds, so a failed call returns no half-filled
  // envelope.
  out.V = kProbeMembershipEnvelopeName;
  out.Sig = std::move(sig).value();
  return out;
}

}  // namespace dpwire
