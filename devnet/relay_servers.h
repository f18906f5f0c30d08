// Relay nodes of the devnet as peer checks and probes see them: any number of relays, each
// with its own Ed25519 key, signed descriptor (whose digest its directory entry pins) and
// directory entry, answering the hello, descriptor, readiness and accounting routes under
// distinct endpoint paths ("<base>/relay/<i>") of one HTTPS server, or of one shared plain
// HTTP server for the relays listed as plain, with faults scripted per relay while they
// serve. Every method is thread-safe; requests are answered on the servers' threads.
#ifndef DEVNET_RELAY_SERVERS_H_
#define DEVNET_RELAY_SERVERS_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "devnet/dev_server.h"
#include "devnet/fake_relays.h"
#include "node/base/clock.h"
#include "node/base/error.h"
#include "node/dpwire/directory.h"
#include "node/dpwire/error_body.h"
#include "node/dpwire/node_records.h"
#include "node/dpwire/relay_answers.h"
#include "node/dpwire/sign.h"
#include "testsupport/test_ca.h"

namespace devnet {

// Size of an oversized hello answer: above the 64 KiB a prober reads.
inline constexpr std::size_t kOversizedHelloBytes = 64 * 1024 + 4096;
// Size of an oversized descriptor, readiness or accounting answer: above the 4 MiB a node
// reads.
inline constexpr std::size_t kOversizedDocumentBytes = 4 * 1024 * 1024 + 4096;
// The software label of the relays' descriptors.
inline constexpr std::string_view kRelaySoftware = "velmo-devnet-relay";
// The profile a relay selects under RelayBehavior::other_profile (it offers it as well, so
// the hello stays well-formed and only the selection is wrong), and the one its descriptor
// adds under RelayBehavior::extra_profile.
inline constexpr std::string_view kOtherProfile = "other-probe.v1";
// The error code of a hello that asks only for profiles the relay does not serve.
inline constexpr std::string_view kProfileNotServedCode = dpwire::kCodeProfileNotServed;

// How one relay answers. The default is a correct relay: signed hellos, its signed
// descriptor, "ready" and a fresh signed accounting summary. The knobs combine (a delayed
// answer with a skewed clock, say); hang and delay come first, then status.
struct RelayBehavior {
  // Every request held until ReleaseHeld (then answered as the other knobs say) or shutdown
  // (503). A held or delayed request keeps one of the server's 32 workers busy; more wait
  // for a worker.
  bool hang = false;
  // Every request answered this long after arrival, as measured by the relays' clock (a
  // fake clock must be advanced); shutdown answers 503 at once.
  base::Duration delay{};
  // Hellos, descriptor and accounting summary signed with a key that is not the relay's
  // (one shared stranger key).
  bool foreign_key = false;
  // Echoes a nonce that differs from the request's in its last digit.
  bool wrong_nonce = false;
  // Selects kOtherProfile instead of the requested one.
  bool other_profile = false;
  // Hellos, descriptor and accounting summary name another environment than the relays'.
  bool other_env = false;
  // Added to the server_time of the hello, in seconds.
  std::int64_t skew_seconds = 0;
  // Another status than 200 answers every route with a control-plane error body.
  int status = 200;
  // 200 with a correct answer padded with blanks (before the closing brace) to
  // kOversizedHelloBytes (hello) or kOversizedDocumentBytes (the documents): a reader that
  // ignores the size cap would accept it.
  bool oversized = false;
  // The descriptor lists kOtherProfile besides the directory's profiles.
  bool extra_profile = false;
  // The descriptor names another endpoint than the directory's.
  bool other_endpoint = false;
  // The readiness route answers 503 with the status "not_ready".
  bool not_ready = false;
  // The accounting summary is issued this many seconds before the relays' now (negative:
  // ahead of it).
  std::int64_t accounting_age = 0;
  // A hello that asks only for profiles the relay does not serve is answered with a signed
  // hello selecting the first of them instead of the refusal.
  bool serve_any_profile = false;

  friend bool operator==(const RelayBehavior&, const RelayBehavior&) = default;
};

struct RelayServersOptions {
  int count = 4;
  // The environment every relay names in its hellos.
  std::string env = "development";
  // Unix seconds of the directory entries' admitted_until; 0: one day after the clock's now.
  std::int64_t admitted_until = 0;
  // server_time of the hellos, the descriptors' and summaries' issued_at and the time of
  // delayed answers; RealClock when null. Must outlive the servers.
  const base::Clock* clock = nullptr;
  // Relays (by index) whose endpoint is a port on 127.0.0.1 that refuses connections: bound
  // but never listening, and kept bound so no other server takes it.
  std::set<int> refusing;
  // Relays (by index) whose endpoint is http://: served by one plain HTTP server on
  // 127.0.0.1 shared by all of them.
  std::set<int> plain;
};

class RelayServers {
 public:
  // Makes the relays (fresh keys, and descriptors issued now) and serves them. ca must
  // outlive the servers; the control plane's CA (ControlPlane::ca) lets one SSL_CERT_FILE
  // serve both.
  static base::Result<std::unique_ptr<RelayServers>> Start(const testsupport::TestCa& ca,
                                                           RelayServersOptions options = {});
  // Shutdown.
  ~RelayServers();
  RelayServers(const RelayServers&) = delete;
  RelayServers& operator=(const RelayServers&) = delete;

  int size() const { return static_cast<int>(relays_.size()); }
  // The i-th relay (0 <= i < size()): its key and directory entry, whose descriptor_digest
  // is the digest of the descriptor it serves without faults.
  const FakeRelay& relay(int i) const { return relays_.at(static_cast<std::size_t>(i)); }
  const std::vector<FakeRelay>& relays() const { return relays_; }
  // The directory entries in relay order, for ControlPlane::SetNodes.
  std::vector<dpwire::DirNode> Entries() const { return devnet::Entries(relays_); }
  // relay(i).entry.Endpoint.
  const std::string& Endpoint(int i) const { return relay(i).entry.Endpoint; }
  // The descriptor relay i serves without faults (unsigned).
  const dpwire::Descriptor& Descriptor(int i) const {
    return descriptors_.at(static_cast<std::size_t>(i));
  }
  // "https://127.0.0.1:<port>" of the HTTPS server.
  std::string BaseUrl() const { return server_->BaseUrl(); }
  // "http://127.0.0.1:<port>" of the plain server; empty when no relay is plain.
  std::string PlainBaseUrl() const;
  const std::string& env() const { return env_; }

  // Scripted answers; each call takes effect for the next request answered. An index
  // outside 0..size()-1 is ignored. A refusing relay never sees a request.
  void SetBehavior(int i, RelayBehavior behavior);
  void SetAllBehaviors(RelayBehavior behavior);
  void ClearBehaviors() { SetAllBehaviors(RelayBehavior{}); }
  RelayBehavior Behavior(int i) const;

  // Requests that arrived for relay i on sub_path (one of dpwire's relay route paths; held and
  // refused ones included), and the hello requests of one relay and of all.
  std::int64_t Requests(int i, std::string_view sub_path) const;
  std::int64_t HelloRequests(int i) const { return Requests(i, dpwire::kHelloPath); }
  std::int64_t TotalHelloRequests() const;

  // Hung requests (on either server): see DevServer.
  void ReleaseHeld() { server_->ReleaseHeld(); }
  std::size_t Held() const { return server_->Held(); }
  bool WaitHeld(std::size_t n, std::chrono::milliseconds limit) const {
    return server_->WaitHeld(n, limit);
  }
  // Delayed requests now waiting on the clock, and a wait until at least n are (real time,
  // at most limit): a test advances a fake clock only once the answer waits on it.
  std::size_t Delayed() const;
  bool WaitDelayed(std::size_t n, std::chrono::milliseconds limit) const;

  // Answers held and delayed requests with 503 and stops the servers. Idempotent; not from
  // a handler.
  void Shutdown();

 private:
  struct PlainServer;
  enum class Route { kHello, kDescriptor, kReady, kAccounting };

  // Where a relay's routes live on a server: "/relay/<i>" + sub_path.
  static std::string routePath(int i, std::string_view sub_path);
  static std::string_view subPath(Route route);

  RelayServers();
  // Builds and signs relay i's descriptor and pins its digest in the entry.
  base::Error makeDescriptor(int i, std::int64_t now);
  base::Error startPlain();
  // The plain server's dispatch: "/relay/<i>/<route>" of a plain relay, else 404.
  void servePlain(const httplib::Request& req, httplib::Response& res);
  // Every route: the count, hang, delay and status faults, then the route's answer.
  void serve(int i, Route route, const httplib::Request& req, httplib::Response& res);
  void serveHello(int i, const RelayBehavior& b, const httplib::Request& req,
                  httplib::Response& res);
  void serveDescriptor(int i, const RelayBehavior& b, httplib::Response& res);
  void serveReady(const RelayBehavior& b, httplib::Response& res);
  void serveAccounting(int i, const RelayBehavior& b, const httplib::Request& req,
                       httplib::Response& res);
  const dpwire::Signer& signer(int i, const RelayBehavior& b) const;
  // Waits out behavior.delay; false when the servers are shutting down.
  bool waitDelay(base::Duration delay);

  const base::Clock* clock_ = nullptr;
  std::string env_;
  std::vector<FakeRelay> relays_;
  std::vector<dpwire::Descriptor> descriptors_;
  std::set<int> plain_relays_;
  std::shared_ptr<const dpwire::Signer> stranger_;
  int refusing_fd_ = -1;  // the bound, never listening socket of refusing relays

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;  // delayed_ changed or stopping_ set
  // stopping_ set: what the delayed requests wait on, so that one request's start or end
  // does not wake every other one.
  std::condition_variable stop_cv_;
  std::vector<RelayBehavior> behaviors_;
  std::map<std::pair<int, Route>, std::int64_t> requests_;
  std::size_t delayed_ = 0;
  bool stopping_ = false;

  std::mutex shutdown_mu_;  // serialises Shutdown; never taken with mu_ held

  // Last, so they stop (and their handlers end) before the state above goes away; the
  // plain server's handlers hold through server_, so it goes first.
  std::unique_ptr<DevServer> server_;
  std::unique_ptr<PlainServer> plain_;
};

}  // namespace devnet

#endif  // DEVNET_RELAY_SERVERS_H_
