// The node's signed request to join, renew, pause, resume or leave the probe role, and the
// operation that builds and signs it with the node's own key. Plain values; any thread may
// build, sign or canonicalise a value it holds.
#ifndef NODE_DPWIRE_PROBE_MEMBERSHIP_H_
#define NODE_DPWIRE_PROBE_MEMBERSHIP_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "node/base/error.h"
#include "node/dpwire/envelope.h"
#include "node/dpwire/sign.h"

namespace dpwire {

// Envelope name ("v") of a membership request.
inline constexpr std::string_view kProbeMembershipEnvelopeName = "relay-probe-membership-v2";

// The request itself. Node is the requesting node's NodeID; Action one of membershipActions.
struct ProbeMembership : Signable {
  std::string Node;
  std::string Env;
  std::string Action;
  std::string Software;
  std::int64_t TS = 0;  // Unix seconds of the request
  std::string Nonce;

  // "probe membership request is malformed" when any field breaks its rule.
  base::Result<std::string> Canonical() const override;

  template <class V>
  void Fields(V& v) {
    v.Field("node", Node);
    v.Field("env", Env);
    v.Field("action", Action);
    v.Field("software", Software);
    v.Field("ts", TS);
    v.Field("nonce", Nonce);
  }
};

// The request as sent: "v", the request's keys, "sig".
using SignedProbeMembership = NamedSignedRecord<ProbeMembership>;

// Builds the request and signs it with signer, whose NodeID must be node ("probe
// membership: the signer is not the node", decided before anything is signed; an es256
// signer has no NodeID and never qualifies). Validation and signing errors are returned.
base::Result<SignedProbeMembership> SignProbeMembership(std::string_view node, std::string_view env,
                                                        std::string_view action,
                                                        std::string_view software, std::int64_t ts,
                                                        std::string_view nonce,
                                                        const Signer& signer);

}  // namespace dpwire

#endif  // NODE_DPWIRE_PROBE_MEMBERSHIP_H_
