// The daemon's one HTTP(S) client, on libcurl: the system's trusted roots (plus the file
// named by SSL_CERT_FILE, for test networks), redirects never followed, a time-out per
// request capped by the context's deadline, bodies bounded while they are read, and
// cancellation that ends a transfer at once. Thread-safe: each Do takes a transfer slot of
// its own (a kept pair of handles, made when none is free), one with a connection to the
// request's host where one is idle; a client keeps as many idle slots as it has run requests
// at once (at least 4, at most 16).
//
// Costs paid once, not per request: the trusted certificates are read into one store that
// every connection's TLS context shares, also across clients that trust the same files
// (read again when the CA file's identity, size or time stamps change, checked once per
// request), and finished transfers leave their connection open in their slot for the next
// request to the same host. The store keeps the CA file's certificates encoded and parses
// each one the first time a chain needs it, so a system bundle of 140 roots costs its
// encoded size rather than a parsed copy of every root.
//
// The program calls GlobalInit once at start, before it starts threads (the daemon's main
// does); the program must ignore SIGPIPE, as the daemon does, since TLS writes to a closed
// connection raise it.
#ifndef NODE_HTTPCLIENT_CURL_CLIENT_H_
#define NODE_HTTPCLIENT_CURL_CLIENT_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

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
  // A client after a process-wide set-up that ended with init_error: when it is an error,
  // every request fails with it (wrapped with the request's method and URL) and nothing is
  // sent.
  CurlClient(CurlOptions options, base::Error init_error);
  ~CurlClient() override;
  CurlClient(const CurlClient&) = delete;
  CurlClient& operator=(const CurlClient&) = delete;

  base::Result<Response> Do(const base::Context& ctx, const Request& req) override;

  // The CA file that requests use ("" for the system's roots alone).
  const std::string& ca_file() const { return ca_file_; }

  class TrustStore;
  struct Slot;

 private:
  // A slot for a request to origin, preferring one with a connection there; counts the
  // request as running until giveBack. Null when no handles could be made.
  std::unique_ptr<Slot> takeSlot(std::uint64_t trust_generation, std::string_view origin);
  // Ends the request; kept: its connection to origin stayed open.
  void giveBack(std::unique_ptr<Slot> slot, std::string_view origin, bool kept);

  const CurlOptions options_;
  const base::Error init_error_;
  std::string ca_file_;
  std::shared_ptr<TrustStore> trust_;  // shared with clients that trust the same files
  std::mutex mu_;
  std::vector<std::unique_ptr<Slot>> idle_;  // most recently used last
  std::size_t busy_ = 0;                     // requests running
  std::size_t peak_busy_ = 0;                // the most that have run at once
};

}  // namespace httpclient

#endif  // NODE_HTTPCLIENT_CURL_CLIENT_H_
