#include "devnet/dev_server.h"

#include <nlohmann/json.hpp>

#include "node/dpwire/error_body.h"

namespace devnet {
namespace {

// Held requests each keep a worker busy, so the pool is larger than httplib's default to
// let a test hold several and still be answered on the other paths.
constexpr std::size_t kWorkerThreads = 32;
// A client that keeps its connection open delays shutdown by up to this long.
constexpr time_t kKeepAliveSeconds = 1;
// Requests one kept connection serves: like the real peers, which end a kept connection on
// its idle time alone, not after httplib's default of 5.
constexpr std::size_t kRequestsPerConnection = 100000;

}  // namespace

void WriteErrorBody(httplib::Response& res, int status, std::string_view code,
                    std::string_view error) {
  nlohmann::ordered_json body;
  body["code"] = code;
  body["error"] = error;
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

base::Result<std::unique_ptr<DevServer>> DevServer::Start(const testsupport::TestCa& ca) {
  std::unique_ptr<DevServer> s(new DevServer());
  s->http_ = std::make_unique<testsupport::HttpsTestServer>(ca);
  httplib::Server& srv = s->http_->server();
  srv.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  srv.set_keep_alive_timeout(kKeepAliveSeconds);
  srv.set_keep_alive_max_count(kRequestsPerConnection);
  DevServer* self = s.get();
  auto handler = [self](const httplib::Request& req, httplib::Response& res) {
    self->dispatch(req, res);
  };
  srv.Get(".*", handler);
  srv.Post(".*", handler);
  srv.Put(".*", handler);
  srv.Delete(".*", handler);
  if (!s->http_->Start()) return base::Error::New("devnet: the HTTPS server did not start");
  s->port_ = s->http_->port();
  return s;
}

DevServer::~DevServer() { Shutdown(); }

std::string DevServer::BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }

void DevServer::Handle(std::string method, std::string path, Handler handler) {
  auto h = std::make_shared<const Handler>(std::move(handler));
  std::lock_guard lock(mu_);
  routes_[{std::move(method), std::move(path)}] = std::move(h);
}

std::int64_t DevServer::Requests(std::string_view path) const {
  std::lock_guard lock(mu_);
  auto it = counts_.find(path);
  return it == counts_.end() ? 0 : it->second;
}

void DevServer::dispatch(const httplib::Request& req, httplib::Response& res) {
  std::shared_ptr<const Handler> handler;
  {
    std::lock_guard lock(mu_);
    ++counts_[req.path];
    // httplib serves HEAD through the GET handlers.
    const std::string method = req.method == "HEAD" ? "GET" : req.method;
    auto it = routes_.find({method, req.path});
    if (it != routes_.end()) handler = it->second;
  }
  if (handler == nullptr) {
    WriteErrorBody(res, 404, dpwire::kCodeNotFound, "no such resource");
    return;
  }
  (*handler)(req, res);
}

bool DevServer::Hold() {
  std::unique_lock lock(mu_);
  const std::uint64_t epoch = release_epoch_;
  ++held_;
  cv_.notify_all();
  cv_.wait(lock, [&] { return stopping_ || release_epoch_ != epoch; });
  --held_;
  return !stopping_;
}

void DevServer::ReleaseHeld() {
  {
    std::lock_guard lock(mu_);
    ++release_epoch_;
  }
  cv_.notify_all();
}

std::size_t DevServer::Held() const {
  std::lock_guard lock(mu_);
  return held_;
}

bool DevServer::WaitHeld(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [&] { return held_ >= n; });
}

void DevServer::Shutdown() {
  std::lock_guard serial(shutdown_mu_);
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  // Destroying the server stops it and joins its threads; the holds above are already let go.
  http_.reset();
}

}  // namespace devnet
