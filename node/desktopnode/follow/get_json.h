// One GET of a JSON document, and the error kind that tells an answer that arrived but was
// refused ("refused", "invalid") from a missing one ("unreachable", "degraded", "stale").
// Stateless; any thread may call it, also several at once.
#ifndef NODE_DESKTOPNODE_FOLLOW_GET_JSON_H_
#define NODE_DESKTOPNODE_FOLLOW_GET_JSON_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "node/base/context.h"
#include "node/base/error.h"
#include "node/dpwire/json_fields.h"
#include "node/httpclient/client.h"

namespace desktopnode {

// Largest body taken in; one byte more is "answer is too large", a missing answer.
inline constexpr std::size_t kMaxAnswerBytes = 4 * 1024 * 1024;

// Identity of every refused error (test with isRefused); its own text is "refused".
const base::Error& ErrRefused();

// An answer that arrived but was refused (undecodable, wrong signature, wrong environment,
// outside its validity, rolled back); the error's text is why.
base::Error refusedError(std::string why);
bool isRefused(const base::Error& err);

// The HTTP status (0 when no answer arrived) and the failure, if any.
struct GetResult {
  int status = 0;
  base::Error err;
};

// The status and body of a GET of url under ctx, bounded to kMaxAnswerBytes. err is set
// for every failure except the decoding: the client's own error with status 0 when no
// answer came; "answer is too large" (with the answer's status) for a longer body; "HTTP
// %d" for any status but 200. body is filled only for a 200 answer.
GetResult getBody(const base::Context& ctx, httpclient::Client& client, std::string_view url,
                  std::string* body);

// getBody, then a 200 body decoded leniently (unknown keys ignored, key case not
// significant) into *target, which should be freshly made. A body that does not decode is
// the refused error "answer is not the expected document"; *target must not be used then.
template <class T>
GetResult getJSON(const base::Context& ctx, httpclient::Client& client, std::string_view url,
                  T* target) {
  std::string body;
  GetResult got = getBody(ctx, client, url, &body);
  if (got.err) return got;
  if (dpwire::DecodeJSON(body, target)) {
    got.err = refusedError("answer is not the expected document");
  }
  return got;
}

}  // namespace desktopnode

#endif  // NODE_DESKTOPNODE_FOLLOW_GET_JSON_H_
