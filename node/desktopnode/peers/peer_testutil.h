// Relay nodes for the peer check tests, answered in-process by a fake HTTP client: each relay
// has its own key, directory entry and signed descriptor, and a script of faults that the
// test may change between passes. Test code only; the client is thread-safe, scripts are
// read under a lock.
#ifndef NODE_DESKTOPNODE_PEERS_PEER_TESTUTIL_H_
#define NODE_DESKTOPNODE_PEERS_PEER_TESTUTIL_H_

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "node/base/clock.h"
#include "node/base/context.h"
#include "node/base/error.h"
#include "node/base/log.h"
#include "node/dpwire/accounting.h"
#include "node/dpwire/canon.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/node_records.h"
#include "node/dpwire/records_testutil.h"
#include "node/dpwire/relay_answers.h"
#include "node/dpwire/sign.h"
#include "node/httpclient/client.h"

namespace desktopnode {

inline constexpr char kPeerEnv[] = "staging";
inline constexpr char kPeerProfile[] = "relay-store.v1";
inline constexpr char kPeerClass[] = "provider";

// Route names of a script's per-route faults.
inline constexpr char kRouteDescriptor[] = "/v2/descriptor";
inline constexpr char kRouteReady[] = "/v2/readyz";
inline constexpr char kRouteAccounting[] = "/v2/accounting?view=node";
inline constexpr char kRouteHello[] = "/v2/hello";

// How one fake relay answers; the default is a correct relay.
struct PeerScript {
  std::function<void(dpwire::Descriptor&)> descriptor;  // edits before signing
  std::function<void(dpwire::Accounting&)> accounting;  // edits before signing
  std::function<void(dpwire::Hello&)> hello;            // edits before signing
  std::shared_ptr<const dpwire::Signer> signer;         // another key for every record
  std::map<std::string, int> status;                    // route -> status with an error body
  std::map<std::string, std::string> error_body;        // route -> that body, when not the default
  std::map<std::string, std::string> raw;               // route -> 200 body as it is
  std::set<std::string> no_answer;                      // routes that get no answer
  std::int64_t accounting_age = 0;  // issued this long before now (negative: ahead)
  std::int64_t skew = 0;            // added to the hello's server_time
  std::string ready = "ready";      // the readiness status (503 unless "ready")
  bool serve_any_profile = false;   // answers the refusal probe with a hello
  bool block = false;               // every request waits until its context ends
};

class FakePeers final : public httpclient::Client {
 public:
  explicit FakePeers(const base::Clock& clock) : clock_(clock) {}

  // A new relay (key from seed) with profiles; its entry pins its descriptor's digest.
  dpwire::DirNode Add(std::uint8_t seed, std::vector<std::string> profiles = {kPeerProfile},
                      std::int64_t admitted_until = 0) {
    Relay r;
    r.key = dpwire::testEd25519Signer(seed);
    r.entry.Node = dpwire::NodeIDOf(r.key->Public());
    r.entry.Provider = dpwire::hexID('a');
    r.entry.Class = kPeerClass;
    r.entry.Endpoint = "https://relay-" + std::to_string(seed) + ".test";
    r.entry.Profiles = std::move(profiles);
    r.entry.Region = "-";
    r.entry.Residual = "NO_BACKUP";
    r.entry.Conformance = "relay-conformance.v2@" + dpwire::hexID('c');
    r.entry.AdmittedUntil =
        admitted_until > 0 ? admitted_until : clock_.Now().UnixSeconds() + 86400;
    r.entry.PlacementSalt = dpwire::hex16('5');
    r.entry.DescriptorDigest = descriptorOf(r.entry).DescriptorDigest().value();
    std::lock_guard g(mu_);
    relays_[host(r.entry.Endpoint)] = r;
    return r.entry;
  }

  void Script(const dpwire::DirNode& node, PeerScript s) {
    std::lock_guard g(mu_);
    relays_.at(host(node.Endpoint)).script = std::move(s);
  }
  void ScriptAll(const PeerScript& s) {
    std::lock_guard g(mu_);
    for (auto& [h, r] : relays_) r.script = s;
  }

  // Called at the start of every request (any thread), e.g. to move a fake clock or to
  // cancel the pass.
  void OnRequest(std::function<void(const httpclient::Request&)> hook) {
    std::lock_guard g(mu_);
    hook_ = std::move(hook);
  }

  // Requests that reached node (any route).
  std::int64_t Requests(const dpwire::DirNode& node) const {
    std::lock_guard g(mu_);
    return relays_.at(host(node.Endpoint)).requests;
  }
  // The last refusal-probe or hello request body seen.
  std::string LastHelloBody() const {
    std::lock_guard g(mu_);
    return last_hello_;
  }
  int MaxInFlight() const { return max_in_flight_.load(); }

  base::Result<httpclient::Response> Do(const base::Context& ctx,
                                        const httpclient::Request& req) override {
    const int now_in = ++in_flight_;
    int seen = max_in_flight_.load();
    while (now_in > seen && !max_in_flight_.compare_exchange_weak(seen, now_in)) {
    }
    base::Result<httpclient::Response> out = answer(ctx, req);
    --in_flight_;
    return out;
  }

  static dpwire::Descriptor descriptorOf(const dpwire::DirNode& e) {
    dpwire::Descriptor d;
    d.Node = e.Node;
    d.Provider = e.Provider;
    d.Env = kPeerEnv;
    d.Endpoint = e.Endpoint;
    d.Profiles = e.Profiles;
    d.Region = "-";
    d.Residual = e.Residual;
    d.Software = "relay-1.0";
    d.IssuedAt = 1'700'000'000;
    return d;
  }

 private:
  struct Relay {
    std::shared_ptr<const dpwire::Signer> key;
    dpwire::DirNode entry;
    PeerScript script;
    std::int64_t requests = 0;
  };

  static std::string host(const std::string& url) {
    const std::size_t start = url.find("://") + 3;
    return url.substr(0, url.find('/', start));
  }

  // A record that fails its own checks cannot be signed; it goes out with a well-formed
  // signature that verifies nothing.
  static std::string signOrBlank(const dpwire::Signable& record, const dpwire::Signer& signer) {
    base::Result<std::string> sig = dpwire::SignObject(record, signer);
    return sig.ok() ? *sig : "0x" + std::string(128, '0');
  }

  static base::Error noAnswer(const httpclient::Request& req, const base::Error& why) {
    return base::Error::WithCause("Get \"" + req.url + "\": " + why.text(), why);
  }

  base::Result<httpclient::Response> answer(const base::Context& ctx,
                                            const httpclient::Request& req) {
    Relay r;
    std::function<void(const httpclient::Request&)> hook;
    {
      std::lock_guard g(mu_);
      auto it = relays_.find(host(req.url));
      if (it == relays_.end()) return noAnswer(req, httpclient::ErrNoAnswer());
      ++it->second.requests;
      r = it->second;
      hook = hook_;
      if (req.method == httpclient::Method::kPost) last_hello_ = req.body;
    }
    if (hook) hook(req);
    const std::string route = req.url.substr(host(req.url).size());
    const PeerScript& s = r.script;
    if (s.block) ctx.Wait();
    if (ctx.Done()) return noAnswer(req, ctx.Err());
    if (s.no_answer.contains(route)) return noAnswer(req, httpclient::ErrNoAnswer());
    if (auto it = s.status.find(route); it != s.status.end()) {
      auto body = s.error_body.find(route);
      return httpclient::Response{it->second, body != s.error_body.end()
                                                  ? body->second
                                                  : R"({"code":"DP_INTERNAL","error":"scripted"})"};
    }
    if (auto it = s.raw.find(route); it != s.raw.end()) {
      return httpclient::Response{200, it->second};
    }
    const dpwire::Signer& signer = s.signer ? *s.signer : *r.key;
    const std::int64_t now = clock_.Now().UnixSeconds();
    if (route == kRouteDescriptor) {
      dpwire::DescriptorAnswer a;
      static_cast<dpwire::Descriptor&>(a.Descriptor) = descriptorOf(r.entry);
      if (s.descriptor) s.descriptor(a.Descriptor);
      a.Descriptor.Sig = signOrBlank(a.Descriptor, signer);
      return httpclient::Response{200, dpwire::EncodeJSON(a)};
    }
    if (route == kRouteReady) {
      nlohmann::json body = {{"status", s.ready}};
      return httpclient::Response{s.ready == "ready" ? 200 : 503, body.dump()};
    }
    if (route == kRouteAccounting) {
      dpwire::AccountingAnswer a;
      const std::int64_t issued = now - s.accounting_age;
      a.Accounting.Node = r.entry.Node;
      a.Accounting.Env = kPeerEnv;
      a.Accounting.Hour = issued - issued % 3600;
      a.Accounting.Since = a.Accounting.Hour;
      a.Accounting.IssuedAt = issued;
      a.Accounting.Rows = {"velmo:" + r.entry.Profiles.front() + ":-:current:deliveries:1"};
      if (s.accounting) s.accounting(a.Accounting);
      a.Accounting.Sig = signOrBlank(a.Accounting, signer);
      return httpclient::Response{200, dpwire::EncodeJSON(a)};
    }
    if (route == kRouteHello) {
      nlohmann::json in = nlohmann::json::parse(req.body, nullptr, false);
      std::string profile = in.is_object() ? in["profiles"][0].get<std::string>() : "";
      const auto& served = r.entry.Profiles;
      std::vector<std::string> offered = served;
      if (std::find(served.begin(), served.end(), profile) == served.end()) {
        if (!s.serve_any_profile) {
          return httpclient::Response{
              400, R"({"code":"DP_PROFILE_NOT_SERVED","error":"no requested profile"})"};
        }
        offered.push_back(profile);
        std::sort(offered.begin(), offered.end());
      }
      dpwire::HelloAnswer a;
      a.Hello.Node = r.entry.Node;
      a.Hello.Env = kPeerEnv;
      a.Hello.Endpoint = r.entry.Endpoint;
      a.Hello.Selected = profile;
      a.Hello.Offered = offered;
      a.Hello.ClientNonce = in.value("client_nonce", "");
      a.Hello.ServerTime = now + s.skew;
      a.Hello.DescriptorDigest = r.entry.DescriptorDigest;
      if (s.hello) s.hello(a.Hello);
      a.Hello.Sig = signOrBlank(a.Hello, signer);
      return httpclient::Response{200, dpwire::EncodeJSON(a)};
    }
    return httpclient::Response{404, R"({"code":"DP_NOT_FOUND","error":"no route"})"};
  }

  const base::Clock& clock_;
  mutable std::mutex mu_;
  std::map<std::string, Relay> relays_;  // by scheme://host
  std::function<void(const httpclient::Request&)> hook_;
  std::string last_hello_;
  std::atomic<int> in_flight_{0};
  std::atomic<int> max_in_flight_{0};
};

// Keeps every log line, for tests of the daemon's log.
class LinesSink final : public base::LogSink {
 public:
  void Write(std::string_view line) override {
    std::lock_guard g(mu_);
    lines_.emplace_back(line);
  }
  std::vector<std::string> lines() const {
    std::lock_guard g(mu_);
    return lines_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace desktopnode

#endif  // NODE_DESKTOPNODE_PEERS_PEER_TESTUTIL_H_
