// The checks of one relay node (a peer) against the signed directory: its own signed
// descriptor, its readiness, its own signed accounting summary, and its refusal of a profile
// it does not serve. Each returns the value word the status document shows. Stateless; any
// thread may run any number of them at once (a peer pass runs up to four).
#ifndef NODE_DESKTOPNODE_PEERS_PEER_CHECKS_H_
#define NODE_DESKTOPNODE_PEERS_PEER_CHECKS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "node/base/context.h"
#include "node/base/error.h"
#include "node/dpwire/directory.h"
#include "node/httpclient/client.h"

namespace desktopnode {

// Descriptor words; "verified" and "unreachable" serve the other checks too.
inline constexpr std::string_view kPeerVerified = "verified";
inline constexpr std::string_view kPeerMismatch =
    "mismatch";                                              // signed, disagrees with the directory
inline constexpr std::string_view kPeerInvalid = "invalid";  // refused answer, bad signature
inline constexpr std::string_view kPeerUnreachable = "unreachable";  // no usable answer

// Ready words ("unreachable" as above).
inline constexpr std::string_view kPeerReady = "ready";
inline constexpr std::string_view kPeerNotReady = "not_ready";

// Clock words.
inline constexpr std::string_view kPeerClockOK = "ok";
inline constexpr std::string_view kPeerClockSkewed = "skewed";
inline constexpr std::string_view kPeerClockUnknown = "unknown";

// A hello that did not verify is this prefix and the probe's failure code.
inline constexpr std::string_view kPeerHelloFailed = "failed:";

// Accounting words besides kAccountingFresh and kAccountingStale: "invalid", "unreachable".
// A verified summary is stale when issued more than kAccountingMaxAge seconds ago or more
// than kAccountingMaxAhead seconds ahead of this node's clock.
inline constexpr std::int64_t kAccountingMaxAge = 3720;
inline constexpr std::int64_t kAccountingMaxAhead = 120;

// The refusal probe: a hello offering only a profile no relay serves, which a relay must
// refuse with dpwire::kCodeProfileNotServed.
inline constexpr std::string_view kRefusalProfile = "desktop-refusal-probe.v1";
// Bytes of the refusal's answer read.
inline constexpr std::size_t kRefusalBodyLimit = 65536;

// GET endpoint + dpwire::kDescriptorPath: "verified" when the descriptor names node, verifies with
// node's own key (derived from its NodeID) and agrees with the directory (env, endpoint,
// digest, profiles); "mismatch" when it verifies but disagrees; "invalid" for a refused
// answer or a descriptor that does not verify; "unreachable" when no usable answer came.
std::string checkDescriptor(const base::Context& ctx, httpclient::Client& client,
                            std::string_view env, const dpwire::DirNode& node);

// GET endpoint + dpwire::kReadyPath: "ready" for a 200 answer whose status is exactly "ready";
// "not_ready" for any other answer that came with a status; else "unreachable".
std::string checkReady(const base::Context& ctx, httpclient::Client& client,
                       std::string_view endpoint);

// GET endpoint + dpwire::kAccountingPath with the node view: the issue time of a summary that names
// node and env and verifies with node's own key. The GET's error comes back unchanged (refused or
// not, see isRefused); a summary that fails the checks is the refused error "accounting summary
// does not verify".
base::Result<std::int64_t> checkAccounting(const base::Context& ctx, httpclient::Client& client,
                                           std::string_view env, const dpwire::DirNode& node);

// The accounting word of a summary issued at issuedAt, judged at now (Unix seconds).
std::string_view accountingAge(std::int64_t issuedAt, std::int64_t now);

// POSTs a hello offering only kRefusalProfile to endpoint + "/v2/hello" and returns the
// code of the refusal: "" for a 200 answer (the relay did not refuse), else the code of the
// answer's error body ("" when the body is not one). An error when no nonce could be made
// or no answer came.
base::Result<std::string> helloRefusal(const base::Context& ctx, httpclient::Client& client,
                                       std::string_view endpoint);

}  // namespace desktopnode

#endif  // NODE_DESKTOPNODE_PEERS_PEER_CHECKS_H_
