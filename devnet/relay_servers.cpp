/*
 * Serves fake relays for tests. Each relay i answers hello, descriptor, ready and accounting
 * requests under /relay/i, either as routes on the shared HTTPS DevServer or through one plain
 * HTTP server that routes by parsing the path; relays listed as refusing get an endpoint on a port
 * that is bound but never listening. Start builds the relays, their descriptors and the routes,
 * and serve counts each request, copies the relay's RelayBehavior and lets it hold, delay, fail or
 * alter the signed answer. Behaviors, request counts, the delayed count and stopping_ are shared
 * by server threads under mu_, and Shutdown wakes every waiter before stopping the servers.
 */
#include "devnet/relay_servers.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <thread>
#include <utility>

#include "devnet/signing_keys.h"
#include "node/dpwire/accounting.h"
#include "node/dpwire/error_body.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/patterns.h"
#include "node/dpwire/relay_answers.h"
#include "testsupport/https_server.h"

namespace devnet {
namespace {

constexpr std::int64_t kDefaultAdmission = 24 * 60 * 60;
constexpr std::int64_t kHour = 3600;
// Workers of the plain server, as many as the HTTPS server has: held requests keep theirs.
constexpr std::size_t kPlainWorkers = 32;
constexpr time_t kPlainKeepAliveSeconds = 1;
constexpr std::size_t kPlainRequestsPerConnection = 100000;  // as the HTTPS server's

using dpwire::AccountingAnswer;
using dpwire::DescriptorAnswer;
using dpwire::HelloAnswer;
using dpwire::HelloRequest;
using dpwire::ReadyAnswer;

// A TCP socket bound to 127.0.0.1 on a free port and never listening: connections to the
// port are refused, and while it stays bound no server can take the port.
base::Result<std::pair<int, int>> bindRefusingPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::Error::New("devnet: no socket for the refusing relays");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  // The address keeps port zero, so bind lets the kernel pick a free port and getsockname reads
  // back which one it chose.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return base::Error::New("devnet: cannot bind a port for the refusing relays");
  }
  // The fd stays open in refusing_fd_ until Shutdown closes it, and that is what keeps the port
  // taken.
  return std::pair<int, int>{fd, ntohs(addr.sin_port)};
}

// The nonce with its last hex digit changed: well-formed, and never the one sent.
std::string otherNonce(std::string nonce) {
  // Example: "ab0" becomes "ab1" and "ab7" becomes "ab0"; an empty nonce stays empty.
  if (!nonce.empty()) nonce.back() = nonce.back() == '0' ? '1' : '0';
  return nonce;
}

std::string otherEnv(std::string_view env) {
  // Any env other than "development" maps to "development", so the result always differs from env.
  return env == "development" ? "staging" : "development";
}

// profiles with p added, kept a sorted set.
std::vector<std::string> withProfile(std::vector<std::string> profiles, std::string_view p) {
  profiles.emplace_back(p);
  // Example: {"b","a"} with "a" becomes {"a","a","b"} after sort and {"a","b"} after unique, so
  // the input need not be sorted.
  std::sort(profiles.begin(), profiles.end());
  profiles.erase(std::unique(profiles.begin(), profiles.end()), profiles.end());
  return profiles;
}

// Blanks inside the object, so that only a reader that takes the whole body sees it end.
void answerJSON(httplib::Response& res, int status, std::string body, std::size_t padded_to) {
  // Blanks go just before the last character: "{}" padded to 5 becomes "{   }". A padded_to at or
  // below the body's size, 0 included, leaves the body as it is.
  if (padded_to > body.size()) body.insert(body.size() - 1, padded_to - body.size(), ' ');
  res.status = status;
  res.set_content(body, "application/json");
}

void shuttingDown(httplib::Response& res) {
  WriteErrorBody(res, 503, dpwire::kCodeUnavailable, "relay is shutting down");
}

}  // namespace

// The one plain HTTP server of the relays whose endpoint is http://.
struct RelayServers::PlainServer {
  httplib::Server server;
  std::thread thread;
  int port = 0;

  ~PlainServer() { Stop(); }
  void Stop() {
    // Stopping the server ends the listen loop that the thread runs, so the join below can return.
    server.stop();
    if (thread.joinable()) thread.join();
  }
};

RelayServers::RelayServers() = default;

std::string RelayServers::routePath(int i, std::string_view sub_path) {
  // With an empty sub_path this is the relay's endpoint base, "/relay/3" for i 3, as Start uses
  // it.
  return "/relay/" + std::to_string(i) + std::string(sub_path);
}

std::string_view RelayServers::subPath(Route route) {
  switch (route) {
    case Route::kHello:
      return dpwire::kHelloPath;
    case Route::kDescriptor:
      return dpwire::kDescriptorPath;
    case Route::kReady:
      return dpwire::kReadyPath;
    case Route::kAccounting:
      return dpwire::kAccountingPath;
  }
  // Reached only for a Route value outside the four cases.
  return {};
}

base::Result<std::unique_ptr<RelayServers>> RelayServers::Start(const testsupport::TestCa& ca,
                                                                RelayServersOptions options) {
  // Zero relays are allowed; only a negative count is refused.
  if (options.count < 0) return base::Error::New("devnet: a negative relay count");
  std::unique_ptr<RelayServers> s(new RelayServers());
  // A null options.clock falls back to the real clock, and every time read below goes through
  // clock_.
  s->clock_ = options.clock != nullptr ? options.clock : &base::RealClock();
  s->env_ = std::move(options.env);
  s->plain_relays_ = options.plain;
  auto server = DevServer::Start(ca);
  if (!server.ok()) return server.error();
  s->server_ = std::move(*server);
  // The plain server and the refusing port are set up before MakeFakeRelays because each relay's
  // endpoint is built from their origins.
  if (!s->plain_relays_.empty()) {
    if (base::Error err = s->startPlain()) return err;
  }

  std::string refusing_port;
  if (!options.refusing.empty()) {
    auto bound = bindRefusingPort();
    if (!bound.ok()) return bound.error();
    s->refusing_fd_ = bound->first;
    refusing_port = std::to_string(bound->second);
  }
  const std::string base = s->server_->BaseUrl();
  const std::string plain_base = s->PlainBaseUrl();
  const std::int64_t now = s->clock_->Now().UnixSeconds();
  const std::int64_t admitted_until =
      options.admitted_until > 0 ? options.admitted_until : now + kDefaultAdmission;
  auto relays = MakeFakeRelays(
      options.count,
      [&](int i) {
        const bool plain = options.plain.contains(i);
        std::string origin = plain ? plain_base : base;
        // A refusing relay keeps its scheme, http when plain and https otherwise, but points at
        // the port that refuses connections.
        if (options.refusing.contains(i)) {
          origin = std::string(plain ? "http" : "https") + "://127.0.0.1:" + refusing_port;
        }
        return origin + routePath(i, "");
      },
      admitted_until);
  if (!relays.ok()) return relays.error();
  s->relays_ = std::move(*relays);
  auto stranger = NewRandomEd25519Signer();
  if (!stranger.ok()) return stranger.error();
  s->stranger_ = std::move(*stranger);
  s->behaviors_.assign(s->relays_.size(), RelayBehavior{});
  // makeDescriptor appends to descriptors_, so it must run in index order for descriptors_[i] to
  // belong to relay i; it also writes the digest into the relay's entry.
  for (int i = 0; i < s->size(); ++i) {
    if (base::Error err = s->makeDescriptor(i, now)) return err;
  }

  // Handlers capture this raw pointer, because the unique_ptr itself is returned to the caller.
  RelayServers* self = s.get();
  for (int i = 0; i < s->size(); ++i) {
    // Refusing relays get no route, and plain ones are left to servePlain, so only HTTPS relays
    // are registered here: POST for hello and GET for the other three.
    if (options.refusing.contains(i) || options.plain.contains(i)) continue;
    for (Route route : {Route::kHello, Route::kDescriptor, Route::kReady, Route::kAccounting}) {
      s->server_->Handle(route == Route::kHello ? "POST" : "GET", routePath(i, subPath(route)),
                         [self, i, route](const httplib::Request& req, httplib::Response& res) {
                           self->serve(i, route, req, res);
                         });
    }
  }
  return s;
}

base::Error RelayServers::makeDescriptor(int i, std::int64_t now) {
  FakeRelay& relay = relays_[static_cast<std::size_t>(i)];
  dpwire::Descriptor d;
  d.Node = relay.entry.Node;
  d.Provider = relay.entry.Provider;
  d.Env = env_;
  d.Endpoint = relay.entry.Endpoint;
  d.Profiles = relay.entry.Profiles;
  d.Region = relay.entry.Region;
  d.Residual = relay.entry.Residual;
  d.Software = std::string(kRelaySoftware);
  // Kept at least 1, so a clock at or before the epoch still gives a positive time.
  d.IssuedAt = std::max<std::int64_t>(1, now);
  // The digest covers the stored descriptor; serveDescriptor's scripted changes go to a copy and
  // leave this digest unchanged.
  auto digest = d.DescriptorDigest();
  if (!digest.ok()) return digest.error();
  // The directory pins what the relay really serves.
  relay.entry.DescriptorDigest = std::move(*digest);
  descriptors_.push_back(std::move(d));
  return base::Error();
}

base::Error RelayServers::startPlain() {
  testsupport::WarmUpHttplib();
  plain_ = std::make_unique<PlainServer>();
  httplib::Server& srv = plain_->server;
  srv.new_task_queue = [] { return new httplib::ThreadPool(kPlainWorkers); };
  srv.set_keep_alive_timeout(kPlainKeepAliveSeconds);
  srv.set_keep_alive_max_count(kPlainRequestsPerConnection);
  srv.set_tcp_nodelay(true);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    servePlain(req, res);
  };
  // Every GET and POST path reaches servePlain, which routes the request itself and answers 404
  // otherwise.
  srv.Get(".*", handler);
  srv.Post(".*", handler);
  // ListenLocal serves on plain_->thread and returns the port; a port that is not positive counts
  // as failure.
  plain_->port = testsupport::ListenLocal(srv, plain_->thread);
  if (plain_->port <= 0) return base::Error::New("devnet: the plain relay server did not start");
  return base::Error();
}

std::string RelayServers::PlainBaseUrl() const {
  // Empty when no relay is plain; Start then builds no endpoint from it.
  if (!plain_) return std::string();
  return "http://127.0.0.1:" + std::to_string(plain_->port);
}

void RelayServers::servePlain(const httplib::Request& req, httplib::Response& res) {
  constexpr std::string_view kPrefix = "/relay/";
  std::string_view path = req.path;
  int i = -1;
  if (path.starts_with(kPrefix)) {
    path.remove_prefix(kPrefix.size());
    // Example: "/relay/12/x" leaves i 12 and path "/x". With no digits after the prefix,
    // from_chars fails, i is -1 and end stays at the start, so nothing more is removed.
    auto [end, ec] = std::from_chars(path.data(), path.data() + path.size(), i);
    if (ec != std::errc()) i = -1;
    path.remove_prefix(static_cast<std::size_t>(end - path.data()));
  }
  // Only existing plain relays are served here, and only with the route's method; an HTTPS relay's
  // path gets 404.
  if (i >= 0 && i < size() && plain_relays_.contains(i)) {
    for (Route route : {Route::kHello, Route::kDescriptor, Route::kReady, Route::kAccounting}) {
      const std::string_view method = route == Route::kHello ? "POST" : "GET";
      if (path == subPath(route) && req.method == method) {
        serve(i, route, req, res);
        return;
      }
    }
  }
  WriteErrorBody(res, 404, dpwire::kCodeNotFound, "no such resource");
}

RelayServers::~RelayServers() { Shutdown(); }

void RelayServers::SetBehavior(int i, RelayBehavior behavior) {
  std::lock_guard lock(mu_);
  // An index out of range is ignored.
  if (i < 0 || static_cast<std::size_t>(i) >= behaviors_.size()) return;
  behaviors_[static_cast<std::size_t>(i)] = behavior;
}

void RelayServers::SetAllBehaviors(RelayBehavior behavior) {
  std::lock_guard lock(mu_);
  std::fill(behaviors_.begin(), behaviors_.end(), behavior);
}

RelayBehavior RelayServers::Behavior(int i) const {
  std::lock_guard lock(mu_);
  // An index out of range gives the default behavior.
  if (i < 0 || static_cast<std::size_t>(i) >= behaviors_.size()) return RelayBehavior{};
  return behaviors_[static_cast<std::size_t>(i)];
}

std::int64_t RelayServers::Requests(int i, std::string_view sub_path) const {
  std::lock_guard lock(mu_);
  // The sub path is mapped back to its route. An unknown sub path, or a route that was never
  // requested, counts 0.
  for (Route route : {Route::kHello, Route::kDescriptor, Route::kReady, Route::kAccounting}) {
    if (sub_path != subPath(route)) continue;
    auto it = requests_.find({i, route});
    return it == requests_.end() ? 0 : it->second;
  }
  return 0;
}

std::int64_t RelayServers::TotalHelloRequests() const {
  // The sum is read relay by relay and not under one hold of mu_, so it can change while requests
  // run.
  std::int64_t total = 0;
  for (int i = 0; i < size(); ++i) total += HelloRequests(i);
  return total;
}

std::size_t RelayServers::Delayed() const {
  std::lock_guard lock(mu_);
  return delayed_;
}

bool RelayServers::WaitDelayed(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  // False when fewer than n requests are inside waitDelay once limit passes; waitDelay notifies
  // cv_ as each request enters and leaves.
  return cv_.wait_for(lock, limit, [&] { return delayed_ >= n; });
}

bool RelayServers::waitDelay(base::Duration delay) {
  std::unique_lock lock(mu_);
  // The deadline is fixed once, and the saturating add keeps a huge delay from overflowing.
  const base::MonoTime until = base::AddSaturating(clock_->MonoNow(), delay);
  ++delayed_;
  cv_.notify_all();
  while (!stopping_ && clock_->MonoNow() < until) clock_->WaitUntil(lock, stop_cv_, until);
  --delayed_;
  cv_.notify_all();
  // False means shutdown cut the delay short, and serve then answers 503.
  return !stopping_;
}

const dpwire::Signer& RelayServers::signer(int i, const RelayBehavior& b) const {
  // With foreign_key the answer is signed by stranger_, a random key made in Start, not the
  // relay's own key.
  return b.foreign_key ? *stranger_ : *relays_[static_cast<std::size_t>(i)].key;
}

void RelayServers::serve(int i, Route route, const httplib::Request& req, httplib::Response& res) {
  RelayBehavior b;
  {
    std::lock_guard lock(mu_);
    // The count rises before the behavior applies, so held, delayed and failing requests are
    // counted too.
    ++requests_[{i, route}];
    // Copied, so a SetBehavior made during this request does not change it.
    b = behaviors_[static_cast<std::size_t>(i)];
  }
  // Plain relays also hold on the HTTPS server; a false Hold means shutdown, and the relay answers
  // 503.
  if (b.hang && !server_->Hold()) return shuttingDown(res);
  if (b.delay > base::Duration::zero() && !waitDelay(b.delay)) return shuttingDown(res);
  // Any status other than 200 ends the request here with a scripted error, before the route builds
  // an answer.
  if (b.status != 200) {
    WriteErrorBody(res, b.status, dpwire::kCodeInternal, "scripted failure");
    return;
  }
  switch (route) {
    case Route::kHello:
      return serveHello(i, b, req, res);
    case Route::kDescriptor:
      return serveDescriptor(i, b, res);
    case Route::kReady:
      return serveReady(b, res);
    case Route::kAccounting:
      return serveAccounting(i, b, req, res);
  }
}

void RelayServers::serveHello(int i, const RelayBehavior& b, const httplib::Request& req,
                              httplib::Response& res) {
  const FakeRelay& relay = relays_[static_cast<std::size_t>(i)];
  HelloRequest in;
  // A failing DecodeJSON converts to true. A nonce that does not match the hex16 pattern, or an
  // empty profile list, is refused as well.
  if (dpwire::DecodeJSON(req.body, &in) || !dpwire::hex16Pattern.Match(in.ClientNonce) ||
      in.Profiles.empty()) {
    WriteErrorBody(res, 400, dpwire::kCodeBadRequest, "hello request is malformed");
    return;
  }
  // The first requested profile the relay serves, as a relay picks among its offers.
  auto served = std::find_first_of(in.Profiles.begin(), in.Profiles.end(),
                                   relay.entry.Profiles.begin(), relay.entry.Profiles.end());
  std::vector<std::string> offered = relay.entry.Profiles;
  if (served == in.Profiles.end()) {
    // An unserved profile is accepted only with serve_any_profile and a well-formed first request;
    // it is then selected and added to the offers.
    if (!b.serve_any_profile || !dpwire::profilePattern.Match(in.Profiles.front())) {
      WriteErrorBody(res, 400, kProfileNotServedCode, "no requested profile is served");
      return;
    }
    served = in.Profiles.begin();
    offered = withProfile(std::move(offered), *served);
  }

  HelloAnswer out;
  dpwire::Hello& h = out.Hello;
  h.Node = relay.entry.Node;
  h.Env = b.other_env ? otherEnv(env_) : env_;
  h.Endpoint = relay.entry.Endpoint;
  h.Offered = std::move(offered);
  h.Selected = *served;
  // other_profile replaces the choice with kOtherProfile and adds it to the offers as well, so
  // Selected stays among Offered.
  if (b.other_profile) {
    h.Selected = std::string(kOtherProfile);
    h.Offered = withProfile(std::move(h.Offered), kOtherProfile);
  }
  // wrong_nonce echoes a nonce that differs from the client's in its last digit.
  h.ClientNonce = b.wrong_nonce ? otherNonce(in.ClientNonce) : in.ClientNonce;
  // skew_seconds shifts the server time, and the result is kept at least 1.
  h.ServerTime = std::max<std::int64_t>(1, clock_->Now().UnixSeconds() + b.skew_seconds);
  h.DescriptorDigest = relay.entry.DescriptorDigest;
  auto sig = dpwire::SignObject(h, signer(i, b));
  if (!sig.ok()) {
    WriteErrorBody(res, 500, dpwire::kCodeInternal, "hello does not sign");
    return;
  }
  out.Hello.Sig = std::move(*sig);
  answerJSON(res, 200, dpwire::EncodeJSON(out), b.oversized ? kOversizedHelloBytes : 0);
}

void RelayServers::serveDescriptor(int i, const RelayBehavior& b, httplib::Response& res) {
  DescriptorAnswer out;
  dpwire::SignedDescriptor& d = out.Descriptor;
  static_cast<dpwire::Descriptor&>(d) = descriptors_[static_cast<std::size_t>(i)];
  // These changes alter only the served copy; descriptors_[i] and the pinned digest stay as Start
  // made them, and the signature covers the changed copy.
  if (b.extra_profile) d.Profiles = withProfile(std::move(d.Profiles), kOtherProfile);
  if (b.other_endpoint) d.Endpoint += "/elsewhere";
  if (b.other_env) d.Env = otherEnv(env_);
  auto sig = dpwire::SignObject(d, signer(i, b));
  if (!sig.ok()) {
    WriteErrorBody(res, 500, dpwire::kCodeInternal, "descriptor does not sign");
    return;
  }
  d.Sig = std::move(*sig);
  answerJSON(res, 200, dpwire::EncodeJSON(out), b.oversized ? kOversizedDocumentBytes : 0);
}

void RelayServers::serveReady(const RelayBehavior& b, httplib::Response& res) {
  ReadyAnswer out{b.not_ready ? "not_ready" : "ready"};
  // A relay that is not ready answers 503 with "not_ready"; otherwise it answers 200 with "ready".
  answerJSON(res, b.not_ready ? 503 : 200, dpwire::EncodeJSON(out),
             b.oversized ? kOversizedDocumentBytes : 0);
}

void RelayServers::serveAccounting(int i, const RelayBehavior& b, const httplib::Request& req,
                                   httplib::Response& res) {
  // Only the node view is served; any other view, or none, gets 404.
  if (req.get_param_value("view") != dpwire::kAccountingNodeView) {
    WriteErrorBody(res, 404, dpwire::kCodeNotFound, "no such accounting view");
    return;
  }
  const FakeRelay& relay = relays_[static_cast<std::size_t>(i)];
  AccountingAnswer out;
  dpwire::SignedAccounting& a = out.Accounting;
  const std::int64_t issued =
      std::max<std::int64_t>(kHour, clock_->Now().UnixSeconds() - b.accounting_age);
  a.Node = relay.entry.Node;
  a.Env = b.other_env ? otherEnv(env_) : env_;
  a.Hour = issued - issued % kHour;
  a.Since = a.Hour;
  a.IssuedAt = issued;
  // Rows of one space per profile, in the byte order a summary must keep.
  for (const std::string& profile : relay.entry.Profiles) {
    a.Rows.push_back("velmo:" + profile + ":-:current:deliveries:1");
    a.Rows.push_back("velmo:" + profile + ":-:today:bytes_served:4096");
  }
  // Sorting after the loop puts the rows of all profiles into one byte order.
  std::sort(a.Rows.begin(), a.Rows.end());
  auto sig = dpwire::SignObject(a, signer(i, b));
  if (!sig.ok()) {
    WriteErrorBody(res, 500, dpwire::kCodeInternal, "accounting summary does not sign");
    return;
  }
  a.Sig = std::move(*sig);
  answerJSON(res, 200, dpwire::EncodeJSON(out), b.oversized ? kOversizedDocumentBytes : 0);
}

void RelayServers::Shutdown() {
  // shutdown_mu_ serializes calls, the destructor's included; a second call finds stopping_
  // already set and refusing_fd_ at -1.
  std::lock_guard serial(shutdown_mu_);
  {
    std::lock_guard lock(mu_);
    // Set under mu_, where waitDelay and WaitDelayed read it.
    stopping_ = true;
  }
  // cv_ wakes WaitDelayed callers and stop_cv_ ends the delays in waitDelay.
  cv_.notify_all();
  stop_cv_.notify_all();
  // Releases every hold, the plain server's too, before either server waits for its
  // handlers.
  if (server_) server_->Shutdown();
  if (plain_) plain_->Stop();
  if (refusing_fd_ >= 0) {
    ::close(refusing_fd_);
    // Reset so that a later call does not close the fd again.
    refusing_fd_ = -1;
  }
}

}  // namespace devnet
