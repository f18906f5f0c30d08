/*
 * Tests the -check mode end to end against a devnet control plane and relay servers that run on a
 * fake clock, plus the report encoding on its own. The fixture starts the control plane in SetUp;
 * each test then picks relays (startRelays, or FakePeers reached through RoutingClient), scripts
 * their faults, and calls either Check for the structured report or RunCheck for the printed
 * report and exit code. The fake clock never moves unless a test advances it, so every time the
 * report shows equals the fixture's now. That lets the tests compare details and the JSON text
 * exactly.
 */
#include "node/desktopnode/self_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "devnet/control_plane.h"
#include "devnet/presets.h"
#include "devnet/relay_servers.h"
#include "node/base/context.h"
#include "node/base/fake_clock.h"
#include "node/base/text.h"
#include "node/desktopnode/peers/peer_testutil.h"
#include "node/httpclient/curl_client.h"

namespace desktopnode {
namespace {

// Real time, not fake-clock time, that TimeoutEndsTheCheck waits for the check to start sleeping
// before it gives up.
constexpr auto kRealLimit = std::chrono::seconds(10);

// Relay URLs of FakePeers go to them, everything else over the network.
class RoutingClient final : public httpclient::Client {
 public:
  RoutingClient(httpclient::Client& net, httpclient::Client& relays) : net_(net), relays_(relays) {}
  base::Result<httpclient::Response> Do(const base::Context& ctx,
                                        const httpclient::Request& req) override {
    return req.url.starts_with("https://relay-") ? relays_.Do(ctx, req) : net_.Do(ctx, req);
  }

 private:
  httpclient::Client& net_;
  httpclient::Client& relays_;
};

class SelfCheckTest : public ::testing::Test {
 protected:
  // GlobalInit returns an error value, so a false result means the HTTP library is ready for every
  // test in the suite.
  static void SetUpTestSuite() { ASSERT_FALSE(httpclient::GlobalInit()); }

  // The devnet on the fake clock, which starts at the system's now: the control plane
  // issues its directory, the relays their hellos and summaries, by this clock.
  void SetUp() override {
    devnet::ControlPlaneOptions o;
    // The control plane reads time from the fixture's fake clock, so its directory's issue and
    // expiry times line up with what Check sees.
    o.now = [this] { return clock_.Now().UnixSeconds(); };
    o.env = env_;
    auto cp = devnet::ControlPlane::Start(std::move(o));
    ASSERT_TRUE(cp.ok()) << cp.error().text();
    cp_ = std::move(*cp);
    cp_->SetSpaces({devnet::DefaultSpace()});
    httpclient::CurlOptions co;
    // The client trusts the devnet CA file, which the https relays and the control plane are
    // signed under.
    co.ca_file = cp_->ca().ca_file();
    co.ca_file_from_env = false;
    curl_ = std::make_unique<httpclient::CurlClient>(co);
  }

  // plain holds the indexes of relays served over plain http. The directory lists every started
  // relay, but the candidate list holds only relay 0, so the candidates check reports 1 candidate.
  void startRelays(int count, std::set<int> plain = {}) {
    devnet::RelayServersOptions o;
    o.count = count;
    o.env = env_;
    o.clock = &clock_;
    o.plain = std::move(plain);
    auto relays = devnet::RelayServers::Start(cp_->ca(), o);
    ASSERT_TRUE(relays.ok()) << relays.error().text();
    relays_ = std::move(*relays);
    cp_->SetNodes(relays_->Entries());
    cp_->SetCandidates({relays_->relay(0).AsCandidate()});
  }

  // The preset is built from the running control plane's values, with registry and binding page
  // emptied. If parsing fails, the test is marked failed and an empty Network is returned.
  Network network() {
    devnet::PresetValues v = devnet::PresetValuesFor(*cp_);
    v.registry.clear();
    v.binding_page.clear();
    base::Result<Network> n = ParseNetwork(devnet::NetworkPresetJSON(v));
    EXPECT_TRUE(n.ok()) << n.error().text();
    return n.ok() ? *n : Network{};
  }

  CheckRun run(httpclient::Client* client = nullptr) {
    CheckSettings s;
    s.network = network();
    // The no-op deleter keeps RunCheck from deleting a client the fixture or the test still owns.
    s.http = std::shared_ptr<httpclient::Client>(client != nullptr ? client : curl_.get(),
                                                 [](httpclient::Client*) {});
    s.clock = &clock_;
    // The context runs on the same fake clock as the settings, as CheckSettings requires.
    return RunCheck(base::Context::Background(clock_), s);
  }

  CheckReport check(httpclient::Client* client = nullptr) {
    return Check(base::Context::Background(clock_), client != nullptr ? client : curl_.get(),
                 &clock_, network());
  }

  static std::vector<std::string> names(const CheckReport& r) {
    std::vector<std::string> out;
    for (const CheckResult& c : r.Checks) out.push_back(c.Name);
    return out;
  }
  static const CheckResult* find(const CheckReport& r, std::string_view name) {
    for (const CheckResult& c : r.Checks) {
      if (c.Name == name) return &c;
    }
    return nullptr;
  }

  std::string env_ = "staging";
  base::FakeClock clock_{base::RealClock().Now()};
  std::unique_ptr<devnet::ControlPlane> cp_;
  std::unique_ptr<devnet::RelayServers> relays_;
  std::unique_ptr<httpclient::CurlClient> curl_;
};

TEST_F(SelfCheckTest, DevnetPasses) {
  // One relay over https, one over plain http, as the directory lists them.
  startRelays(2, {1});
  ASSERT_TRUE(relays_->Endpoint(1).starts_with("http://127.0.0.1:"));
  const CheckRun run = this->run();
  EXPECT_EQ(run.exit_code, 0) << run.report;

  const CheckReport r = check();
  EXPECT_TRUE(r.Pass);
  EXPECT_EQ(r.Schema, "velmo-korvex/desktop-node-check@1");
  EXPECT_EQ(r.Network, "devnet");
  EXPECT_EQ(r.Env, "staging");
  EXPECT_EQ(r.Control, cp_->BaseUrl());
  EXPECT_EQ(r.Generation, 1);
  EXPECT_EQ(r.Nodes, 2);
  EXPECT_EQ(r.NetworkState, "SERVING");
  // At equals now because nothing advanced the fake clock during the check.
  EXPECT_EQ(r.At, clock_.Now().UnixSeconds());

  // The per-node checks follow NodeID byte order, so the expected names are built from the entries
  // sorted the same way. Two nodes give 4 + 2 × 6 = 16 checks.
  std::vector<dpwire::DirNode> nodes = relays_->Entries();
  std::sort(nodes.begin(), nodes.end(),
            [](const dpwire::DirNode& a, const dpwire::DirNode& b) { return a.Node < b.Node; });
  std::vector<std::string> want = {"directory", "directory-refresh", "candidates",
                                   "admitted-nodes"};
  for (const dpwire::DirNode& n : nodes) {
    const std::string id = base::shortID(n.Node);
    for (std::string name :
         {"node-id ", "descriptor ", "hello ", "refusal ", "ready ", "accounting "}) {
      // Only the hello check carries a profile suffix: one hello per listed profile, here
      // probe.v1.
      want.push_back(name + id + (name == "hello " ? " probe.v1" : ""));
    }
  }
  EXPECT_EQ(names(r), want);
  for (const CheckResult& c : r.Checks) EXPECT_TRUE(c.Pass) << c.Name << ": " << c.Detail;

  const dpwire::DirectoryEnvelope dir = cp_->SignedDirectory();
  EXPECT_EQ(r.Checks[0].Detail, "relay-directory-v2 verified with pinned key " + dir.KeyID +
                                    ": env staging, generation 1, valid until " +
                                    std::to_string(dir.ExpiresAt));
  EXPECT_EQ(r.Checks[1].Detail, "second read generation 1 (first 1): never rolled back");
  EXPECT_EQ(r.Checks[2].Detail, "relay-candidates-v2 verified: 1 candidate(s)");
  EXPECT_EQ(r.Checks[3].Detail, "2 admitted node(s) in generation 1");
  const std::string id = base::shortID(nodes[0].Node);
  EXPECT_EQ(find(r, "node-id " + id)->Detail,
            "NodeID " + nodes[0].Node + " is an Ed25519 key (0x + 64 lowercase hex)");
  EXPECT_EQ(find(r, "descriptor " + id)->Detail,
            "descriptor verified (admitted digest " + nodes[0].DescriptorDigest + ")");
  EXPECT_EQ(find(r, "hello " + id + " probe.v1")->Detail,
            "nonce-bound hello for probe.v1: verified (clock ok)");
  EXPECT_EQ(find(r, "refusal " + id)->Detail,
            "hello offering only desktop-refusal-probe.v1 answered \"DP_PROFILE_NOT_SERVED\" "
            "(want DP_PROFILE_NOT_SERVED)");
  EXPECT_EQ(find(r, "ready " + id)->Detail, "readiness ready");
  EXPECT_EQ(find(r, "accounting " + id)->Detail,
            "node-signed accounting summary fresh (issued_at " +
                std::to_string(clock_.Now().UnixSeconds()) + ")");
}

// network() must be read before Shutdown, since it takes its values from the running control
// plane.
TEST_F(SelfCheckTest, UnreachableControlPlaneFails) {
  const Network net = network();
  cp_->Shutdown();
  CheckSettings s;
  s.network = net;
  s.http = std::shared_ptr<httpclient::Client>(curl_.get(), [](httpclient::Client*) {});
  s.clock = &clock_;
  const CheckRun run = RunCheck(base::Context::Background(clock_), s);
  EXPECT_EQ(run.exit_code, 1);

  const CheckReport r = Check(base::Context::Background(clock_), curl_.get(), &clock_, net);
  // A failed first directory read ends the run: exactly one check, "directory", and no later check
  // is attempted.
  ASSERT_EQ(r.Checks.size(), 1u);
  EXPECT_EQ(r.Checks[0].Name, "directory");
  EXPECT_FALSE(r.Checks[0].Pass);
  EXPECT_FALSE(r.Checks[0].Detail.empty());
  EXPECT_FALSE(r.Pass);
  // The two runs differ only in the transport's words (its timings), not in their shape.
  EXPECT_NE(run.report.find("\"name\": \"directory\",\n      \"pass\": false"), std::string::npos)
      << run.report;
  // No network_state, generation and nodes 0.
  std::string want =
      "{\n  \"schema\": \"velmo-korvex/desktop-node-check@1\",\n  \"network\": "
      "\"devnet\",\n  \"env\": \"staging\",\n  \"control\": \"" +
      net.Control + "\",\n  \"generation\": 0,\n  \"nodes\": 0,\n  \"checks\": [";
  // The printed prefix has no network_state line, and generation and nodes are 0, because the
  // first read failed.
  EXPECT_TRUE(run.report.starts_with(want)) << run.report;
  EXPECT_TRUE(run.report.ends_with(
      "  \"pass\": false,\n  \"at\": " + std::to_string(clock_.Now().UnixSeconds()) + "\n}\n"))
      << run.report;
}

// A relay that serves any profile also accepts the refusal-probe profile, so only its refusal
// check fails. The answered code is empty because no refusal came.
TEST_F(SelfCheckTest, RelayThatServesTheRefusalProfileFails) {
  startRelays(1);
  devnet::RelayBehavior any;
  any.serve_any_profile = true;
  relays_->SetBehavior(0, any);
  const CheckReport r = check();
  EXPECT_FALSE(r.Pass);
  for (const CheckResult& c : r.Checks) {
    EXPECT_EQ(c.Pass, !c.Name.starts_with("refusal ")) << c.Name << ": " << c.Detail;
  }
  const CheckResult* refusal = find(r, "refusal " + base::shortID(relays_->relay(0).entry.Node));
  ASSERT_NE(refusal, nullptr);
  EXPECT_EQ(
      refusal->Detail,
      "hello offering only desktop-refusal-probe.v1 answered \"\" (want DP_PROFILE_NOT_SERVED)");
  EXPECT_EQ(run().exit_code, 1);
}

// No relays were started, so the directory admits no node: network_state EMPTY and only the four
// directory checks, which still count as a pass (exit code 0).
TEST_F(SelfCheckTest, EmptyNetworkPasses) {
  const CheckReport r = check();
  EXPECT_TRUE(r.Pass);
  EXPECT_EQ(r.NetworkState, "EMPTY");
  EXPECT_EQ(r.Nodes, 0);
  EXPECT_EQ(names(r), (std::vector<std::string>{"directory", "directory-refresh", "candidates",
                                                "admitted-nodes"}));
  EXPECT_EQ(r.Checks[3].Detail,
            "network empty: the verified directory of generation 1 admits no node");
  EXPECT_EQ(run().exit_code, 0);
}

// Faults of the relays show in their own checks; the directory checks still pass.
TEST_F(SelfCheckTest, RelayFaultsFailTheirChecks) {
  // Each behaviour breaks one check: extra_profile makes the descriptor mismatch its admitted
  // digest, not_ready the readiness, and accounting_age 3721 puts issued_at 3721 s before now,
  // which the detail reports as stale.
  startRelays(1);
  devnet::RelayBehavior b;
  b.extra_profile = true;
  b.not_ready = true;
  b.accounting_age = 3721;
  relays_->SetBehavior(0, b);
  const CheckReport r = check();
  EXPECT_FALSE(r.Pass);
  const std::string id = base::shortID(relays_->relay(0).entry.Node);
  EXPECT_EQ(
      find(r, "descriptor " + id)->Detail,
      "descriptor mismatch (admitted digest " + relays_->relay(0).entry.DescriptorDigest + ")");
  EXPECT_EQ(find(r, "ready " + id)->Detail, "readiness not_ready");
  EXPECT_EQ(find(r, "accounting " + id)->Detail,
            "node-signed accounting summary stale (issued_at " +
                std::to_string(clock_.Now().UnixSeconds() - 3721) + ")");
  EXPECT_TRUE(find(r, "hello " + id + " probe.v1")->Pass);
  EXPECT_TRUE(find(r, "refusal " + id)->Pass);
}

// Two listed profiles give two hello checks, placed after the descriptor check and before the
// refusal check. There are 11 checks in all.
TEST_F(SelfCheckTest, TwoProfilesGiveTheirChecksInOrder) {
  FakePeers peers(clock_);
  const dpwire::DirNode n = peers.Add(3, {"relay-archive.v1", kPeerProfile});
  cp_->SetNodes({n});
  RoutingClient client(*curl_, peers);
  const CheckReport r = check(&client);
  const std::string id = base::shortID(n.Node);
  EXPECT_EQ(names(r), (std::vector<std::string>{
                          "directory", "directory-refresh", "candidates", "admitted-nodes",
                          "node-id " + id, "descriptor " + id, "hello " + id + " relay-archive.v1",
                          "hello " + id + " relay-store.v1", "refusal " + id, "ready " + id,
                          "accounting " + id}));
  // No candidate list was set: the devnet serves an empty one, which verifies.
  EXPECT_TRUE(r.Pass);
}

// The refusal's code is the relay's own text: only the exact code passes, and the detail
// quotes it escaped and cut short.
TEST_F(SelfCheckTest, RefusalDetailQuotesTheRelaysCodeBounded) {
  FakePeers peers(clock_);
  const dpwire::DirNode n = peers.Add(5);
  cp_->SetNodes({n});
  RoutingClient client(*curl_, peers);
  const std::string id = base::shortID(n.Node);
  // A script that answers the hello route with the given status and error body.
  auto refusing = [](int status, std::string body) {
    PeerScript s;
    s.status[kRouteHello] = status;
    s.error_body[kRouteHello] = std::move(body);
    return s;
  };
  // A 301-byte code: the expected quote keeps the first 80 characters (the newline plus 79 X),
  // escapes the newline as \n and appends "...".
  const std::string longCode = "\n" + std::string(300, 'X');
  PeerScript silent;
  silent.no_answer.insert(kRouteHello);
  const struct {
    const char* name;
    PeerScript script;
    bool pass;
    std::string quoted;
  } cases[] = {
      {"the expected refusal", PeerScript{}, true, R"("DP_PROFILE_NOT_SERVED")"},
      {"another code", refusing(400, R"({"code":"DP_BAD_REQUEST","error":"no"})"), false,
       R"("DP_BAD_REQUEST")"},
      {"expected code on a 500", refusing(500, R"({"code":"DP_PROFILE_NOT_SERVED","error":"x"})"),
       true, R"("DP_PROFILE_NOT_SERVED")"},
      {"long code with a newline",
       refusing(400, nlohmann::json{{"code", longCode}, {"error", "x"}}.dump()), false,
       R"("\n)" + std::string(79, 'X') + R"(...")"},
      {"not an error body", refusing(400, "<html>"), false, R"("")"},
      {"no answer", silent, false, R"("")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One FakePeers and one routed client serve every case; only the script changes between the
    // runs.
    peers.Script(n, c.script);
    const CheckReport r = check(&client);
    const CheckResult* refusal = find(r, "refusal " + id);
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->Pass, c.pass);
    EXPECT_EQ(refusal->Detail, "hello offering only desktop-refusal-probe.v1 answered " + c.quoted +
                                   " (want DP_PROFILE_NOT_SERVED)");
  }
}

// The -timeout deadline ends a hung relay's checks: they fail and the report still comes.
TEST_F(SelfCheckTest, TimeoutEndsTheCheck) {
  // The hung relay never answers, so only the -timeout deadline can end its checks.
  FakePeers peers(clock_);
  const dpwire::DirNode n = peers.Add(4);
  PeerScript hang;
  hang.block = true;
  peers.Script(n, hang);
  cp_->SetNodes({n});
  RoutingClient client(*curl_, peers);
  CheckSettings s;
  s.network = network();
  s.http = std::shared_ptr<httpclient::Client>(&client, [](httpclient::Client*) {});
  s.clock = &clock_;
  s.timeout = std::chrono::seconds(30);
  // RunCheck blocks until the deadline, so it runs on another thread while this one drives the
  // fake clock.
  auto running = std::async(std::launch::async,
                            [&] { return RunCheck(base::Context::Background(clock_), s); });
  // Waits until a sleeper is on the fake clock, so the advance below reaches the 30 s deadline
  // instead of racing the check's start.
  ASSERT_TRUE(clock_.AwaitSleepers(1, kRealLimit));
  clock_.Advance(std::chrono::seconds(30));
  const CheckRun run = running.get();
  EXPECT_EQ(run.exit_code, 1);
  const std::string id = base::shortID(n.Node);
  // The relay's checks fail as unreachable, yet the whole report is still printed, down to its
  // last accounting check.
  EXPECT_NE(run.report.find("\"descriptor unreachable (admitted digest"), std::string::npos)
      << run.report;
  EXPECT_NE(run.report.find("\"name\": \"accounting " + id + "\",\n      \"pass\": false"),
            std::string::npos)
      << run.report;
}

TEST(CheckReportTest, EncodingKeepsKeyOrderAndEscapes) {
  CheckReport r;
  r.Schema = std::string(kCheckSchema);
  r.Network = "n";
  r.Env = "e";
  r.Control = "https://c";
  r.Generation = 7;
  r.Nodes = 1;
  r.NetworkState = "SERVING";
  r.Checks = {{"a", true, "x & <y>"}, {"b", false, ""}};
  r.At = 42;
  EXPECT_EQ(EncodeCheckReport(r),
            "{\n"
            "  \"schema\": \"velmo-korvex/desktop-node-check@1\",\n"
            "  \"network\": \"n\",\n"
            "  \"env\": \"e\",\n"
            "  \"control\": \"https://c\",\n"
            "  \"generation\": 7,\n"
            "  \"nodes\": 1,\n"
            "  \"network_state\": \"SERVING\",\n"
            "  \"checks\": [\n"
            "    {\n"
            "      \"name\": \"a\",\n"
            "      \"pass\": true,\n"
            "      \"detail\": \"x \\u0026 \\u003cy\\u003e\"\n"
            "    },\n"
            "    {\n"
            "      \"name\": \"b\",\n"
            "      \"pass\": false,\n"
            "      \"detail\": \"\"\n"
            "    }\n"
            "  ],\n"
            "  \"pass\": false,\n"
            "  \"at\": 42\n"
            "}\n");
  // With no checks the array is written inline as [], and an empty NetworkState drops the
  // network_state key entirely.
  r.Checks.clear();
  r.NetworkState.clear();
  const std::string empty = EncodeCheckReport(r);
  EXPECT_NE(empty.find("\"checks\": [],"), std::string::npos) << empty;
  EXPECT_EQ(empty.find("network_state"), std::string::npos);
}

}  // namespace
}  // namespace desktopnode
