#include "node/desktopnode/follow/get_json.h"

#include <utility>

#include "node/base/format.h"

namespace desktopnode {

namespace {

base::Error tooLarge(int status) {
  return base::Error::Http("answer is too large", status, "", httpclient::ErrTooLarge());
}

}  // namespace

const base::Error& ErrRefused() {
  static const base::Error kErr = base::Error::Sentinel("refused");
  return kErr;
}

base::Error refusedError(std::string why) {
  return base::Error::WithCause(std::move(why), ErrRefused());
}

bool isRefused(const base::Error& err) { return err.Is(ErrRefused()); }

GetResult getBody(const base::Context& ctx, httpclient::Client& client, std::string_view url,
                  std::string* body) {
  httpclient::Request req;
  req.method = httpclient::Method::kGet;
  req.url = std::string(url);
  req.body_limit = kMaxAnswerBytes;
  req.overflow = httpclient::Overflow::kFail;

  base::Result<httpclient::Response> got = client.Do(ctx, req);
  if (!got.ok()) {
    const base::Error& err = got.error();
    // An oversized body still came with a status: the caller may tell "answered" from
    // "no answer" by it.
    if (err.Is(httpclient::ErrTooLarge()))
      return GetResult{err.http_status(), tooLarge(err.http_status())};
    return GetResult{0, err};
  }
  httpclient::Response& resp = *got;
  // The limit is the client's to enforce; a client that truncated or ignored it must not
  // make a cut body look like a whole one.
  if (resp.truncated || resp.body.size() > kMaxAnswerBytes) {
    return GetResult{resp.status, tooLarge(resp.status)};
  }
  if (resp.status != 200) {
    return GetResult{resp.status,
                     base::Error::Http(base::Format("HTTP %d", resp.status), resp.status, "")};
  }
  *body = std::move(resp.body);
  return GetResult{resp.status, base::Error()};
}

}  // namespace desktopnode
