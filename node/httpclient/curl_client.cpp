#include "node/httpclient/curl_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stop_token>

#include "node/base/format.h"

namespace httpclient {
namespace {

using base::Error;

// A URL in an error text is the caller's, but bound it anyway: some come from records
// that peers sent.
constexpr std::size_t kUrlInErrorLimit = 200;

struct EasyFree {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiFree {
  void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Transfer {
  const base::Context* ctx;
  std::size_t limit;
  std::string body;
  bool overflow = false;
};

size_t onData(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t len = size * n;
  const std::size_t room = t->limit - t->body.size();
  if (len > room) {
    t->body.append(data, room);
    t->overflow = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  t->body.append(data, len);
  return len;
}

// Called often while data flows and about once a second otherwise; a second line of defence
// behind the wake-up of the poll loop.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->ctx->Done() ? 1 : 0;
}

std::string failurePrefix(const Request& req) {
  std::string_view url = req.url;
  std::string shown(url.substr(0, kUrlInErrorLimit));
  if (url.size() > kUrlInErrorLimit) shown += "...";
  return base::Format("%s %q: ", req.method == Method::kPost ? "Post" : "Get", shown);
}

Error noAnswer(const Request& req, std::string_view reason, const Error& kind) {
  return Error::WithCause(failurePrefix(req) + std::string(reason), kind);
}

// "no_proxy" from the environment plus the loopback names: like Go's transport, requests
// to this machine never go through a proxy.
std::string noProxyList() {
  std::string list = "localhost,127.0.0.1,::1";
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') {
      list += ',';
      list += v;
      break;
    }
  }
  return list;
}

}  // namespace

Error GlobalInit() {
  static std::once_flag once;
  static CURLcode rc = CURLE_OK;
  std::call_once(once, [] { rc = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (rc != CURLE_OK) {
    return Error::New(std::string("curl_global_init: ") + curl_easy_strerror(rc));
  }
  return Error();
}

CurlClient::CurlClient(CurlOptions options) : options_(std::move(options)) {
  GlobalInit();
  ca_file_ = options_.ca_file;
  if (ca_file_.empty() && options_.ca_file_from_env) {
    const char* env = std::getenv("SSL_CERT_FILE");
    if (env != nullptr) ca_file_ = env;
  }
}

base::Result<Response> CurlClient::Do(const base::Context& ctx, const Request& req) {
  if (ctx.Done()) return noAnswer(req, ctx.Err().text(), ctx.Err());

  // The client's time-out, shortened to what the context has left; curl counts whole
  // milliseconds and takes 0 as "none", so round up and never pass 0.
  const base::Duration left = ctx.Remaining();
  const bool capped = left < options_.timeout;
  const base::Duration limit = std::min(left, options_.timeout);
  const long timeout_ms = std::max<long>(
      1, static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(limit).count()));

  Transfer t{&ctx, req.body_limit, std::string(), false};
  char errbuf[CURL_ERROR_SIZE] = {0};
  const std::string no_proxy = noProxyList();

  std::unique_ptr<curl_slist, SlistFree> headers;
  auto addHeader = [&](const std::string& h) {
    curl_slist* l = curl_slist_append(headers.get(), h.c_str());
    if (l != nullptr) {
      headers.release();
      headers.reset(l);
    }
  };
  // An empty value after the colon removes a header curl would add by itself; Go's client
  // sends neither a default Accept nor "Expect: 100-continue".
  addHeader(req.accept.empty() ? "Accept:" : "Accept: " + req.accept);
  addHeader(req.content_type.empty() ? "Content-Type:" : "Content-Type: " + req.content_type);
  addHeader("Expect:");

  // Declared after everything they point to, so they are cleaned up first.
  std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiFree> multi(curl_multi_init());
  if (!easy || !multi) return noAnswer(req, "cannot start a transfer", ErrNoAnswer());
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  curl_easy_setopt(h, CURLOPT_USERAGENT, options_.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_NOPROXY, no_proxy.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onData);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  if (!ca_file_.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file_.c_str());
  if (req.method == Method::kPost) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
  }

  if (curl_multi_add_handle(multi.get(), h) != CURLM_OK) {
    return noAnswer(req, "cannot start a transfer", ErrNoAnswer());
  }
  bool cancelled = false;
  {
    // Cancellation interrupts the poll below at once, from whichever thread cancels.
    CURLM* m = multi.get();
    std::stop_callback wake(ctx.token(), [m] { curl_multi_wakeup(m); });
    for (;;) {
      int running = 0;
      if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
      if (running == 0) break;
      if (ctx.Done()) {
        cancelled = true;
        break;
      }
      curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    }
  }

  CURLcode rc = CURLE_ABORTED_BY_CALLBACK;
  if (!cancelled) {
    int left_msgs = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left_msgs)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) rc = msg->data.result;
    }
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_multi_remove_handle(multi.get(), h);

  if (t.overflow) {
    if (req.overflow == Overflow::kTruncate) {
      return Response{static_cast<int>(status), std::move(t.body), true};
    }
    return Error::Http("answer is too large", static_cast<int>(status), "", ErrTooLarge());
  }
  if (rc == CURLE_OK) return Response{static_cast<int>(status), std::move(t.body), false};
  if (cancelled || rc == CURLE_ABORTED_BY_CALLBACK || ctx.Done()) {
    const Error why = ctx.Err() ? ctx.Err() : base::ErrCanceled();
    return noAnswer(req, why.text(), why);
  }
  const std::string reason = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    // The context's deadline was the shorter limit: report it as the context's.
    if (capped) {
      return noAnswer(req, base::ErrDeadlineExceeded().text(), base::ErrDeadlineExceeded());
    }
    return noAnswer(req, reason, ErrTimeout());
  }
  return noAnswer(req, reason, ErrNoAnswer());
}

}  // namespace httpclient
