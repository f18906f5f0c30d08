/*
 * Checks getJSON against a fake HTTP client that returns one scripted answer per case and records
 * each request it gets. The Answers table runs every case through a fresh client. It checks the
 * returned status, the error text, whether isRefused classes the error, the decoded name on
 * success, and the single request sent. A cancelled context and refusedError get their own tests.
 */
#include "node/desktopnode/follow/get_json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "node/base/context.h"
#include "node/base/fake_clock.h"
#include "node/httpclient/fake_client.h"

namespace desktopnode {
namespace {

using httpclient::Response;

// The smallest decode target. The Fields visitor binds the JSON keys name and count, so an answer
// whose count is a string fails to decode.
struct Doc {
  std::string Name;
  std::int64_t Count = 0;

  template <class V>
  void Fields(V& v) {
    v.Field("name", Name);
    v.Field("count", Count);
  }
};

// A body of exactly n bytes that decodes as a Doc.
std::string paddedDoc(std::size_t n) {
  // The 14-byte object is padded with spaces up to n, and the trailing blanks still decode. So
  // paddedDoc(kMaxAnswerBytes) sits exactly at the limit, and one byte more is over it. An n below
  // 14 would cut the object.
  std::string body = R"({"name":"big"})";
  body.resize(n, ' ');
  return body;
}

TEST(GetJSONTest, Answers) {
  // A transport failure whose cause is ErrNoAnswer. The case expects its text unchanged and status
  // 0.
  const base::Error noConnect =
      base::Error::WithCause("Get \"https://cp.example/x\": refused", httpclient::ErrNoAnswer());
  // A size error from the client that carries status 200 and the ErrTooLarge kind. The case
  // expects both to reach the result.
  const base::Error clientTooLarge =
      base::Error::Http("answer is too large", 200, "", httpclient::ErrTooLarge());
  struct Case {
    const char* name;
    base::Result<Response> answer;
    int status;
    std::string err;  // "" for success
    bool refused;
    std::string wantName;
  };
  // Decode failures (not JSON, wrong type, trailing data, empty body) are refused. Non-200
  // statuses, transport errors and size errors are not. The last case shows that a Response whose
  // third field is true gives the too-large error even under status 503, and that 503 is still
  // reported.
  const Case cases[] = {
      {"document", Response{200, R"({"name":"a","count":3})", false}, 200, "", false, "a"},
      {"lenient keys", Response{200, R"({"NAME":"b","extra":[1,{}]})", false}, 200, "", false, "b"},
      {"exactly the limit", Response{200, paddedDoc(kMaxAnswerBytes), false}, 200, "", false,
       "big"},
      {"not JSON", Response{200, "<html>", false}, 200, "answer is not the expected document", true,
       ""},
      {"wrong kind", Response{200, R"({"count":"3"})", false}, 200,
       "answer is not the expected document", true, ""},
      {"trailing data", Response{200, R"({"name":"a"} {})", false}, 200,
       "answer is not the expected document", true, ""},
      {"empty body", Response{200, "", false}, 200, "answer is not the expected document", true,
       ""},
      {"not found", Response{404, R"({"name":"a"})", false}, 404, "HTTP 404", false, ""},
      {"redirect", Response{302, "", false}, 302, "HTTP 302", false, ""},
      {"no answer", noConnect, 0, noConnect.text(), false, ""},
      {"too large by the client", clientTooLarge, 200, "answer is too large", false, ""},
      // A client that ignored the limit or cut the body must not pass it on as whole.
      {"too large past the client", Response{200, paddedDoc(kMaxAnswerBytes + 1), false}, 200,
       "answer is too large", false, ""},
      {"truncated by the client", Response{503, "{", true}, 503, "answer is too large", false, ""},
  };
  base::FakeClock clock;
  const base::Context ctx = base::Context::Background(clock);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    httpclient::FakeClient client(
        [&](const base::Context&, const httpclient::Request&) { return c.answer; });
    Doc doc;
    GetResult got = getJSON(ctx, client, "https://cp.example/x", &doc);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.err.text(), c.err);
    EXPECT_EQ(isRefused(got.err), c.refused);
    // Both ways past the limit must keep ErrTooLarge in the chain: the client reporting it, or
    // getJSON measuring the body itself.
    if (c.err == "answer is too large") {
      EXPECT_TRUE(got.err.Is(httpclient::ErrTooLarge()));
    }
    if (c.err.empty()) {
      EXPECT_EQ(doc.Name, c.wantName);
    }
    // Exactly one request per call, failures included, so getJSON makes no retry.
    ASSERT_EQ(client.requests().size(), 1u);
    const httpclient::Request req = client.requests()[0];
    EXPECT_EQ(req.method, httpclient::Method::kGet);
    EXPECT_EQ(req.url, "https://cp.example/x");
    // The bound and the fail mode ask the client to refuse a body past kMaxAnswerBytes rather than
    // cut it.
    EXPECT_EQ(req.body_limit, kMaxAnswerBytes);
    EXPECT_EQ(req.overflow, httpclient::Overflow::kFail);
  }
}

// The fake client wraps the context's own error as the cause. getJSON must keep it in the chain
// and must not class it as refused.
TEST(GetJSONTest, CancellationStaysInTheChain) {
  base::FakeClock clock;
  const base::Context ctx = base::Context::Background(clock).WithCancel();
  ctx.Cancel();
  httpclient::FakeClient client(
      [](const base::Context& c, const httpclient::Request& r) -> base::Result<Response> {
        return base::Error::WithCause("Get \"" + r.url + "\": " + c.Err().text(), c.Err());
      });
  Doc doc;
  GetResult got = getJSON(ctx, client, "https://cp.example/x", &doc);
  EXPECT_EQ(got.status, 0);
  EXPECT_TRUE(got.err.Is(base::ErrCanceled()));
  EXPECT_FALSE(isRefused(got.err));
}

// isRefused sees through Wrap. An error whose text merely looks like an HTTP status, and the empty
// error, are not refused.
TEST(RefusedErrorTest, KeepsItsTextAndKind) {
  base::Error err = refusedError("directory is not currently valid");
  EXPECT_EQ(err.text(), "directory is not currently valid");
  EXPECT_TRUE(isRefused(err));
  EXPECT_TRUE(isRefused(base::Error::Wrap("check", err)));
  EXPECT_FALSE(isRefused(base::Error::New("HTTP 503")));
  EXPECT_FALSE(isRefused(base::Error()));
}

}  // namespace
}  // namespace desktopnode
