// The registry reader over real HTTPS (curl against a test server): every kind of answer the
// registry may give, as the bytes arrive on the wire.
#include <gtest/gtest.h>

#include <map>
#include <semaphore>
#include <string>
#include <thread>

#include "node/base/fake_clock.h"
#include "node/canonicalnode/errors.h"
#include "node/canonicalnode/nodebind/nodebind_testutil.h"
#include "node/canonicalnode/nodebind/registry_client.h"
#include "node/dpwire/json_fields.h"
#include "node/httpclient/curl_client.h"
#include "testsupport/https_server.h"
#include "testsupport/test_ca.h"

namespace nodebind {
namespace {

// Each Kind is one registry behaviour, selected through kNodes by the node id asked for; the ids
// are nodeOf(digit).
enum class Kind {
  kBound,
  kNotFound,
  kNotFoundEmpty,
  kHugeNotFound,
  kAnother,
  kRedirect,
  k5xx,
  kHang
};

std::string nodeOf(char c) { return "0x" + std::string(64, c); }

const std::map<std::string, Kind> kNodes = {
    {nodeOf('1'), Kind::kBound},         {nodeOf('2'), Kind::kNotFound},
    {nodeOf('3'), Kind::kNotFoundEmpty}, {nodeOf('4'), Kind::kHugeNotFound},
    {nodeOf('5'), Kind::kAnother},       {nodeOf('6'), Kind::kRedirect},
    {nodeOf('7'), Kind::k5xx},           {nodeOf('8'), Kind::kHang},
};

class RegistryHttpsTest : public ::testing::Test {
 protected:
  // Built once for the suite. The handler answers 400 to any unlisted node id or to a request
  // without "Accept: application/json", so a wrong request shows up as an unexpected outcome.
  static void SetUpTestSuite() {
    ASSERT_FALSE(httpclient::GlobalInit());
    ca_ = new testsupport::TestCa();
    server_ = new testsupport::HttpsTestServer(*ca_);
    server_->server().Get(
        std::string(kNodePath), [](const httplib::Request& req, httplib::Response& res) {
          const std::string node = req.get_param_value("node_id");
          auto it = kNodes.find(node);
          if (it == kNodes.end() || req.get_header_value("Accept") != "application/json") {
            res.status = 400;
            return;
          }
          canonicalnode::PublicNode pn;
          pn.NodeID = node;
          pn.Status = "active";
          pn.Ownership = "CANONICAL_BOUND";
          switch (it->second) {
            case Kind::kBound:
              res.set_content(R"({"node":)" + dpwire::EncodeJSON(pn) + "}", "application/json");
              break;
            case Kind::kNotFound:
              res.status = 404;
              res.set_content(R"({"code":"NOT_FOUND","error":"no such node"})", "application/json");
              break;
            case Kind::kNotFoundEmpty:
              res.status = 404;
              break;
            case Kind::kHugeNotFound:
              res.status = 404;
              // 5000 padding bytes put this 404 over kMaxNotFoundBody, so Resolve reports a
              // malformed answer.
              res.set_content(R"({"code":"NOT_FOUND","pad":")" + std::string(5000, 'x') + "\"}",
                              "application/json");
              break;
            case Kind::kAnother:
              pn.NodeID = nodeOf('f');
              res.set_content(R"({"node":)" + dpwire::EncodeJSON(pn) + "}", "application/json");
              break;
            case Kind::kRedirect:
              // The Location points at the bound node, yet the expected outcome is status 302, so
              // the client must not follow it.
              res.status = 302;
              res.set_header("Location",
                             server_->Url(std::string(kNodePath)) + "?node_id=" + nodeOf('1'));
              break;
            case Kind::k5xx:
              res.status = 502;
              // A NOT_FOUND code on a 502 must not be read as an unknown node.
              res.set_content(R"({"code":"NOT_FOUND"})", "application/json");
              break;
            case Kind::kHang:
              // Releasing the semaphore tells the test that the request has arrived; Hold then
              // keeps it open, so only the client side can end it.
              hanging_->release();
              server_->Hold();
              res.status = 503;
              break;
          }
        });
    ASSERT_TRUE(server_->Start());
  }
  static void TearDownTestSuite() {
    delete server_;
    delete ca_;
  }

  // Held requests stay held until the server goes away at the end of the suite.
  static std::shared_ptr<httpclient::Client> client() {
    httpclient::CurlOptions o;
    // Server certificates are verified against the test CA's file only, with the environment's CA
    // setting ignored. No time-out is set, so a held request ends only through its context.
    o.ca_file = ca_->ca_file();
    o.ca_file_from_env = false;
    return std::make_shared<httpclient::CurlClient>(o);
  }
  static Reader reader() {
    // The registry URL is the local server's https address on its port.
    return Reader{"https://127.0.0.1:" + std::to_string(server_->port()), client()};
  }

  static testsupport::TestCa* ca_;
  static testsupport::HttpsTestServer* server_;
  static std::counting_semaphore<>* hanging_;
};

testsupport::TestCa* RegistryHttpsTest::ca_ = nullptr;
testsupport::HttpsTestServer* RegistryHttpsTest::server_ = nullptr;
// Starts at zero, so acquire blocks until the hanging handler has received a request.
std::counting_semaphore<>* RegistryHttpsTest::hanging_ = new std::counting_semaphore<>(0);

TEST_F(RegistryHttpsTest, AnswerKinds) {
  struct Case {
    char node;
    std::string want;
  };
  const Case cases[] = {
      {'1', "ok"},
      {'2', "canonicalnode: unknown node"},
      {'3', "canonical registry answered 404 without NOT_FOUND"},
      {'4', "canonical registry answer is malformed"},
      {'5', "the registry answered for another node"},
      {'6', "canonical registry status 302"},
      {'7', "canonical registry status 502"},
  };
  for (const Case& c : cases) {
    base::Result<canonicalnode::PublicNode> r =
        reader().Resolve(base::Context::Background(), nodeOf(c.node));
    EXPECT_EQ(r.ok() ? "ok" : r.error().text(), c.want) << c.node;
    if (r.ok()) {
      EXPECT_EQ(r->Ownership, "CANONICAL_BOUND");
    }
  }
}

TEST_F(RegistryHttpsTest, AHangingRegistryEndsWithItsContext) {
  base::Context ctx = base::Context::Background().WithCancel();
  // Cancelling only after the request is held makes the failure come from cancellation, not from
  // an early refusal.
  std::jthread canceller([&] {
    hanging_->acquire();
    ctx.Cancel();
  });
  base::Result<canonicalnode::PublicNode> r = reader().Resolve(ctx, nodeOf('8'));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "canonical registry unreachable");
  EXPECT_TRUE(r.error().Is(errRegistryUnreachable));
}

TEST_F(RegistryHttpsTest, AHangingRegistryEndsAtTheDeadline) {
  base::FakeClock clock;
  // The deadline runs on the fake clock. Advancing it 31 seconds once the request is held passes
  // the 30-second deadline without real waiting.
  base::Context ctx = base::Context::Background(clock).WithTimeout(std::chrono::seconds(30));
  std::jthread advancer([&] {
    hanging_->acquire();
    clock.Advance(std::chrono::seconds(31));
  });
  GetResult got =
      Get(ctx, client(), "https://127.0.0.1:" + std::to_string(server_->port()), nodeOf('8'));
  EXPECT_TRUE(got.Err.Is(errRegistryUnreachable)) << got.Err.text();
  // Get keeps the transport's reason in its text, unlike Resolve.
  EXPECT_NE(got.Err.text().find("context deadline exceeded"), std::string::npos) << got.Err.text();
}

}  // namespace
}  // namespace nodebind
