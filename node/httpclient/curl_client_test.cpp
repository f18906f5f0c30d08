#include "node/httpclient/curl_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <semaphore>
#include <thread>

#include "node/httpclient/fake_client.h"
#include "testsupport/https_server.h"
#include "testsupport/test_ca.h"

namespace httpclient {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A hang that the client gives up on must end well within this; the real bound is about
// the poll interval, this only catches a transfer that does not stop.
constexpr auto kNoHang = std::chrono::seconds(3);

class CurlClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_FALSE(GlobalInit());
    ca_ = new testsupport::TestCa();
    server_ = new testsupport::HttpsTestServer(*ca_);
    auto& s = server_->server();
    s.Get("/ok", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello", "text/plain");
    });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("nope", "text/plain");
    });
    s.Get("/busy", [](const httplib::Request&, httplib::Response& res) {
      res.status = 503;
      res.set_content("busy", "text/plain");
    });
    s.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "/ok");
      res.set_content("moved", "text/plain");
    });
    s.Get("/size/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::string(std::stoul(req.matches[1]), 'x'), "application/octet-stream");
    });
    s.Get("/hang", [](const httplib::Request&, httplib::Response& res) {
      hanging_->release();
      server_->Hold();
      res.set_content("late", "text/plain");
    });
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
      std::string out = req.method + "\n";
      for (const char* h : {"User-Agent", "Accept", "Content-Type", "Expect"}) {
        out += std::string(h) + "=" + (req.has_header(h) ? req.get_header_value(h) : "-") + "\n";
      }
      res.set_content(out + req.body, "text/plain");
    };
    s.Get("/echo", echo);
    s.Post("/echo", echo);
    ASSERT_TRUE(server_->Start());
  }

  static void TearDownTestSuite() {
    delete server_;
    delete ca_;
  }

  CurlOptions trusting() const {
    CurlOptions o;
    o.ca_file = ca_->ca_file();
    return o;
  }

  static Request get(const std::string& path) {
    Request r;
    r.url = server_->Url(path);
    return r;
  }

  static testsupport::TestCa* ca_;
  static testsupport::HttpsTestServer* server_;
  static std::counting_semaphore<>* hanging_;  // released by each /hang request that arrives
};

testsupport::TestCa* CurlClientTest::ca_ = nullptr;
testsupport::HttpsTestServer* CurlClientTest::server_ = nullptr;
std::counting_semaphore<>* CurlClientTest::hanging_ = new std::counting_semaphore<>(0);

TEST_F(CurlClientTest, AnswersCarryStatusAndBodyAndRedirectsAreNotFollowed) {
  CurlClient client(trusting());
  struct Case {
    const char* path;
    int status;
    const char* body;
  };
  for (const Case& c : {Case{"/ok", 200, "hello"}, Case{"/missing", 404, "nope"},
                        Case{"/busy", 503, "busy"}, Case{"/redirect", 302, "moved"}}) {
    auto r = client.Do(base::Context::Background(), get(c.path));
    ASSERT_TRUE(r.ok()) << c.path << ": " << r.error().text();
    EXPECT_EQ(r->status, c.status) << c.path;
    EXPECT_EQ(r->body, c.body) << c.path;
    EXPECT_FALSE(r->truncated);
  }
}

TEST_F(CurlClientTest, SendsUserAgentHeadersAndPostBody) {
  CurlOptions o = trusting();
  o.user_agent = "velmo-probe";
  CurlClient client(o);
  Request post = get("/echo");
  post.method = Method::kPost;
  post.body = R"({"a":1})";
  post.content_type = "application/json";
  post.accept = "application/json";
  auto r = client.Do(base::Context::Background(), post);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->body,
            "POST\nUser-Agent=velmo-probe\nAccept=application/json\n"
            "Content-Type=application/json\nExpect=-\n{\"a\":1}");

  // A plain GET carries no Accept or Content-Type of curl's own.
  r = client.Do(base::Context::Background(), get("/echo"));
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->body, "GET\nUser-Agent=velmo-probe\nAccept=-\nContent-Type=-\nExpect=-\n");
}

TEST_F(CurlClientTest, BodyLimit) {
  CurlClient client(trusting());
  struct Case {
    std::size_t size, limit;
    Overflow overflow;
    bool answered, truncated;
    std::size_t kept;
  };
  const Case cases[] = {
      {1000, 1000, Overflow::kFail, true, false, 1000},
      {1001, 1000, Overflow::kFail, false, false, 0},
      {1001, 1000, Overflow::kTruncate, true, true, 1000},
      {0, 0, Overflow::kFail, true, false, 0},
      {5 * 1024 * 1024, kDefaultBodyLimit, Overflow::kFail, false, false, 0},
  };
  for (const Case& c : cases) {
    Request req = get("/size/" + std::to_string(c.size));
    req.body_limit = c.limit;
    req.overflow = c.overflow;
    auto r = client.Do(base::Context::Background(), req);
    ASSERT_EQ(r.ok(), c.answered) << c.size << "/" << c.limit << ": " << r.error().text();
    if (c.answered) {
      EXPECT_EQ(r->status, 200);
      EXPECT_EQ(r->truncated, c.truncated);
      EXPECT_EQ(r->body.size(), c.kept);
    } else {
      EXPECT_TRUE(r.error().Is(ErrTooLarge()));
      EXPECT_EQ(r.error().text(), "answer is too large");
      EXPECT_EQ(r.error().http_status(), 200);  // an answer came, but it was refused
    }
  }
}

TEST_F(CurlClientTest, CancellationEndsAHangingRequest) {
  CurlClient client(trusting());
  base::Context ctx = base::Context::Background().WithCancel();
  std::thread canceller([&] {
    hanging_->acquire();  // the server holds the request
    ctx.Cancel();
  });
  const auto start = steady_clock::now();
  auto r = client.Do(ctx, get("/hang"));
  const auto took = steady_clock::now() - start;
  canceller.join();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is(base::ErrCanceled())) << r.error().text();
  EXPECT_EQ(r.error().text(), "Get \"" + server_->Url("/hang") + "\": context canceled");
  EXPECT_LT(took, kNoHang);

  // An ended context sends nothing.
  r = client.Do(ctx, get("/ok"));
  EXPECT_TRUE(r.error().Is(base::ErrCanceled()));
}

TEST_F(CurlClientTest, ShortContextDeadlineWins) {
  CurlClient client(trusting());  // 20 s per request
  base::Context ctx = base::Context::Background().WithTimeout(milliseconds(300));
  const auto start = steady_clock::now();
  auto r = client.Do(ctx, get("/hang"));
  const auto took = steady_clock::now() - start;
  hanging_->try_acquire_for(kNoHang);  // so later tests do not see this request
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is(base::ErrDeadlineExceeded())) << r.error().text();
  EXPECT_GE(took, milliseconds(250));
  EXPECT_LT(took, kNoHang);
}

TEST_F(CurlClientTest, ClientTimeOut) {
  CurlOptions o = trusting();
  o.timeout = milliseconds(300);
  CurlClient client(o);
  auto r = client.Do(base::Context::Background(), get("/hang"));
  hanging_->try_acquire_for(kNoHang);  // so later tests do not see this request
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is(ErrTimeout())) << r.error().text();
  EXPECT_FALSE(r.error().Is(base::ErrDeadlineExceeded()));
}

TEST_F(CurlClientTest, TrustComesFromTheCaFileOrSslCertFile) {
  testsupport::TestCa other;
  struct Case {
    const char* name;
    std::string ca_file;
    bool from_env;
    const char* env;  // SSL_CERT_FILE, null: unset
    bool trusted;
  };
  const Case cases[] = {
      {"system roots only", "", false, nullptr, false},
      {"another CA", other.ca_file(), false, nullptr, false},
      {"test CA", ca_->ca_file(), false, nullptr, true},
      {"SSL_CERT_FILE", "", true, ca_->ca_file().c_str(), true},
      {"SSL_CERT_FILE ignored", "", false, ca_->ca_file().c_str(), false},
      {"SSL_CERT_FILE unset", "", true, nullptr, false},
  };
  for (const Case& c : cases) {
    if (c.env) {
      setenv("SSL_CERT_FILE", c.env, 1);
    } else {
      unsetenv("SSL_CERT_FILE");
    }
    CurlOptions o;
    o.ca_file = c.ca_file;
    o.ca_file_from_env = c.from_env;
    CurlClient client(o);
    auto r = client.Do(base::Context::Background(), get("/ok"));
    unsetenv("SSL_CERT_FILE");
    EXPECT_EQ(r.ok(), c.trusted) << c.name << ": " << r.error().text();
    if (!c.trusted) {
      EXPECT_TRUE(r.error().Is(ErrNoAnswer())) << c.name;
    }
  }
}

TEST_F(CurlClientTest, NoAnswerFromClosedPortOrForeignScheme) {
  // A port that was free a moment ago and has no listener now.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(fd);
  const std::string url = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";

  CurlClient client(trusting());
  for (const std::string& u : {url, std::string("file:///etc/hostname")}) {
    Request req;
    req.url = u;
    auto r = client.Do(base::Context::Background(), req);
    ASSERT_FALSE(r.ok()) << u;
    EXPECT_TRUE(r.error().Is(ErrNoAnswer())) << r.error().text();
    EXPECT_EQ(r.error().text().rfind("Get \"" + u + "\": ", 0), 0u) << r.error().text();
    EXPECT_EQ(r.error().http_status(), 0);
  }
}

TEST(FakeClientTest, AnswersAndRecords) {
  FakeClient fake([](const base::Context&, const Request& req) -> base::Result<Response> {
    if (req.url == "down") return base::Error::WithCause("Get \"down\": refused", ErrNoAnswer());
    return Response{200, "ok", false};
  });
  Client& client = fake;
  Request up;
  up.url = "up";
  EXPECT_EQ(client.Do(base::Context::Background(), up)->body, "ok");
  Request down;
  down.url = "down";
  EXPECT_TRUE(client.Do(base::Context::Background(), down).error().Is(ErrNoAnswer()));
  ASSERT_EQ(fake.requests().size(), 2u);
  EXPECT_EQ(fake.requests()[1].url, "down");
}

}  // namespace
}  // namespace httpclient
