// The daemon's HTTP(S) client seam: one request, one result that tells an answer (any
// status, redirects included, with its body) from no answer (and why). Roles and the main
// loop take a Client so tests can inject a fake. Implementations are thread-safe: any
// thread may call Do, also several at once.
#ifndef NODE_HTTPCLIENT_CLIENT_H_
#define NODE_HTTPCLIENT_CLIENT_H_

#include <cstddef>
#include <string>

#include "node/base/context.h"
#include "node/base/error.h"

namespace httpclient {

enum class Method { kGet, kPost };

// What to do with a body longer than the request's limit.
enum class Overflow {
  kFail,      // no answer: ErrTooLarge
  kTruncate,  // an answer with the first body_limit bytes and truncated set
};

inline constexpr std::size_t kDefaultBodyLimit = 4 * 1024 * 1024;

struct Request {
  Method method = Method::kGet;
  std::string url;           // http or https only
  std::string body;          // sent with kPost
  std::string content_type;  // "Content-Type" header; none when empty
  std::string accept;        // "Accept" header; none when empty
  // Bytes of body kept. Reading stops once more arrive, so a large answer costs no more
  // memory or time than the limit.
  std::size_t body_limit = kDefaultBodyLimit;
  Overflow overflow = Overflow::kFail;
};

// An answer: any status, a 3xx redirect too (never followed).
struct Response {
  int status = 0;
  std::string body;
  bool truncated = false;  // Overflow::kTruncate and the body was longer than the limit
};

// Errors of Do; each no-answer error has one of these in its cause chain (test with Is):
//   ErrNoAnswer          no connection, TLS refused, the exchange broke off
//   ErrTimeout           the client's own time-out per request passed
//   ErrTooLarge          the body was longer than the limit ("answer is too large"); the
//                        error's http_status() is the answer's status
//   base::ErrCanceled, base::ErrDeadlineExceeded   the context ended first
// The texts, apart from ErrTooLarge's, have Go's form: Get "<url>": <reason>.
const base::Error& ErrNoAnswer();
const base::Error& ErrTimeout();
const base::Error& ErrTooLarge();

class Client {
 public:
  virtual ~Client() = default;
  // Sends req under ctx: the exchange ends when ctx ends or its deadline passes.
  virtual base::Result<Response> Do(const base::Context& ctx, const Request& req) = 0;
};

}  // namespace httpclient

#endif  // NODE_HTTPCLIENT_CLIENT_H_
