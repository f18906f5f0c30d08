// A scripted control plane and relay nodes for the prober's tests, answering through
// httpclient::FakeClient with records signed by real test keys, on a fake clock. Test code
// only; the script may be changed between passes, and the handlers run on any thread.
#ifndef NODE_PROBENODE_PROBER_TESTUTIL_H_
#define NODE_PROBENODE_PROBER_TESTUTIL_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "node/base/context.h"
#include "node/base/fake_clock.h"
#include "node/base/log.h"
#include "node/dpwire/canon.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/node_records.h"
#include "node/dpwire/probe_answers.h"
#include "node/dpwire/probe_testutil.h"
#include "node/dpwire/records_testutil.h"
#include "node/dpwire/relay_answers.h"
#include "node/httpclient/fake_client.h"
#include "node/probenode/prober.h"
#include "testsupport/temp_dir.h"

namespace probenode {

// Reaches the prober's internals for the tests.
struct ProberPeer {
  // Copies the prober's local state while holding its mutex, so a test reads a consistent snapshot
  // even while fake handlers run on other threads.
  static localState state(const Prober& p) {
    std::lock_guard g(p.mu_);
    return p.st_;
  }
  // Same locking pattern as state(), for the network view that Current() reports.
  static NetworkView net(const Prober& p) {
    std::lock_guard g(p.mu_);
    return p.net_;
  }
  // Each observation accessor reads one obs_ flag under the prober's mutex, so a flag set by a
  // request on another thread is seen whole.
  static bool notServed(const Prober& p) {
    std::lock_guard g(p.mu_);
    return p.obs_.notServed;
  }
  static bool unverified(const Prober& p) {
    std::lock_guard g(p.mu_);
    return p.obs_.unverified;
  }
  static bool ownerRequired(const Prober& p) {
    std::lock_guard g(p.mu_);
    return p.obs_.ownerRequired;
  }
  // Read under the mutex like the other accessors.
  static std::int64_t floor(const Prober& p) {
    std::lock_guard g(p.mu_);
    return p.floor_;
  }
  // A GET through do_ into a lenient catch-all record.
  template <class T>
  static base::Error get(Prober& p, const base::Context& ctx, std::string_view path, const Query& q,
                         T* out) {
    // Forwards to the prober's private request path as a GET with the given query, decoding the
    // answer into whatever record type T the test passes.
    return p.do_(ctx, httpclient::Method::kGet, path, q, nullptr, out);
  }
  // These forwarders take no lock themselves; the prober's own methods lock where they need to, as
  // takeReceipts does around each page.
  static void observe(Prober& p, const base::Error& err) { p.observe(err); }
  static base::Error keepEntry(Prober& p, const dpwire::ProberEnvelope& e) {
    return p.keepEntry(e);
  }
  static bool roundDone(const Prober& p) { return p.roundDone(); }
  static base::Error takeReceipts(Prober& p, const base::Context& ctx) {
    return p.takeReceipts(ctx);
  }
};

// Collects every log line under a mutex so tests can search what the prober logged from any
// thread.
class LineSink final : public base::LogSink {
 public:
  void Write(std::string_view line) override {
    std::lock_guard g(mu_);
    lines_.emplace_back(line);
  }
  // Returns a copy, so callers can iterate without holding the lock while more lines arrive.
  std::vector<std::string> lines() const {
    std::lock_guard g(mu_);
    return lines_;
  }
  // Substring search over a snapshot; false when nothing has been logged yet.
  bool Has(std::string_view part) const {
    for (const std::string& l : lines()) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }

 private:
  // Mutable so the const readers can still lock.
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// Only status and body are set; every other response field keeps its default.
inline httpclient::Response answer(int status, std::string body) {
  httpclient::Response r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// The value of key in url's query, "" when absent.
inline std::string queryValue(std::string_view url, std::string_view key) {
  const std::size_t q = url.find('?');
  if (q == std::string_view::npos) return "";
  std::string_view rest = url.substr(q + 1);
  // Walks the pairs split on '&' and returns the first whose name matches; for "x?a=1&id=7" and
  // key "id", "a=1" misses, then "id=7" yields "7".
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const std::size_t eq = pair.find('=');
    if (pair.substr(0, eq) == key) return std::string(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return "";
}

using dpwire::AssignmentsAnswer;
using dpwire::HelloAnswer;
using dpwire::HelloRequest;
using dpwire::ProberAnswer;
using dpwire::ReceiptPage;
using dpwire::ReportAnswer;
using dpwire::ReportRequest;

// One relay target: its key, NodeID and endpoint.
struct Relay {
  std::shared_ptr<const dpwire::Signer> key;
  std::string node;
  // The endpoint is both the URL prefix the hello handler matches and the endpoint written into
  // the relay's directory entry.
  std::string endpoint;
};

// Requests whose URL starts with this go through the control-plane routes in routeOf; any other
// URL is taken as a relay hello.
inline constexpr char kControl[] = "https://control.staging.velmo.example";
inline constexpr char kEnv[] = "staging";
// Offered in every node entry and used to derive each assignment, so the prober finds a profile in
// common with the relay.
inline constexpr char kProfile[] = "desktop-refusal-probe.v1";
// Period of the test rounds, in seconds.
inline constexpr std::int64_t kPeriod = 300;

// The prober under test with its scripted peers. Routes are keyed "GET <view>", "GET node",
// "POST membership", "POST report" and "POST hello"; an unscripted route answers 500,
// except the receipts view, which answers an empty page.
class ProberHarness {
 public:
  using Route = std::function<base::Result<httpclient::Response>(const httpclient::Request&)>;

  // The fake client calls back into serve through this, so each request is answered from routes_
  // at call time and a script set later applies to later requests. Twelve relays are built from
  // consecutive seeds, and tests pick targets by index.
  explicit ProberHarness(std::int64_t start = dpwire::kProbeT0 + 1000)
      : clock_(base::WallTime::FromUnix(start)),
        node_key_(dpwire::testEd25519Signer(0x42)),
        dir_key_(dpwire::testEd25519Signer(0x55)),
        http_(std::make_shared<httpclient::FakeClient>(
            [this](const base::Context&, const httpclient::Request& req) { return serve(req); })) {
    node_ = dpwire::NodeIDOf(node_key_->Public());
    for (std::uint8_t i = 0; i < 12; ++i) {
      Relay r;
      r.key = dpwire::testEd25519Signer(static_cast<std::uint8_t>(0x60 + i));
      r.node = dpwire::NodeIDOf(r.key->Public());
      r.endpoint = "https://relay-" + std::to_string(i) + ".staging.velmo.example";
      relays_.push_back(r);
    }
  }

  base::FakeClock& clock() { return clock_; }
  std::int64_t now() const { return clock_.Now().UnixSeconds(); }
  const std::string& node() const { return node_; }
  const std::shared_ptr<const dpwire::Signer>& nodeKey() const { return node_key_; }
  const dpwire::ControlPlaneKeys& cp() const { return cp_; }
  const std::vector<Relay>& relays() const { return relays_; }
  httpclient::FakeClient& http() { return *http_; }
  LineSink& log() { return log_; }
  // The state file sits in a probe subfolder of the temp dir, which BreakStateFolder replaces with
  // a plain file.
  std::string statePath() const { return dir_.File("probe/state.json"); }
  const testsupport::TempDir& dir() const { return dir_; }
  // Makes the state file's folder a plain file, so every later write fails.
  void BreakStateFolder() const {
    // Removing first lets the write put a plain file where the folder was.
    std::filesystem::remove_all(dir_.File("probe"));
    EXPECT_TRUE(testsupport::WriteFile(dir_.File("probe"), "not a folder"));
  }
  // Removes whatever is at that path, file or folder.
  void MendStateFolder() const { std::filesystem::remove_all(dir_.File("probe")); }
  // A background context reading the harness's fake clock, so deadlines follow the test's clock
  // moves.
  base::Context ctx() const { return base::Context::Background(clock_); }

  // Lists cp_.ed under probe_keys and dir_key_ under directory_keys, so the prober accepts records
  // signed by those keys. A parse failure fails the test and yields an empty Network.
  Network network() const {
    const std::string json =
        std::string("{\"schema\":\"velmo-korvex/probe-network@1\",\"env\":\"") + kEnv +
        "\",\"control\":\"" + kControl + "\",\"probe_keys\":\"cp-ed=" + cp_.ed->Public().String() +
        "\",\"directory_keys\":\"dir-ed=" + dir_key_->Public().String() + "\"}";
    base::Result<Network> n = ParseNetwork(json);
    EXPECT_TRUE(n.ok()) << n.error().text();
    return n.ok() ? *n : Network{};
  }

  // Points the prober at the harness's own pieces: the same fake client, clock, log sink and state
  // path, with a 5 second probe timeout and 4 probes in parallel.
  Config config() {
    Config c;
    c.Network = network();
    c.Node = node_key_;
    c.StateFile = statePath();
    c.Software = "velmo-desktop-node-1.0.0";
    c.HTTP = http_;
    c.Now = &clock_;
    c.Logf = base::Logger(log_, clock_);
    c.ProbeTimeout = std::chrono::seconds(5);
    c.Parallel = 4;
    return c;
  }

  // On failure this records a non-fatal test failure and returns nullptr.
  std::unique_ptr<Prober> make() {
    base::Result<std::unique_ptr<Prober>> p = New(config());
    EXPECT_TRUE(p.ok()) << p.error().text();
    return p.ok() ? std::move(p).value() : nullptr;
  }

  // Replaces any earlier script for the route; the lock is needed because serve reads routes_ from
  // the client's threads.
  void Set(const std::string& route, Route fn) {
    std::lock_guard g(mu_);
    routes_[route] = std::move(fn);
  }
  // The body is copied into the closure, so every request on the route gets the same response.
  void SetJSON(const std::string& route, int status, std::string body) {
    Set(route, [status, body](const httpclient::Request&) { return answer(status, body); });
  }
  // The requests of one route, in order.
  std::vector<httpclient::Request> Requests(const std::string& route) const {
    std::vector<httpclient::Request> out;
    for (const httpclient::Request& r : http_->requests()) {
      if (routeOf(r) == route) out.push_back(r);
    }
    return out;
  }

  // ---- records ----

  // This node's entry in state, issued now, generation gen.
  dpwire::Prober entry(std::string state, std::int64_t gen = 5) const {
    dpwire::Prober p = dpwire::sampleProber();
    p.Node = node_;
    p.State = std::move(state);
    p.Reason = p.State == "REFUSED" || p.State == "PENDING" ? "OWNER_REVIEW" : "-";
    p.IssuedAt = now();
    p.ExpiresAt = now() + 300;
    p.Generation = gen;
    if (p.State == "ADMITTED" || p.State == "PAUSED") {
      p.AdmittedUntil = now() + 7 * 86400;
      p.RenewAfter = now() + 6 * 86400;
    } else {
      p.AdmittedUntil = 0;
      p.RenewAfter = 0;
    }
    return p;
  }
  // Signed with the control plane's key that network() lists under probe_keys.
  dpwire::ProberEnvelope envelope(const dpwire::Prober& p) const {
    return dpwire::signedEnvelope<dpwire::ProberEnvelope>(p, dpwire::kProberEnvelopeName, *cp_.ed);
  }
  std::string proberAnswer(const dpwire::Prober& p) const {
    ProberAnswer a;
    a.Prober = envelope(p);
    return dpwire::EncodeJSON(a);
  }
  // The status view answers p; a membership request answers the entry made by answerOf.
  void ServeEntry(const dpwire::Prober& p) { SetJSON("GET status", 200, proberAnswer(p)); }
  // A 404 carrying DP_NOT_FOUND, the answer for a node with no entry.
  void ServeNotFound() {
    SetJSON("GET status", 404, R"({"code":"DP_NOT_FOUND","error":"no such prober"})");
  }
  // Decodes the signed membership body and answers with the entry answerOf returns for its action.
  // EXPECT_FALSE holds because DecodeJSON returns an error value that is false on success.
  void ServeMembership(std::function<dpwire::Prober(const std::string& action)> answerOf) {
    Set("POST membership", [this, answerOf](const httpclient::Request& req) {
      dpwire::SignedProbeMembership m;
      EXPECT_FALSE(dpwire::DecodeJSON(req.body, &m));
      return answer(200, proberAnswer(answerOf(m.Action)));
    });
  }
  // The action of every membership request so far.
  std::vector<std::string> Actions() const {
    std::vector<std::string> out;
    for (const httpclient::Request& r : Requests("POST membership")) {
      dpwire::SignedProbeMembership m;
      EXPECT_FALSE(dpwire::DecodeJSON(r.body, &m));
      out.push_back(m.Action);
    }
    return out;
  }

  // The set of the running round for this node, one assignment per target relay index.
  dpwire::ProbeAssignments assignments(const std::vector<int>& targets) const {
    dpwire::ProbeAssignments s = dpwire::sampleAssignments();
    s.Prober = node_;
    s.Round = now() / kPeriod;
    s.ValidFrom = s.Round * kPeriod;
    s.ExpiresAt = s.ValidFrom + kPeriod;
    s.ReportUntil = s.ExpiresAt + kPeriod;
    s.IssuedAt = s.ValidFrom;
    s.Assignments.clear();
    for (int i : targets) {
      dpwire::ProbeAssignment a = dpwire::derivedAssignment(s, relays_[i].node, kProfile);
      a.Endpoint = relays_[i].endpoint;
      s.Assignments.push_back(a);
    }
    dpwire::sortByID(s);
    return s;
  }
  // Wrapped in an envelope signed with the control plane's key, as the assignments view answers.
  std::string assignmentsAnswer(const dpwire::ProbeAssignments& s) const {
    AssignmentsAnswer a;
    a.Assignments = dpwire::signedEnvelope<dpwire::ProbeAssignmentsEnvelope>(
        s, dpwire::kProbeAssignmentsEnvelopeName, *cp_.ed);
    return dpwire::EncodeJSON(a);
  }
  void ServeAssignments(const dpwire::ProbeAssignments& s) {
    SetJSON("GET assignments", 200, assignmentsAnswer(s));
  }

  // The directory's entry for relay r, as the target checks expect it.
  dpwire::NodeEntry nodeEntry(const Relay& r) const {
    dpwire::NodeEntry e;
    e.Authority = "velmo-cp.staging";
    e.KeyID = "dir-ed";
    e.Env = kEnv;
    e.Node = r.node;
    e.Provider = dpwire::hexID('a');
    e.Endpoint = r.endpoint;
    e.Profiles = {kProfile, "relay-store.v1"};
    e.Residual = "NO_BACKUP";
    e.AdmittedUntil = now() + 86400;
    e.DescriptorDigest = dpwire::hexID('d');
    e.IssuedAt = now() - 10;
    e.ExpiresAt = now() + 200;
    return e;
  }
  // Serves every relay's entry, after edit (may change the entry or the signing key).
  void ServeNodes(std::function<void(dpwire::NodeEntry&, const dpwire::Signer*&)> edit = nullptr) {
    Set("GET node", [this, edit](const httpclient::Request& req) {
      const std::string id = queryValue(req.url, "id");
      for (const Relay& r : relays_) {
        if (r.node != id) continue;
        dpwire::NodeEntry e = nodeEntry(r);
        const dpwire::Signer* key = dir_key_.get();
        if (edit) edit(e, key);
        return answer(200, dpwire::EncodeJSON(dpwire::signedEnvelope<dpwire::NodeEntryEnvelope>(
                               e, dpwire::kNodeEntryEnvelopeName, *key)));
      }
      return answer(404, R"({"code":"DP_NOT_FOUND"})");
    });
  }
  // Every relay answers its hello correctly.
  void ServeHellos() {
    Set("POST hello", [this](const httpclient::Request& req) { return hello(req); });
  }
  // Matches the relay only by the exact URL endpoint + "/v2/hello". It selects the first requested
  // profile, or "" if none were sent, echoes the client nonce, and signs with that relay's own
  // key. A URL matching no relay returns an error rather than an HTTP status.
  base::Result<httpclient::Response> hello(const httpclient::Request& req) const {
    HelloRequest in;
    EXPECT_FALSE(dpwire::DecodeJSON(req.body, &in));
    for (const Relay& r : relays_) {
      if (req.url != r.endpoint + "/v2/hello") continue;
      HelloAnswer out;
      dpwire::Hello& h = out.Hello;
      h.Node = r.node;
      h.Env = kEnv;
      h.Endpoint = r.endpoint;
      h.Selected = in.Profiles.empty() ? "" : in.Profiles[0];
      h.Offered = {h.Selected};
      h.ClientNonce = in.ClientNonce;
      h.ServerTime = now();
      h.DescriptorDigest = dpwire::hexID('d');
      auto sig = dpwire::SignObject(h, *r.key);
      EXPECT_TRUE(sig.ok());
      out.Hello.Sig = sig.ok() ? *sig : "";
      return answer(200, dpwire::EncodeJSON(out));
    }
    return base::Error::New("no relay at " + req.url);
  }

  // The signed receipt of seq for assignment (any id) with verdict.
  dpwire::ProbeReceiptEnvelope receipt(std::int64_t seq, std::string assignment = "",
                                       std::string report = "",
                                       std::string verdict = "VERIFIED") const {
    dpwire::ProbeReceipt r = dpwire::sampleReceipt();
    r.Prober = node_;
    r.Target = relays_[0].node;
    r.Assignment = assignment.empty() ? dpwire::DomainHash("test", {std::to_string(seq)})
                                      : std::move(assignment);
    r.Receipt = dpwire::ProbeReceiptID(r.Assignment);
    r.Seq = seq;
    if (!report.empty()) r.Report = std::move(report);
    r.Verdict = std::move(verdict);
    r.WorkUnits = r.Verdict == "VERIFIED" ? 1 : 0;
    return dpwire::signedEnvelope<dpwire::ProbeReceiptEnvelope>(
        r, dpwire::kProbeReceiptEnvelopeName, *cp_.ed);
  }
  // NextAfter is the last receipt's Seq, or 0 for an empty page.
  std::string receiptPage(const std::vector<dpwire::ProbeReceiptEnvelope>& rs) const {
    ReceiptPage p;
    p.Receipts = rs;
    p.NextAfter = rs.empty() ? 0 : rs.back().Seq;
    return dpwire::EncodeJSON(p);
  }

  // The intake answers status for every report (with a matching receipt for "ACCEPTED"),
  // or, when refuse returns a status, refuses with it.
  void ServeReports(std::string status = "ACCEPTED",
                    std::function<int(const dpwire::ProbeReport&)> refuse = nullptr) {
    Set("POST report", [this, status, refuse](const httpclient::Request& req) {
      ReportRequest in;
      EXPECT_FALSE(dpwire::DecodeJSON(req.body, &in));
      if (refuse) {
        if (int code = refuse(in.Report); code != 0) {
          return answer(code, R"({"code":"DP_REPORT_REFUSED","error":"no"})");
        }
      }
      base::Result<std::string> digest = dpwire::Digest(in.Report);
      EXPECT_TRUE(digest.ok());
      ReportAnswer a;
      a.Status = status;
      a.Report = digest.ok() ? *digest : "";
      a.ServerTime = now();
      if (status == "ACCEPTED") a.Receipt = receipt(1, in.Report.Assignment, a.Report);
      return answer(200, dpwire::EncodeJSON(a));
    });
  }

  // Everything a joined, admitted node needs for a round over targets.
  void ServeRound(const std::vector<int>& targets) {
    ServeEntry(entry("ADMITTED"));
    ServeAssignments(assignments(targets));
    ServeNodes();
    ServeHellos();
    ServeReports();
  }

  // With the view query set to status, a GET on the control plane's probe path maps to "GET
  // status". A request to any non-control URL maps to "<method> hello", and an unknown control
  // path falls back to "<method> <path>".
  static std::string routeOf(const httpclient::Request& req) {
    const std::string method = req.method == httpclient::Method::kGet ? "GET " : "POST ";
    if (!req.url.starts_with(kControl)) return method + "hello";
    std::string path = req.url.substr(std::string_view(kControl).size());
    path = path.substr(0, path.find('?'));
    if (path == dpwire::kProbePath) return method + queryValue(req.url, dpwire::kProbeViewKey);
    if (path == dpwire::kNodeEntryPath) return method + "node";
    if (path == dpwire::kProbeMembershipPath) return method + "membership";
    if (path == dpwire::kProbeReportPath) return method + "report";
    return method + path;
  }

 private:
  // The handler is copied under the lock and called outside it, so a handler can call Set or take
  // its time without blocking other requests. An unscripted receipts view answers an empty page,
  // so rounds that take receipts go on unless a test scripts them.
  base::Result<httpclient::Response> serve(const httpclient::Request& req) {
    const std::string route = routeOf(req);
    Route fn;
    {
      std::lock_guard g(mu_);
      auto it = routes_.find(route);
      if (it != routes_.end()) fn = it->second;
    }
    if (fn) return fn(req);
    if (route == "GET receipts") return answer(200, R"({"receipts":[],"next_after":0})");
    return answer(500, R"({"code":"DP_INTERNAL","error":"unscripted"})");
  }

  testsupport::TempDir dir_;
  base::FakeClock clock_;
  dpwire::ControlPlaneKeys cp_;
  std::shared_ptr<const dpwire::Signer> node_key_;
  std::shared_ptr<const dpwire::Signer> dir_key_;
  std::string node_;
  std::vector<Relay> relays_;
  LineSink log_;
  std::shared_ptr<httpclient::FakeClient> http_;
  // Guards routes_ only; the fake client keeps its own request log.
  mutable std::mutex mu_;
  std::map<std::string, Route> routes_;
};

}  // namespace probenode

#endif  // NODE_PROBENODE_PROBER_TESTUTIL_H_
