#include "node/httpclient/curl_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <semaphore>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "node/httpclient/fake_client.h"
#include "testsupport/https_server.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_ca.h"

namespace httpclient {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A hang that the client gives up on must end well within this; the real bound is about
// the poll interval, this only catches a transfer that does not stop.
constexpr auto kNoHang = std::chrono::seconds(3);

// libcurl's reason for a server whose certificate no trusted CA signed.
constexpr const char* kUntrusted =
    "SSL certificate problem: unable to get local issuer certificate";

class CurlClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_FALSE(GlobalInit());
    ca_ = new testsupport::TestCa();
    server_ = new testsupport::HttpsTestServer(*ca_);
    auto& s = server_->server();
    // A thread for each connection a client keeps, besides those the "/hang" requests hold
    // until the end.
    s.new_task_queue = [] { return new httplib::ThreadPool(32); };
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
    // The client's port: one per connection.
    auto port = [](const httplib::Request& req, httplib::Response& res) {
      res.status = req.has_param("status") ? std::stoi(req.get_param_value("status")) : 200;
      res.set_content(std::to_string(req.remote_port), "text/plain");
    };
    s.Get("/port", port);
    s.Post("/port", port);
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
  testsupport::TestCa other, third;
  // Files of several roots, as the system's bundle is. Every test CA has the same subject
  // name, so the server's CA must be told from the others by its key.
  testsupport::TempDir dir;
  auto bundle = [&](const char* name, std::initializer_list<std::string> files) {
    std::string pem, one;
    for (const std::string& f : files) {
      EXPECT_TRUE(testsupport::ReadFile(f, &one)) << f;
      pem += one;
    }
    EXPECT_TRUE(testsupport::WriteFile(dir.File(name), pem));
    return dir.File(name);
  };
  const std::string among_others =
      bundle("among-others.pem", {other.ca_file(), ca_->ca_file(), third.ca_file()});
  const std::string last = bundle("last.pem", {other.ca_file(), third.ca_file(), ca_->ca_file()});
  const std::string twice = bundle("twice.pem", {ca_->ca_file(), ca_->ca_file()});
  const std::string others = bundle("others.pem", {other.ca_file(), third.ca_file()});
  // The test CA in OpenSSL's "TRUSTED CERTIFICATE" form, whose trust settings refuse it for
  // servers: those settings must come along with the certificate.
  const std::string rejecting = dir.File("rejecting.pem");
  {
    std::unique_ptr<FILE, decltype(&std::fclose)> in(std::fopen(ca_->ca_file().c_str(), "r"),
                                                     std::fclose);
    ASSERT_TRUE(in);
    std::unique_ptr<X509, decltype(&X509_free)> ca(
        PEM_read_X509(in.get(), nullptr, nullptr, nullptr), X509_free);
    ASSERT_TRUE(ca);
    ASSERT_EQ(X509_add1_reject_object(ca.get(), OBJ_nid2obj(NID_server_auth)), 1);
    std::unique_ptr<FILE, decltype(&std::fclose)> out(std::fopen(rejecting.c_str(), "w"),
                                                      std::fclose);
    ASSERT_TRUE(out);
    ASSERT_EQ(PEM_write_X509_AUX(out.get(), ca.get()), 1);
  }
  struct Case {
    const char* name;
    std::string ca_file;
    bool from_env;
    const char* env;  // SSL_CERT_FILE, null: unset
    bool trusted;
    const char* reason = kUntrusted;  // libcurl's words when not trusted
  };
  const Case cases[] = {
      {"system roots only", "", false, nullptr, false},
      {"another CA", other.ca_file(), false, nullptr, false},
      {"test CA", ca_->ca_file(), false, nullptr, true},
      {"SSL_CERT_FILE", "", true, ca_->ca_file().c_str(), true},
      {"SSL_CERT_FILE ignored", "", false, ca_->ca_file().c_str(), false},
      {"SSL_CERT_FILE unset", "", true, nullptr, false},
      {"test CA among others of its name", among_others, false, nullptr, true},
      {"test CA last in a bundle", last, false, nullptr, true},
      {"test CA twice", twice, false, nullptr, true},
      {"a bundle of other CAs", others, false, nullptr, false},
      {"test CA refused for servers by its trust settings", rejecting, false, nullptr, false,
       "SSL certificate problem: certificate rejected"},
      {"a bundle in SSL_CERT_FILE", "", true, among_others.c_str(), true},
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
      // The words the app shows for an untrusted server.
      EXPECT_EQ(r.error().text(), "Get \"" + server_->Url("/ok") + "\": " + c.reason) << c.name;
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

TEST_F(CurlClientTest, SequentialRequestsReuseOneConnection) {
  CurlClient client(trusting());
  struct Case {
    Method method;
    const char* path;
    int status;
  };
  // Fewer than the test server's requests per connection (5).
  const Case cases[] = {{Method::kGet, "/port", 200},
                        {Method::kPost, "/port", 200},
                        {Method::kGet, "/port?status=404", 404},
                        {Method::kGet, "/port?status=302", 302}};
  std::set<std::string> ports;
  for (const Case& c : cases) {
    Request req = get(c.path);
    req.method = c.method;
    req.body = "{}";
    auto r = client.Do(base::Context::Background(), req);
    ASSERT_TRUE(r.ok()) << c.path << ": " << r.error().text();
    EXPECT_EQ(r->status, c.status) << c.path;
    ports.insert(r->body);
  }
  EXPECT_EQ(ports.size(), 1u) << "connections opened for " << std::size(cases) << " requests";

  // A refused body ends its connection; the next request opens a new one and works.
  Request big = get("/size/2000");
  big.body_limit = 1000;
  ASSERT_TRUE(client.Do(base::Context::Background(), big).error().Is(ErrTooLarge()));
  auto r = client.Do(base::Context::Background(), get("/port"));
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(ports.count(r->body), 0u);
}

// The server gone since the last answer (stopped, its port closed): the next request on
// the same client fails as a first request would, not on the connection it left open.
TEST_F(CurlClientTest, AServerGoneSinceTheLastAnswerIsNotReached) {
  for (Method method : {Method::kGet, Method::kPost}) {
    const char* name = method == Method::kGet ? "GET" : "POST";
    auto gone = std::make_unique<testsupport::HttpsTestServer>(*ca_);
    gone->server().set_keep_alive_timeout(1);  // its stop waits for kept connections
    auto ok = [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello", "text/plain");
    };
    gone->server().Get("/ok", ok);
    gone->server().Post("/ok", ok);
    ASSERT_TRUE(gone->Start());
    CurlClient client(trusting());
    Request req;
    req.method = method;
    req.url = gone->Url("/ok");
    req.body = "{}";
    auto r = client.Do(base::Context::Background(), req);
    ASSERT_TRUE(r.ok()) << name << ": " << r.error().text();
    gone.reset();
    r = client.Do(base::Context::Background(), req);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_TRUE(r.error().Is(ErrNoAnswer())) << name << ": " << r.error().text();
    EXPECT_NE(r.error().text().find("Couldn't connect to server"), std::string::npos)
        << name << ": " << r.error().text();
  }
}

TEST_F(CurlClientTest, ConcurrentRequestsAllAnswered) {
  CurlClient client(trusting());
  constexpr int kThreads = 6, kEach = 4;
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < kEach; ++j) {
        auto r = client.Do(base::Context::Background(), get("/ok"));
        if (r.ok() && r->body == "hello") ++answered;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(answered.load(), kThreads * kEach);
}

// A server that keeps every connection for the tests of how many a client opens: threads
// enough for each to hold one, and no limit on the requests per connection that matters.
// "/port" answers with the client's port; "/wave" too, once as many requests as the wave
// has are in it at once (or on Release, or once kNoHang has passed), so that a wave's
// requests all run together.
class KeepingServer {
 public:
  KeepingServer(const testsupport::TestCa& ca, int wave) : server_(ca), wave_(wave) {
    auto& s = server_.server();
    s.new_task_queue = [] { return new httplib::ThreadPool(32); };
    s.set_keep_alive_max_count(1000);
    s.Get("/port", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.remote_port), "text/plain");
    });
    s.Get("/wave", [this](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock lock(mu_);
      const int ends = (arrived_++ / wave_ + 1) * wave_;
      cv_.notify_all();
      cv_.wait_for(lock, kNoHang, [&] { return released_ || arrived_ >= ends; });
      res.set_content(std::to_string(req.remote_port), "text/plain");
    });
  }
  bool Start() { return server_.Start(); }
  std::string Url(const std::string& path) const { return server_.Url(path); }
  // Blocks until n requests have come into "/wave" in all.
  bool WaitArrived(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kNoHang, [&] { return arrived_ >= n; });
  }
  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  testsupport::HttpsTestServer server_;
  const int wave_;
  std::mutex mu_;
  std::condition_variable cv_;
  int arrived_ = 0;
  bool released_ = false;
};

// Workers that share one client each keep a connection: every wave after the first runs on
// the connections the first one opened.
TEST_F(CurlClientTest, ConcurrentWorkersKeepAConnectionEach) {
  for (int workers : {4, 16}) {
    constexpr int kWaves = 4;
    KeepingServer keeping(*ca_, workers);
    ASSERT_TRUE(keeping.Start());
    CurlClient client(trusting());
    std::mutex mu;
    std::set<std::string> ports;
    int answered = 0;
    std::barrier waves(workers);  // each wave's slots are back before the next one starts
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i) {
      threads.emplace_back([&] {
        for (int w = 0; w < kWaves; ++w) {
          Request req;
          req.url = keeping.Url("/wave");
          auto r = client.Do(base::Context::Background(), req);
          {
            std::lock_guard lock(mu);
            if (r.ok() && r->status == 200) {
              ++answered;
              ports.insert(r->body);
            }
          }
          waves.arrive_and_wait();
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(answered, workers * kWaves) << workers << " workers";
    EXPECT_EQ(ports.size(), static_cast<std::size_t>(workers)) << workers << " workers";
  }
}

// A request goes on a kept connection to its own host, also when the slot given back last
// holds one to another host.
TEST_F(CurlClientTest, KeptConnectionsAreFoundByHost) {
  KeepingServer a(*ca_, 2), b(*ca_, 2);
  ASSERT_TRUE(a.Start());
  ASSERT_TRUE(b.Start());
  CurlClient client(trusting());
  auto port = [&](const std::string& url) {
    Request req;
    req.url = url;
    auto r = client.Do(base::Context::Background(), req);
    return r.ok() ? r->body : "no answer: " + r.error().text();
  };
  // Two slots, given back b's first: the one holding a's connection is the last given back.
  std::string a_port;
  std::thread held([&] { a_port = port(a.Url("/wave")); });
  ASSERT_TRUE(a.WaitArrived(1));
  const std::string b_port = port(b.Url("/port"));
  a.Release();
  held.join();
  ASSERT_FALSE(a_port.empty());
  struct Case {
    const char* name;
    std::string url, port;
  };
  const Case cases[] = {{"b", b.Url("/port"), b_port},
                        {"a", a.Url("/port"), a_port},
                        {"b again", b.Url("/port"), b_port}};
  for (const Case& c : cases) EXPECT_EQ(port(c.url), c.port) << c.name;
}

TEST_F(CurlClientTest, AChangedCaFileIsReadAgain) {
  testsupport::TestCa other;
  testsupport::TempDir dir;
  const std::string file = dir.File("ca.pem");
  // Replaced as installers do: a new file renamed over the old one.
  auto install = [&](const std::string& from) {
    std::string pem;
    ASSERT_TRUE(testsupport::ReadFile(from, &pem));
    ASSERT_TRUE(testsupport::WriteFile(file + ".new", pem));
    ASSERT_EQ(std::rename((file + ".new").c_str(), file.c_str()), 0);
  };
  CurlOptions o;
  o.ca_file = file;
  o.ca_file_from_env = false;
  CurlClient client(o);
  struct Step {
    const char* name;
    std::string installed;  // empty: the file removed
    std::string reason;     // after the URL; empty: an answer
  };
  const std::string unreadable = "error setting certificate file: " + file;
  const Step steps[] = {
      {"another CA", other.ca_file(), kUntrusted},
      {"the server's CA", ca_->ca_file(), ""},
      {"still the server's CA", ca_->ca_file(), ""},
      // Also with a connection open from the step before: trust ends with the file.
      {"another CA again", other.ca_file(), kUntrusted},
      {"the file removed", "", unreadable},
      {"the server's CA back", ca_->ca_file(), ""},
  };
  for (const Step& s : steps) {
    if (s.installed.empty()) {
      ASSERT_EQ(std::remove(file.c_str()), 0);
    } else if (&s == steps || s.installed != (&s - 1)->installed) {
      install(s.installed);
    }
    auto r = client.Do(base::Context::Background(), get("/ok"));
    EXPECT_EQ(r.ok(), s.reason.empty()) << s.name << ": " << (r.ok() ? "" : r.error().text());
    if (!r.ok()) {
      EXPECT_TRUE(r.error().Is(ErrNoAnswer())) << s.name;
      EXPECT_EQ(r.error().text(), "Get \"" + server_->Url("/ok") + "\": " + s.reason) << s.name;
    }
  }
}

TEST_F(CurlClientTest, AFailedGlobalSetUpFailsEveryRequest) {
  const base::Error init = base::Error::New("curl_global_init: Out of memory");
  CurlClient client(trusting(), init);
  for (Method method : {Method::kGet, Method::kPost}) {
    Request req = get("/ok");
    req.method = method;
    auto r = client.Do(base::Context::Background(), req);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().Is(init)) << r.error().text();
    EXPECT_EQ(r.error().text(), std::string(method == Method::kGet ? "Get" : "Post") + " \"" +
                                    server_->Url("/ok") + "\": curl_global_init: Out of memory");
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
