// The node's reader of the binding registry: this node's public record as the registry
// shows it, and whether that record lets the node join. Everything the registry answers is
// outside text: records come back as answered, to be judged on the exact words and cleaned
// by whoever shows them; messages show its values only by the printable rule. No state of
// its own; any thread may call, also several at once.
#ifndef NODE_CANONICALNODE_NODEBIND_REGISTRY_CLIENT_H_
#define NODE_CANONICALNODE_NODEBIND_REGISTRY_CLIENT_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "node/base/context.h"
#include "node/base/error.h"
#include "node/canonicalnode/identity.h"
#include "node/canonicalnode/registry_records.h"
#include "node/dpwire/json_fields.h"
#include "node/httpclient/client.h"

namespace nodebind {

// "canonical registry unreachable": no HTTP answer came.
extern const base::Error errRegistryUnreachable;
// "the registry answered for another node".
extern const base::Error errRegistryAnsweredForAnother;
// "OWNER_BINDING_REQUIRED": the registry does not show the node bound to its owner.
extern const base::Error ErrOwnerBindingRequired;

// Largest answer body read: a 404 of the read, and any other answer.
inline constexpr std::size_t kMaxNotFoundBody = 4096;
inline constexpr std::size_t kMaxAnswerBody = 65536;

// Where the registry serves a node's record and takes a completed binding.
inline constexpr std::string_view kNodePath = "/api/canonical-node";
inline constexpr std::string_view kCompletePath = "/api/canonical-node/complete";

// What Get read. Code and Node are the registry's own, unchecked and uncleaned: show them
// only by the printable rule.
struct GetResult {
  int Status = 0;                                 // 0 when no answer came
  std::string Code;                               // the answer's "code", when it had one
  std::optional<canonicalnode::PublicNode> Node;  // only for a 200 that decoded
  base::Error Err;
};

// GET registry (trailing "/" dropped) + "/api/canonical-node?node_id=<node>" with "Accept:
// application/json"; client none: a client with a 30-second time-out. Errors: no answer
// wraps errRegistryUnreachable ("canonical registry unreachable: <why>", cleaned); a body
// over kMaxNotFoundBody (404) or kMaxAnswerBody bytes: "the registry's answer is too large".
// A body that does not decode is no error: Node stays none.
GetResult Get(const base::Context& ctx, const std::shared_ptr<httpclient::Client>& client,
              std::string_view registry, std::string_view node);

// This node's record at one registry.
struct Reader {
  std::string Registry;
  std::shared_ptr<httpclient::Client> HTTP;  // none: a client with a 30-second time-out

  // The registry's record of node, as answered (uncleaned). Errors: "node id is
  // malformed"; "the canonical registry URL must be https"; "canonical registry
  // unreachable" (Is errRegistryUnreachable); "canonical registry answer is malformed";
  // errRegistryAnsweredForAnother; canonicalnode::ErrUnknownNode (404 NOT_FOUND);
  // "canonical registry answered 404 without NOT_FOUND"; "canonical registry status %d".
  base::Result<canonicalnode::PublicNode> Resolve(const base::Context& ctx,
                                                  std::string_view node) const;
};

// None when pn is canonically bound, active and every served capability (normalized) is
// requested, admitted or active on it. Errors: one wrapping ErrOwnerBindingRequired
// ("OWNER_BINDING_REQUIRED: the NodeID is %s, not bound to its owner's Velmo ID"); "the
// node is not active (%s): it cannot join"; "%s is %s on the node: it cannot join with it".
base::Error Ready(const canonicalnode::PublicNode& pn, const std::vector<std::string>& served);

// The client for one registry request: given, or a new one with a 30-second time-out.
std::shared_ptr<httpclient::Client> clientFor(const std::shared_ptr<httpclient::Client>& given);

// Go's url.QueryEscape: unreserved bytes kept, blank as "+", others as %XX.
std::string queryEscape(std::string_view text);

// The registry's answer to a read and to a completion: a code, or the node's public record.
struct registryAnswer {
  std::string Code;
  std::optional<canonicalnode::PublicNode> Node;

  template <class V>
  void Fields(V& v) {
    v.Field("code", Code);
    v.Field("node", Node);
  }
};

}  // namespace nodebind

#endif  // NODE_CANONICALNODE_NODEBIND_REGISTRY_CLIENT_H_
