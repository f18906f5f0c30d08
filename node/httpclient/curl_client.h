// The daemon's one HTTP(S) client, on libcurl: the system's trusted roots (plus the file
// named by SSL_CERT_FILE, for test networks), redirects never followed, a time-out per
// request capped by the context's deadline, bodies bounded while they are read, and
// cancellation that ends a transfer at once. Thread-safe: each Do uses its own handles.
//
// The program calls GlobalInit once at start, before it starts threads (the daemon's main
// does); the program must ignore SIGPIPE, as the daemon does, since TLS writes to a closed
// connection raise it.
#ifndef NODE_HTTPCLIENT_CURL_CLIENT_H_
#define NODE_HTTPCLIENT_CURL_CLIENT_H_

#include <chrono>
#include <string>

#include "node/httpclient/client.h"

namespace httpclient {

// curl_global_init, once per process; later calls return the first call's result.
base::Error GlobalInit();

struct CurlOptions {
  std::string user_agent = "velmo-desktop-node";
  // The whole exchange, from connecting to the body's last byte.
  base::Duration timeout = std::chrono::seconds(20);
  // PEM certificates trusted besides the system's roots. Empty: SSL_CERT_FILE when
  // ca_file_from_env is set and the variable is not empty, else the system's roots alone.
  std::string ca_file;
  bool ca_file_from_env = true;
};

class CurlClient final : public Client {
 public:
  // Calls GlobalInit in case the program did not.
  explicit CurlClient(CurlOptions options = {});

  base::Result<Response> Do(const base::Context& ctx, const Request& req) override;

  // The CA file that requests use ("" for the system's roots alone).
  const std::string& ca_file() const { return ca_file_; }

 private:
  const CurlOptions options_;
  std::string ca_file_;
};

}  // namespace httpclient

#endif  // NODE_HTTPCLIENT_CURL_CLIENT_H_
