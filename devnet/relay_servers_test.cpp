/*
 * Runs the relays against the node's own clients and checks that each scripted fault is classified
 * as intended. The fixture starts three relays in the "staging" environment on a fake clock, with
 * relay 2 refusing connections, plus a curl client given the test CA's file. Each test sets
 * behaviors on one relay and then checks what the hello probe, the peer checks or the refusal
 * probe report, along with per-route request counts. Further tests cover holding, delaying and
 * shutdown, and two standalone tests cover the shared plain HTTP server and 64 relays on one HTTPS
 * server.
 */
#include "devnet/relay_servers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "node/base/context.h"
#include "node/base/fake_clock.h"
#include "node/desktopnode/peers/peer_checks.h"
#include "node/desktopnode/peers/peer_verify.h"
#include "node/dpprobe/hello_probe.h"
#include "node/dpwire/canon.h"
#include "node/dpwire/error_body.h"
#include "node/dpwire/json_fields.h"
#include "node/httpclient/curl_client.h"

namespace devnet {
namespace {

// Real-time bound on WaitHeld and WaitDelayed, so a request that never arrives fails the test
// instead of blocking it.
constexpr auto kWaitLimit = std::chrono::seconds(10);

class RelayServersTest : public ::testing::Test {
 protected:
  // GlobalInit returns an error value, so ASSERT_FALSE means it succeeded; it runs once, before
  // any client is made.
  static void SetUpTestSuite() { ASSERT_FALSE(httpclient::GlobalInit()); }

  void SetUp() override {
    RelayServersOptions o;
    o.count = 3;
    o.env = "staging";
    o.clock = &clock_;
    // Relay 2's endpoint is a bound port that never listens; only RefusingRelayIsUnreachable
    // probes it.
    o.refusing = {2};
    auto started = RelayServers::Start(ca_, o);
    ASSERT_TRUE(started.ok()) << started.error().text();
    relays_ = std::move(*started);
    // The client is given the file of the same CA the relays were started with, and is told not to
    // take a CA file from the environment.
    httpclient::CurlOptions co;
    co.ca_file = ca_.ca_file();
    co.ca_file_from_env = false;
    client_ = std::make_unique<httpclient::CurlClient>(co);
  }

  // What the node's hello probe makes of relay i's answer.
  dpprobe::ProbeResult probe(int i, std::string_view profile = kRelayProfile) {
    // The probe gets the entry's node, endpoint and pinned digest, and the same fake clock the
    // relays stamp server_time with, so skew is measured against one time.
    const dpwire::DirNode& e = relays_->relay(i).entry;
    return dpprobe::Probe(base::Context::Background(), *client_, "staging", e.Node, e.Endpoint,
                          profile, e.DescriptorDigest, clock_);
  }

  testsupport::TestCa ca_;
  base::FakeClock clock_;
  std::unique_ptr<RelayServers> relays_;
  std::unique_ptr<httpclient::CurlClient> client_;
};

TEST_F(RelayServersTest, RelaysAreListedAsTheDirectoryNeeds) {
  std::set<std::string> nodes;
  for (int i = 0; i < relays_->size(); ++i) {
    const FakeRelay& r = relays_->relay(i);
    EXPECT_TRUE(dpwire::IsEndpoint(r.entry.Endpoint)) << r.entry.Endpoint;
    EXPECT_EQ(r.entry.Node, dpwire::NodeIDOf(r.key->Public()));
    EXPECT_FALSE(r.entry.validate());
    // With admitted_until left at 0 the entry is admitted for one day: now + 86400 seconds.
    EXPECT_EQ(r.entry.AdmittedUntil, clock_.Now().UnixSeconds() + 24 * 60 * 60);
    nodes.insert(r.entry.Node);
  }
  // Three distinct node IDs show that each relay has its own key.
  EXPECT_EQ(nodes.size(), 3u);
  EXPECT_EQ(relays_->Endpoint(0), relays_->BaseUrl() + "/relay/0");
  // rfind(prefix, 0) is 0 only for a prefix match, so the refusing relay's endpoint is not under
  // the HTTPS server's base URL.
  EXPECT_NE(relays_->Endpoint(2).rfind(relays_->BaseUrl(), 0), 0u);
  EXPECT_EQ(relays_->Entries().size(), 3u);
}

// Each scripted behaviour as the node's probe classifies it.
TEST_F(RelayServersTest, BehaviorsAsTheProbeSeesThem) {
  // Builds a default, correct behavior and lets one case flip a single knob.
  auto with = [](auto set) {
    RelayBehavior b;
    set(b);
    return b;
  };
  const struct {
    const char* name;
    RelayBehavior behavior;
    bool ok;
    bool clock_ok;
    const char* failure;
  } cases[] = {
      {"correct", RelayBehavior{}, true, true, ""},
      {"another key", with([](auto& b) { b.foreign_key = true; }), false, false, "signature"},
      {"another nonce", with([](auto& b) { b.wrong_nonce = true; }), false, false, "binding"},
      {"another profile", with([](auto& b) { b.other_profile = true; }), false, false,
       "endpoint-profile-env"},
      {"another env", with([](auto& b) { b.other_env = true; }), false, false,
       "endpoint-profile-env"},
      {"clock 120 ahead", with([](auto& b) { b.skew_seconds = 120; }), true, true, ""},
      {"clock 121 behind", with([](auto& b) { b.skew_seconds = -121; }), true, false, ""},
      {"status 500", with([](auto& b) { b.status = 500; }), false, false, "http"},
      {"oversized", with([](auto& b) { b.oversized = true; }), false, false, "signature"},
  };
  // The two skew cases bracket the clock check: 120 s ahead still passes clock_ok, while 121 s
  // behind fails it without failing the probe.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    relays_->SetBehavior(1, c.behavior);
    // Behavior reads back exactly what SetBehavior stored.
    EXPECT_EQ(relays_->Behavior(1), c.behavior);
    dpprobe::ProbeResult r = probe(1);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.clock_ok, c.clock_ok);
    EXPECT_EQ(r.failure, c.failure);
    // The other relay keeps answering correctly.
    EXPECT_TRUE(probe(0).ok);
  }
  // Each case probes relay 1 once and relay 0 once, so both counts equal the 9 cases.
  EXPECT_EQ(relays_->HelloRequests(1), std::size(cases));
  EXPECT_EQ(relays_->HelloRequests(0), std::size(cases));
}

// The directory entry pins the digest of the descriptor the relay serves.
TEST_F(RelayServersTest, EntriesPinTheServedDescriptor) {
  for (int i = 0; i < relays_->size(); ++i) {
    const dpwire::Descriptor& d = relays_->Descriptor(i);
    // The entry's pinned digest equals the digest of the unsigned descriptor the relay serves when
    // it has no faults.
    EXPECT_EQ(relays_->relay(i).entry.DescriptorDigest, d.DescriptorDigest().value());
    EXPECT_EQ(d.Node, relays_->relay(i).entry.Node);
    EXPECT_EQ(d.Endpoint, relays_->Endpoint(i));
    EXPECT_EQ(d.Env, "staging");
  }
}

// Each scripted behaviour as the node's peer checks classify it.
TEST_F(RelayServersTest, BehaviorsAsThePeerChecksSeeThem) {
  // Same helper as above: a default behavior with one knob changed.
  auto with = [](auto set) {
    RelayBehavior b;
    set(b);
    return b;
  };
  const struct {
    const char* name;
    RelayBehavior behavior;
    const char* descriptor;
    const char* hello;
    const char* ready;
    const char* accounting;
  } cases[] = {
      {"correct", RelayBehavior{}, "verified", "verified", "ready", "fresh"},
      {"another key", with([](auto& b) { b.foreign_key = true; }), "invalid", "failed:signature",
       "ready", "invalid"},
      {"one profile more", with([](auto& b) { b.extra_profile = true; }), "mismatch", "verified",
       "ready", "fresh"},
      {"another endpoint", with([](auto& b) { b.other_endpoint = true; }), "mismatch", "verified",
       "ready", "fresh"},
      {"another env", with([](auto& b) { b.other_env = true; }), "mismatch",
       "failed:endpoint-profile-env", "ready", "invalid"},
      {"not ready", with([](auto& b) { b.not_ready = true; }), "verified", "verified", "not_ready",
       "fresh"},
      {"accounting 3720 s old", with([](auto& b) { b.accounting_age = 3720; }), "verified",
       "verified", "ready", "fresh"},
      {"accounting 3721 s old", with([](auto& b) { b.accounting_age = 3721; }), "verified",
       "verified", "ready", "stale"},
      {"accounting 121 s ahead", with([](auto& b) { b.accounting_age = -121; }), "verified",
       "verified", "ready", "stale"},
      {"status 500", with([](auto& b) { b.status = 500; }), "unreachable", "failed:http",
       "not_ready", "unreachable"},
      {"oversized", with([](auto& b) { b.oversized = true; }), "unreachable", "failed:signature",
       "not_ready", "unreachable"},
  };
  // The entry is read once, because behaviors change only the answers and never the directory
  // entry.
  const dpwire::DirNode& e = relays_->relay(1).entry;
  // The accounting cases bracket the freshness limit: 3720 s old is fresh and 3721 s is stale,
  // while 121 s ahead is also stale. A status of 500 makes every route unreachable, and the
  // readiness route then reads as not_ready.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    relays_->SetBehavior(1, c.behavior);
    const desktopnode::Peer p = desktopnode::verifyPeer(base::Context::Background(), *client_,
                                                        "staging", nullptr, clock_, e)
                                    .Record;
    EXPECT_EQ(p.Descriptor, c.descriptor);
    EXPECT_EQ(p.Hello.at(std::string(kRelayProfile)), c.hello);
    EXPECT_EQ(p.Ready, c.ready);
    EXPECT_EQ(p.Accounting, c.accounting);
  }
  // Each verifyPeer call hits all four routes once, so every route counts 11 requests.
  for (std::string_view path :
       {dpwire::kHelloPath, dpwire::kDescriptorPath, dpwire::kReadyPath, dpwire::kAccountingPath}) {
    EXPECT_EQ(relays_->Requests(1, path), std::size(cases)) << path;
  }
}

TEST_F(RelayServersTest, RefusalProbe) {
  // Asks relay 0's hello route for a profile it does not serve and returns the error code from its
  // answer.
  auto refusal = [&] {
    return desktopnode::helloRefusal(base::Context::Background(), *client_, relays_->Endpoint(0));
  };
  EXPECT_EQ(refusal().value(), kProfileNotServedCode);
  RelayBehavior any;
  any.serve_any_profile = true;
  relays_->SetBehavior(0, any);
  // With serve_any_profile the relay answers a signed hello instead of refusing, so no code comes
  // back.
  EXPECT_EQ(refusal().value(), "");
}

TEST_F(RelayServersTest, HungDocumentAnswersOnceReleased) {
  RelayBehavior hang;
  hang.hang = true;
  relays_->SetBehavior(0, hang);
  const dpwire::DirNode& e = relays_->relay(0).entry;
  // The descriptor check blocks until release, so it runs on its own thread.
  auto pending = std::async(std::launch::async, [&] {
    return desktopnode::checkDescriptor(base::Context::Background(), *client_, "staging", e);
  });
  // Waiting until the request is held keeps ReleaseHeld from running before it arrives, which
  // would leave the request held forever.
  ASSERT_TRUE(relays_->WaitHeld(1, kWaitLimit));
  relays_->ReleaseHeld();
  EXPECT_EQ(pending.get(), "verified");
}

TEST_F(RelayServersTest, RefusingRelayIsUnreachable) {
  dpprobe::ProbeResult r = probe(2);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.failure, "unreachable");
  // The connection is refused before any handler runs, so the relay counts no request.
  EXPECT_EQ(relays_->HelloRequests(2), 0);
}

TEST_F(RelayServersTest, ProfileNotServedIsRefusedWithItsCode) {
  httpclient::Request req;
  req.method = httpclient::Method::kPost;
  req.url = relays_->Endpoint(0) + std::string(dpwire::kHelloPath);
  req.content_type = "application/json";
  // A fresh 16-byte ID is used as the nonce, and the only profile asked for is one the relay does
  // not serve.
  req.body = R"({"client_nonce":")" + dpwire::NewID16().value() +
             R"(","profiles":["desktop-refusal-probe.v1"]})";
  auto res = client_->Do(base::Context::Background(), req);
  ASSERT_TRUE(res.ok()) << res.error().text();
  EXPECT_NE(res->status, 200);
  dpwire::ErrorBody body;
  // DecodeJSON returns an error on failure, so false means the body decoded as an error body.
  EXPECT_FALSE(dpwire::DecodeJSON(res->body, &body));
  EXPECT_EQ(body.Code, kProfileNotServedCode);

  // The probe sees that same refusal as a non-200 answer and reports it as "http".
  EXPECT_EQ(probe(0, "other.v1").failure, "http");
}

TEST_F(RelayServersTest, HungRelayAnswersOnceReleased) {
  RelayBehavior hang;
  hang.hang = true;
  relays_->SetBehavior(0, hang);
  auto pending = std::async(std::launch::async, [&] { return probe(0); });
  // Relay 0's probe is now parked on a worker while relay 1 is probed on the test thread.
  ASSERT_TRUE(relays_->WaitHeld(1, kWaitLimit));
  EXPECT_TRUE(probe(1).ok);  // other relays are not held up
  relays_->ReleaseHeld();
  EXPECT_TRUE(pending.get().ok);
}

TEST_F(RelayServersTest, DelayedRelayAnswersWhenItsClockHasMoved) {
  RelayBehavior slow;
  slow.delay = std::chrono::seconds(3);
  relays_->SetBehavior(0, slow);
  auto pending = std::async(std::launch::async, [&] { return probe(0); });
  // The clock is advanced only after the request waits on it; an earlier advance would be missed
  // and the answer would wait for the full 3 s.
  ASSERT_TRUE(relays_->WaitDelayed(1, kWaitLimit));
  clock_.Advance(std::chrono::seconds(2));
  EXPECT_EQ(relays_->Delayed(), 1u);
  // A zero wait_for only checks the future: after 2 of the 3 s the answer must still be pending.
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  clock_.Advance(std::chrono::seconds(1));
  dpprobe::ProbeResult r = pending.get();
  EXPECT_TRUE(r.ok) << r.failure;
  // The fake clock moves only when advanced, so the probe's round-trip time is exactly the 3 s
  // advanced.
  EXPECT_EQ(r.rtt, std::chrono::seconds(3));
}

TEST_F(RelayServersTest, ShutdownEndsHeldAndDelayedRequests) {
  RelayBehavior hang;
  hang.hang = true;
  RelayBehavior slow;
  // An hour of delay never elapses on the fake clock, so only Shutdown can end this request.
  slow.delay = std::chrono::hours(1);
  relays_->SetBehavior(0, hang);
  relays_->SetBehavior(1, slow);
  auto held = std::async(std::launch::async, [&] { return probe(0); });
  auto delayed = std::async(std::launch::async, [&] { return probe(1); });
  // Both requests must be in the server before Shutdown; otherwise they would fail for another
  // reason.
  ASSERT_TRUE(relays_->WaitHeld(1, kWaitLimit));
  ASSERT_TRUE(relays_->WaitDelayed(1, kWaitLimit));
  // Shutdown answers both requests with 503, so neither probe succeeds.
  relays_->Shutdown();
  EXPECT_FALSE(held.get().ok);
  EXPECT_FALSE(delayed.get().ok);
  relays_->Shutdown();  // idempotent
}

TEST_F(RelayServersTest, IndexOutsideTheRelaysIsIgnored) {
  RelayBehavior b;
  b.status = 500;
  // Both -1 and 3 lie outside 0..2 and are ignored.
  relays_->SetBehavior(-1, b);
  relays_->SetBehavior(3, b);
  EXPECT_EQ(relays_->Behavior(3), RelayBehavior{});
  EXPECT_EQ(relays_->HelloRequests(3), 0);
  // Relay 0 still answers correctly, so no relay received the stored status of 500.
  EXPECT_TRUE(probe(0).ok);
}

// Relays listed with an http:// endpoint share one plain server and answer every route.
TEST(RelayServersPlainTest, PlainRelaysAnswerOverHttp) {
  ASSERT_FALSE(httpclient::GlobalInit());
  testsupport::TestCa ca;
  RelayServersOptions o;
  o.count = 3;
  o.plain = {0, 2};
  auto relays = RelayServers::Start(ca, o);
  ASSERT_TRUE(relays.ok()) << relays.error().text();
  RelayServers& r = **relays;
  EXPECT_EQ(r.Endpoint(0), r.PlainBaseUrl() + "/relay/0");
  EXPECT_EQ(r.Endpoint(1), r.BaseUrl() + "/relay/1");
  EXPECT_TRUE(r.PlainBaseUrl().starts_with("http://127.0.0.1:"));
  httpclient::CurlOptions co;
  co.ca_file = ca.ca_file();
  co.ca_file_from_env = false;
  httpclient::CurlClient client(co);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // No clock is given in the options, so the check uses the real clock; the environment is the
    // default "development".
    const desktopnode::Peer p =
        desktopnode::verifyPeer(base::Context::Background(), client, "development", nullptr,
                                base::RealClock(), r.relay(i).entry)
            .Record;
    EXPECT_EQ(p.Descriptor, "verified");
    EXPECT_EQ(p.Hello.at(std::string(kRelayProfile)), "verified");
    EXPECT_EQ(p.Ready, "ready");
    EXPECT_EQ(p.Accounting, "fresh");
    // One peer check asks each relay for its descriptor exactly once.
    EXPECT_EQ(r.Requests(i, dpwire::kDescriptorPath), 1);
  }
  // A plain relay's paths are not served on the other server, nor another relay's on it.
  httpclient::Request req;
  // The plain server has no route for HTTPS relay 1.
  req.url = r.PlainBaseUrl() + "/relay/1" + std::string(dpwire::kReadyPath);
  auto res = client.Do(base::Context::Background(), req);
  ASSERT_TRUE(res.ok()) << res.error().text();
  EXPECT_EQ(res->status, 404);
  // The HTTPS server has no route for plain relay 0.
  req.url = r.BaseUrl() + "/relay/0" + std::string(dpwire::kReadyPath);
  res = client.Do(base::Context::Background(), req);
  ASSERT_TRUE(res.ok()) << res.error().text();
  EXPECT_EQ(res->status, 404);
}

// Many relays share one server: 64 of them answer their own signed hellos concurrently.
TEST(RelayServersScaleTest, SixtyFourRelaysOnOneServer) {
  ASSERT_FALSE(httpclient::GlobalInit());
  testsupport::TestCa ca;
  RelayServersOptions o;
  o.count = 64;
  auto relays = RelayServers::Start(ca, o);
  ASSERT_TRUE(relays.ok()) << relays.error().text();
  httpclient::CurlOptions co;
  co.ca_file = ca.ca_file();
  co.ca_file_from_env = false;
  httpclient::CurlClient client(co);
  std::vector<std::future<dpprobe::ProbeResult>> results;
  // Eight threads each probe eight relays (t, t+8, ... up to 63), so all 64 are probed
  // concurrently over the one client.
  for (int t = 0; t < 8; ++t) {
    results.push_back(std::async(std::launch::async, [&, t] {
      // Starts as a passing result and is replaced by the thread's last failing probe, if any.
      dpprobe::ProbeResult last{true, true, "", {}};
      for (int i = t; i < 64; i += 8) {
        const dpwire::DirNode& e = (*relays)->relay(i).entry;
        dpprobe::ProbeResult r =
            dpprobe::Probe(base::Context::Background(), client, "development", e.Node, e.Endpoint,
                           kRelayProfile, e.DescriptorDigest, base::RealClock());
        if (!r.ok) last = r;
      }
      return last;
    }));
  }
  for (auto& f : results) {
    dpprobe::ProbeResult r = f.get();
    EXPECT_TRUE(r.ok) << r.failure;
  }
  // One hello per relay, with none counted under another relay's index, shows that every path
  // reached its own relay.
  EXPECT_EQ((*relays)->TotalHelloRequests(), 64);
  for (int i = 0; i < 64; ++i) EXPECT_EQ((*relays)->HelloRequests(i), 1);
}

}  // namespace
}  // namespace devnet
