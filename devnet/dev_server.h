// One HTTPS server of the devnet on 127.0.0.1 and an ephemeral port, with a certificate of
// the devnet's test CA: a route table that may change while it serves, a request count per
// path, and a hold for handlers that must not answer until told. Every method is thread-safe;
// handlers run on the server's threads and must not call Shutdown.
#ifndef DEVNET_DEV_SERVER_H_
#define DEVNET_DEV_SERVER_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "node/base/error.h"
#include "testsupport/https_server.h"
#include "testsupport/test_ca.h"

namespace devnet {

class DevServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Binds and starts serving. ca must outlive the server.
  static base::Result<std::unique_ptr<DevServer>> Start(const testsupport::TestCa& ca);
  // Shutdown.
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  int port() const { return port_; }
  // "https://127.0.0.1:<port>", no trailing slash: the form the presets pin.
  std::string BaseUrl() const;

  // Routes method ("GET", "POST", …) on the exact path (no query) to handler, replacing an
  // earlier route. A path without a route answers 404 with a control-plane error body.
  void Handle(std::string method, std::string path, Handler handler);

  // Requests that arrived for path (any method, any query), routed or not.
  std::int64_t Requests(std::string_view path) const;

  // For handlers: blocks until ReleaseHeld or Shutdown. True when released, false when the
  // server is shutting down (the handler should then answer at once).
  bool Hold();
  // Lets every request held now go on; later holds wait again.
  void ReleaseHeld();
  // Requests now held.
  std::size_t Held() const;
  // Waits until at least n requests are held or limit passes; true when they are. For tests
  // that must know a request has reached the server.
  bool WaitHeld(std::size_t n, std::chrono::milliseconds limit) const;

  // Releases every hold, stops accepting, waits for the handlers to return and joins the
  // server's threads. Idempotent. Must not be called from a handler.
  void Shutdown();

 private:
  DevServer() = default;
  void dispatch(const httplib::Request& req, httplib::Response& res);

  std::unique_ptr<testsupport::HttpsTestServer> http_;
  int port_ = 0;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::map<std::pair<std::string, std::string>, std::shared_ptr<const Handler>> routes_;
  std::map<std::string, std::int64_t, std::less<>> counts_;
  std::uint64_t release_epoch_ = 0;
  std::size_t held_ = 0;
  bool stopping_ = false;

  std::mutex shutdown_mu_;  // serialises Shutdown; never taken with mu_ held
};

// Writes a control-plane error body ({"code":…,"error":…}) with status.
void WriteErrorBody(httplib::Response& res, int status, std::string_view code,
                    std::string_view error);

}  // namespace devnet

#endif  // DEVNET_DEV_SERVER_H_
