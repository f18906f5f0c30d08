// An HTTPS server for client tests, on 127.0.0.1 and an ephemeral port, serving the test
// CA's server certificate (cpp-httplib). Register handlers, then Start; the server runs
// its own threads until it is destroyed. Handlers run on the server's threads.
#ifndef TESTSUPPORT_HTTPS_SERVER_H_
#define TESTSUPPORT_HTTPS_SERVER_H_

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "testsupport/test_ca.h"

namespace testsupport {

// Serves one request on a throwaway local server, once per process, so that cpp-httplib has
// built the state it builds lazily on first use before servers and clients run on several
// threads. HttpsTestServer::Start calls it; a test that runs a bare httplib::Server should call
// it before starting that server. Any thread.
void WarmUpHttplib();

// Binds srv to a free port on 127.0.0.1 and runs its accept loop on thread until srv.stop().
// This httplib listens with a backlog of 5, so a burst of new connections (16 probing workers
// starting at once) would have some dropped and retried a second later; the backlog is raised
// to the system's limit. Returns the port once the loop runs, or -1 (thread not started, or
// started and still to be joined after srv.stop()).
int ListenLocal(httplib::Server& srv, std::thread& thread);

class HttpsTestServer {
 public:
  explicit HttpsTestServer(const TestCa& ca);
  // Releases held handlers, stops the server and joins its thread.
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  // Register handlers here before Start.
  httplib::Server& server() { return server_; }
  // Binds 127.0.0.1 on a free port and starts serving; false when that failed.
  bool Start();

  int port() const { return port_; }
  // "https://127.0.0.1:<port>" + path.
  std::string Url(std::string_view path) const;

  // For handlers that must not answer (a hanging server): blocks the calling handler until
  // Release or the server's destruction.
  void Hold();
  void Release();

 private:
  httplib::SSLServer server_;
  int port_ = -1;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
};

}  // namespace testsupport

#endif  // TESTSUPPORT_HTTPS_SERVER_H_
