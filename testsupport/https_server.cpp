#include "testsupport/https_server.h"

#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {
namespace {

// cpp-httplib comes as a prebuilt library without ThreadSanitizer instrumentation, and it
// builds function-local statics on first use (the set of request methods a server accepts, the
// status-line pattern of a client, the URL pattern of httplib::Client). Their initialisation is
// thread-safe, but a thread that finds one already built takes the library's uninstrumented
// fast path, so ThreadSanitizer sees no order between the worker that built it and the workers
// that read it, and reports a race on the first concurrent requests of a process. Building them
// here, on threads that are joined before any test server starts, makes that order visible.
void warmUp() {
  httplib::Server srv;
  srv.Get(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok", "text/plain");
  });
  std::thread listener;
  const int port = ListenLocal(srv, listener);
  if (port <= 0) {
    srv.stop();
    if (listener.joinable()) listener.join();
    return;
  }
  {
    httplib::Client client("http://127.0.0.1:" + std::to_string(port));
    client.set_connection_timeout(std::chrono::seconds(5));
    client.set_read_timeout(std::chrono::seconds(5));
    client.Get("/");
  }
  // Joins the worker that served the request, and the listener joins here.
  srv.stop();
  listener.join();
}

}  // namespace

int ListenLocal(httplib::Server& srv, std::thread& thread) {
  auto listening = std::make_shared<int>(-1);
  srv.set_socket_options([listening](socket_t sock) {
    httplib::default_socket_options(sock);
    *listening = sock;
  });
  const int port = srv.bind_to_any_port("127.0.0.1");
  if (port <= 0) return -1;
  // Listening again on a listening socket only changes its backlog. Should it fail, the
  // server still works with the small one.
  if (*listening >= 0) (void)::listen(*listening, SOMAXCONN);
  thread = std::thread([&srv] { srv.listen_after_bind(); });
  // stop() is a no-op until the accept loop has begun, so a server stopped right away would
  // keep its thread in accept(): wait for the loop (this httplib has no ready signal).
  for (int i = 0; i < 5000 && !srv.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return srv.is_running() ? port : -1;
}

void WarmUpHttplib() {
  static std::once_flag once;
  std::call_once(once, warmUp);
}

HttpsTestServer::HttpsTestServer(const TestCa& ca)
    : server_(ca.cert_file().c_str(), ca.key_file().c_str()) {
  // A client that gives up leaves the server writing to a closed socket; the daemon ignores
  // SIGPIPE for the same reason.
  ::signal(SIGPIPE, SIG_IGN);
}

HttpsTestServer::~HttpsTestServer() {
  Release();
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

bool HttpsTestServer::Start() {
  if (!server_.is_valid()) return false;
  WarmUpHttplib();
  // Small answers go out at once: without it every exchange waits on delayed ACKs.
  server_.set_tcp_nodelay(true);
  port_ = ListenLocal(server_, thread_);
  return port_ > 0;
}

std::string HttpsTestServer::Url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void HttpsTestServer::Hold() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return released_; });
}

void HttpsTestServer::Release() {
  {
    std::lock_guard g(mu_);
    released_ = true;
  }
  cv_.notify_all();
}

}  // namespace testsupport
