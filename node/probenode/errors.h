// The probe role's error values: a control plane's refusal (wireError), an answer that did
// not verify (unverifiedError), a state-file failure (stateError) and the two sentinels that
// callers compare by identity. Immutable values; any thread.
#ifndef NODE_PROBENODE_ERRORS_H_
#define NODE_PROBENODE_ERRORS_H_

#include <optional>
#include <string>
#include <string_view>

#include "node/base/error.h"
#include "node/dpwire/error_body.h"

namespace probenode {

// "probenode: the control plane serves no probe.v1".
extern const base::Error ErrProbeNotServed;
// "probenode: no node identity at this path — the prober uses the node's existing NodeID
// and never creates one".
extern const base::Error ErrNoNodeIdentity;

// Longest control-plane code taken from a refusal body, the length of a token.
inline constexpr std::size_t kMaxCodeBytes = 64;

// The body of a refusal reduced to what may reach an error text or the status document:
// the code as sent only when it is a token (at most 64 of A-Z a-z 0-9 . _ -), otherwise
// cleaned and cut; the error text cleaned and cut. Hint is kept as sent.
dpwire::ErrorBody boundedBody(const dpwire::ErrorBody& body);
// True for a code the control plane may have meant: a token as above.
bool isCodeToken(std::string_view code);

// A refusal: status and the (bounded) body, text "control plane refused (%d %s)".
base::Error wireError(int status, const dpwire::ErrorBody& body);

// The refusal that asks for the owner's binding first: code "DP_NODE_NOT_ADMITTED" and an
// error text that begins with "OWNER_BINDING_REQUIRED".
bool isOwnerRefusal(const dpwire::ErrorBody& body);

// What a wireError carries, found anywhere in err's cause chain; none for other errors.
struct WireRefusal {
  int status = 0;
  dpwire::ErrorBody body;
};
std::optional<WireRefusal> asWireError(const base::Error& err);

// "control plane answer did not verify: " + why.
base::Error unverifiedError(std::string_view why);
bool isUnverified(const base::Error& err);

// "probenode: state file: " + err's text; err stays attached as the cause.
base::Error stateError(const base::Error& err);
bool isStateError(const base::Error& err);

}  // namespace probenode

#endif  // NODE_PROBENODE_ERRORS_H_
