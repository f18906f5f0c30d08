/*
 * Tests Execute, NewReport, Probe and probeWithNonce. Most cases run against a relay double
 * reached through a curl client that takes its CA file from the double, not from the environment.
 * Others use fake clients that script answers, errors and clock moves. The double, one shared
 * FakeClock and the client are created once per suite, and SetUp resets the double's script to a
 * correct answer before each test. Table cases name themselves with SCOPED_TRACE, so a failure
 * points at its row.
 */
#include "node/dpprobe/hello_probe.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>

#include "node/base/context.h"
#include "node/base/fake_clock.h"
#include "node/dpprobe/probe_with_nonce.h"
#include "node/dpprobe/relay_double_testutil.h"
#include "node/dpwire/patterns.h"
#include "node/httpclient/curl_client.h"
#include "node/httpclient/fake_client.h"

namespace dpprobe {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Scripts of the relay double, one knob each.
RelayScript edited(std::function<void(dpwire::Hello&)> edit) {
  RelayScript s;
  s.edit = std::move(edit);
  return s;
}
RelayScript signedBy(std::shared_ptr<const dpwire::Signer> signer) {
  RelayScript s;
  s.signer = std::move(signer);
  return s;
}
RelayScript withStatus(int status) {
  RelayScript s;
  s.status = status;
  return s;
}
RelayScript rawBody(std::string body) {
  RelayScript s;
  s.raw_body = std::move(body);
  return s;
}
// Pads the answer body to a given size, used to land just on and just over the body limit.
RelayScript paddedTo(std::size_t size) {
  RelayScript s;
  s.padded_to = size;
  return s;
}

class HelloProbeTest : public ::testing::Test {
 protected:
  // The HTTP library must be initialised before any client is made. The double and the probes
  // share clock_, so the skew cases differ from the probe's clock by exactly the edited seconds.
  static void SetUpTestSuite() {
    ASSERT_FALSE(httpclient::GlobalInit());
    clock_ = new base::FakeClock();
    relay_ = new RelayDouble(*clock_);
    ASSERT_TRUE(relay_->started());
    httpclient::CurlOptions o;
    o.ca_file = relay_->ca().ca_file();
    o.ca_file_from_env = false;
    client_ = new httpclient::CurlClient(o);
  }
  // Deleted in the reverse order of creation, because the double holds a reference to the clock.
  static void TearDownTestSuite() {
    delete client_;
    delete relay_;
    delete clock_;
  }
  // Without this reset, the last table row's script would leak into the next test.
  void SetUp() override { relay_->Script({}); }

  // An assignment the double answers correctly: its node, profile and descriptor digest, with a
  // fixed ID and challenge. Only the endpoint can be changed.
  static dpwire::ProbeAssignment assignment(std::string endpoint = relay_->endpoint()) {
    dpwire::ProbeAssignment a;
    a.ID = dpwire::hexID('a');
    a.Target = relay_->node();
    a.Profile = kRelayProfile;
    a.ProbeType = "hello";
    a.Challenge = dpwire::hex16('c');
    a.Endpoint = std::move(endpoint);
    a.DescriptorDigest = RelayDouble::digest();
    return a;
  }

  static base::FakeClock* clock_;
  static RelayDouble* relay_;
  static httpclient::CurlClient* client_;
};

base::FakeClock* HelloProbeTest::clock_ = nullptr;
RelayDouble* HelloProbeTest::relay_ = nullptr;
httpclient::CurlClient* HelloProbeTest::client_ = nullptr;

// Answers of the relay and what the assignment's probe makes of them: result, failure, and
// whether a hello is attached (exactly for OK).
TEST_F(HelloProbeTest, ExecuteClassifiesTheRelaysAnswer) {
  // Builds an edit that shifts the hello's ServerTime by s seconds.
  auto skew = [](std::int64_t s) { return [s](dpwire::Hello& h) { h.ServerTime += s; }; };
  const struct {
    const char* name;
    RelayScript script;
    std::string digest;  // the assignment's descriptor digest
    std::string failure;
  } cases[] = {
      {"correct", RelayScript(), RelayDouble::digest(), "-"},
      {"clock 120 ahead", edited(skew(120)), RelayDouble::digest(), "-"},
      {"clock 120 behind", edited(skew(-120)), RelayDouble::digest(), "-"},
      {"clock 121 ahead", edited(skew(121)), RelayDouble::digest(), "clock"},
      {"clock 121 behind", edited(skew(-121)), RelayDouble::digest(), "clock"},
      {"answer above 64 KiB", paddedTo(kHelloBodyLimit + 1), RelayDouble::digest(), "signature"},
      {"answer of exactly 64 KiB", paddedTo(kHelloBodyLimit), RelayDouble::digest(), "-"},
      {"another key", signedBy(dpwire::testEd25519Signer(0x32)), RelayDouble::digest(),
       "signature"},
      {"not JSON", rawBody("<html>"), RelayDouble::digest(), "signature"},
      {"no hello", rawBody(R"({"status":"ok"})"), RelayDouble::digest(), "signature"},
      {"malformed hello", edited([](dpwire::Hello& h) { h.Offered.clear(); }),
       RelayDouble::digest(), "signature"},
      {"another nonce", edited([](dpwire::Hello& h) { h.ClientNonce = dpwire::hex16('e'); }),
       RelayDouble::digest(), "binding"},
      {"names another node", edited([](dpwire::Hello& h) { h.Node = dpwire::hexID('b'); }),
       RelayDouble::digest(), "binding"},
      {"selects another profile", edited([](dpwire::Hello& h) {
         // Selecting a profile other than the one asked for fails even while the asked-for profile
         // is still offered.
         h.Selected = "other.v1";
         h.Offered = {"other.v1", kRelayProfile};
       }),
       RelayDouble::digest(), "endpoint-profile-env"},
      {"another env", edited([](dpwire::Hello& h) { h.Env = "production"; }), RelayDouble::digest(),
       "endpoint-profile-env"},
      {"another endpoint", edited([](dpwire::Hello& h) { h.Endpoint = "https://relay.example"; }),
       RelayDouble::digest(), "endpoint-profile-env"},
      {"another descriptor", RelayScript(), dpwire::hexID('9'), "descriptor"},
      {"empty digest skips the descriptor", RelayScript(), "", "-"},
      {"status 500", withStatus(500), RelayDouble::digest(), "http"},
      {"status 404", withStatus(404), RelayDouble::digest(), "http"},
  };
  // Every answer is reportable. The result is OK exactly when there is no failure, and a hello is
  // attached exactly then.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    relay_->Script(c.script);
    dpwire::ProbeAssignment a = assignment();
    a.DescriptorDigest = c.digest;
    ProbeOutcome o = Execute(base::Context::Background(), *client_, kRelayEnv, *clock_, a);
    EXPECT_TRUE(o.reportable);
    EXPECT_EQ(o.failure, c.failure);
    EXPECT_EQ(o.result, c.failure == "-" ? "OK" : "FAIL");
    EXPECT_EQ(o.hello.has_value(), c.failure == "-");
    // The fake clock does not move during the real exchange, so started_at equals its current
    // time.
    EXPECT_EQ(o.started_at, clock_->Now().UnixSeconds());
    if (o.hello) {
      // An attached hello echoes the assignment's challenge and the profile asked for.
      EXPECT_EQ(o.hello->ClientNonce, a.Challenge);
      EXPECT_EQ(o.hello->Selected, a.Profile);
    }
  }
}

TEST_F(HelloProbeTest, SendsTheNonceAndTheOneProfileAsCompactJSON) {
  // The answer does not matter here; only the request sent is checked.
  httpclient::FakeClient fake([](const base::Context&, const httpclient::Request&) {
    return base::Result<httpclient::Response>(httpclient::Response{500, "", false});
  });
  Execute(base::Context::Background(), fake, kRelayEnv, *clock_, assignment());
  const std::vector<httpclient::Request> requests = fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  const httpclient::Request& req = requests[0];
  EXPECT_EQ(req.method, httpclient::Method::kPost);
  EXPECT_EQ(req.url, relay_->endpoint() + "/v2/hello");
  EXPECT_EQ(req.content_type, "application/json");
  // Compact JSON with just the nonce and the assignment's single profile.
  EXPECT_EQ(req.body,
            R"({"client_nonce":")" + dpwire::hex16('c') + R"(","profiles":["probe.v1"]})");
  // An oversized answer is truncated, not rejected by the client, so it fails later when the hello
  // is decoded.
  EXPECT_EQ(req.body_limit, 65536u);
  EXPECT_EQ(req.overflow, httpclient::Overflow::kTruncate);
}

// A port that is bound but not listening: connections to it are refused at once.
class ClosedPort {
 public:
  // Binds to loopback port 0 so the kernel picks a free port, then reads that port back. The
  // socket never listens, so connections are refused. port_ stays 0 if any step fails.
  ClosedPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port_ = ntohs(addr.sin_port);
    }
  }
  ~ClosedPort() {
    // Closing the socket releases the port.
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

TEST_F(HelloProbeTest, RefusedConnectionIsUnreachable) {
  ClosedPort closed;
  ASSERT_GT(closed.port(), 0);
  ProbeOutcome o =
      Execute(base::Context::Background(), *client_, kRelayEnv, *clock_,
              assignment("https://127.0.0.1:" + std::to_string(closed.port()) + "/relay"));
  EXPECT_TRUE(o.reportable);
  EXPECT_EQ(o.result, "FAIL");
  EXPECT_EQ(o.failure, "unreachable");
}

// The exchange outlives the probe's deadline (the fake client moves the clock past it): a
// missing answer or an error status then counts as "timeout"; without a passed deadline
// they keep their own codes.
TEST_F(HelloProbeTest, FailureAtTheDeadlineIsTimeout) {
  const struct {
    const char* name;
    bool answer;  // a 503 answer, else no answer
    bool past_deadline;
    const char* failure;
  } cases[] = {
      {"no answer at the deadline", false, true, "timeout"},
      {"error status at the deadline", true, true, "timeout"},
      {"no answer before the deadline", false, false, "unreachable"},
      {"error status before the deadline", true, false, "http"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::FakeClock clock;
    // The deadline is 5 s ahead on this test's own fake clock.
    base::Context ctx = base::Context::Background(clock).WithTimeout(seconds(5));
    httpclient::FakeClient fake(
        [&](const base::Context& rctx,
            const httpclient::Request&) -> base::Result<httpclient::Response> {
          // A 5 s advance reaches the deadline, so the request context is done; a 4 s advance
          // stays before it.
          clock.Advance(c.past_deadline ? seconds(5) : seconds(4));
          if (c.answer) return httpclient::Response{503, "busy", false};
          // Wraps the context's error, so the probe's context reports an expired deadline.
          if (rctx.Done()) return base::Error::WithCause("Post: deadline", rctx.Err());
          return base::Error::WithCause("Post: reset", httpclient::ErrNoAnswer());
        });
    ProbeOutcome o = Execute(ctx, fake, kRelayEnv, clock, assignment());
    EXPECT_TRUE(o.reportable);
    EXPECT_EQ(o.failure, c.failure);
    // The round-trip time is measured on the same fake clock, so it equals the advance.
    EXPECT_EQ(o.rtt, c.past_deadline ? seconds(5) : seconds(4));
  }
}

TEST_F(HelloProbeTest, CancelledProbeIsUnreachableNotTimeout) {
  base::Context ctx = base::Context::Background(*clock_).WithTimeout(seconds(5));
  // Cancelled, not expired, so the deadline rule does not apply and the failure stays unreachable.
  ctx.Cancel();
  ProbeOutcome o = Execute(ctx, *client_, kRelayEnv, *clock_, assignment());
  EXPECT_EQ(o.failure, "unreachable");
}

TEST_F(HelloProbeTest, EndpointThatFormsNoRequestIsNotReported) {
  // A trailing newline, a control byte, a bad percent escape and a DEL byte each stop the request
  // from being formed.
  for (const std::string& endpoint :
       std::vector<std::string>{relay_->endpoint() + "\n", relay_->endpoint() + "/a\x01",
                                relay_->endpoint() + "/%zz", relay_->endpoint() + "\x7f"}) {
    SCOPED_TRACE(endpoint);
    httpclient::FakeClient fake([](const base::Context&, const httpclient::Request&) {
      return base::Result<httpclient::Response>(httpclient::Response{200, "", false});
    });
    ProbeOutcome o =
        Execute(base::Context::Background(), fake, kRelayEnv, *clock_, assignment(endpoint));
    EXPECT_FALSE(o.reportable);
    // The client is never called.
    EXPECT_TRUE(fake.requests().empty());
    // NewReport refuses the unreportable outcome before it reads any other field.
    auto report = NewReport(dpwire::hexID('7'), kRelayEnv, 3, o, 1, assignment());
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error().text(), "dpprobe: a prober-side failure is not reported");
  }
}

TEST_F(HelloProbeTest, RoundTripIsMeasuredThroughTheChecks) {
  // The checks fail with http, yet the round-trip time still covers the whole request.
  httpclient::FakeClient fake([&](const base::Context&, const httpclient::Request&) {
    clock_->Advance(milliseconds(1500));
    return base::Result<httpclient::Response>(httpclient::Response{404, "", false});
  });
  ProbeOutcome o = Execute(base::Context::Background(), fake, kRelayEnv, *clock_, assignment());
  EXPECT_EQ(o.rtt, milliseconds(1500));
}

TEST_F(HelloProbeTest, ProbeSendsAFreshNonceEachTime) {
  // Earlier tests in the suite already sent bodies to the double, so only the new ones are
  // counted.
  const std::size_t before = relay_->bodies().size();
  for (int i = 0; i < 2; ++i) {
    ProbeResult r = Probe(base::Context::Background(), *client_, kRelayEnv, relay_->node(),
                          relay_->endpoint(), kRelayProfile, RelayDouble::digest(), *clock_);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.clock_ok);
    EXPECT_EQ(r.failure, "");
  }
  std::vector<std::string> bodies = relay_->bodies();
  ASSERT_EQ(bodies.size(), before + 2);
  std::set<std::string> nonces;
  for (std::size_t i = before; i < bodies.size(); ++i) {
    auto j = nlohmann::json::parse(bodies[i]);
    std::string nonce = j["client_nonce"].get<std::string>();
    EXPECT_TRUE(dpwire::hex16Pattern.Match(nonce)) << nonce;
    nonces.insert(nonce);
  }
  // Two probes gave two different nonces.
  EXPECT_EQ(nonces.size(), 2u);
}

TEST_F(HelloProbeTest, ProbeKeepsAVerifiedHelloWithABadClock) {
  const struct {
    const char* name;
    RelayScript script;
    std::string digest;
    bool ok;
    bool clock_ok;
    const char* failure;
  } cases[] = {
      {"skewed", edited([](dpwire::Hello& h) { h.ServerTime -= 600; }), "", true, false, ""},
      {"no digest to compare", RelayScript(), "", true, true, ""},
      {"another nonce", edited([](dpwire::Hello& h) { h.ClientNonce = dpwire::hex16('e'); }), "",
       false, false, "binding"},
      {"server error", withStatus(500), "", false, false, "http"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    relay_->Script(c.script);
    ProbeResult r = Probe(base::Context::Background(), *client_, kRelayEnv, relay_->node(),
                          relay_->endpoint(), kRelayProfile, c.digest, *clock_);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.clock_ok, c.clock_ok);
    EXPECT_EQ(r.failure, c.failure);
  }
}

// A target id that is not a key fails the signature check, and no hello is kept.
TEST_F(HelloProbeTest, TargetIdThatIsNoKeyFailsTheSignature) {
  // A target id that is not a key: nothing can verify, whatever the relay signs.
  NonceProbeResult r =
      probeWithNonce(base::Context::Background(), *client_, kRelayEnv, "0x1234", relay_->endpoint(),
                     kRelayProfile, "", dpwire::hex16('c'), *clock_);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.failure, "signature");
  EXPECT_FALSE(r.hello.has_value());
}

}  // namespace
}  // namespace dpprobe
