/*
 * Tests Bind and Link against a FakeClient whose POST and GET answers each case scripts. The
 * success case checks the exact shape and order of the two requests the fake records. Refusal
 * cases check that nothing was sent at all, and registry cases map each complete or read-back
 * answer to the exact error text Bind returns.
 */
#include "node/canonicalnode/nodebind/bind.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "node/canonicalnode/nodebind/nodebind_testutil.h"
#include "node/canonicalnode/nodebind/registry_client.h"
#include "node/canonicalnode/statement_text.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/keys.h"
#include "node/httpclient/fake_client.h"

namespace nodebind {
namespace {

using httpclient::FakeClient;
using httpclient::Response;

// Ten seconds after the test statement's issue time, inside its challenge window.
const base::WallTime kNow = base::WallTime::FromUnix(kTestIssuedAt + 10);

// A registry whose complete and read-back answers the test chooses.
struct Script {
  std::function<base::Result<Response>()> complete;
  std::function<base::Result<Response>()> read;
};

// Routes by method only: each POST gets the complete answer and every other request the read
// answer; URLs are checked afterwards from requests().
std::shared_ptr<FakeClient> scripted(Script s) {
  return std::make_shared<FakeClient>(
      [s](const base::Context&, const httpclient::Request& req) -> base::Result<Response> {
        return req.method == httpclient::Method::kPost ? s.complete() : s.read();
      });
}

// Each call returns the same status and body.
std::function<base::Result<Response>()> answer(int status, std::string body) {
  return [=]() -> base::Result<Response> { return Response{status, body, false}; };
}

// A transport failure wrapping ErrNoAnswer; it surfaces as "unreachable" in either step.
std::function<base::Result<Response>()> noAnswer() {
  return []() -> base::Result<Response> {
    return base::Error::WithCause("Post: connection refused", httpclient::ErrNoAnswer());
  };
}

TEST(BindTest, CompletesAndReadsBack) {
  auto signer = testSigner();
  const canonicalnode::NodeBinding st = testStatement(signer->ID());
  // The complete answer only has to decode and name a node; the second answer is what Bind judges.
  auto client = scripted({answer(200, nodeBody(boundNode(signer->ID()))),
                          answer(200, nodeBody(boundNode(signer->ID())))});
  base::Result<BindResult> r =
      Bind(base::Context::Background(), signer.get(), testConfig(client), st, kNow);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->Binding, st.Binding);
  EXPECT_EQ(r->Node.Ownership, "CANONICAL_BOUND");

  const std::vector<httpclient::Request> reqs = client->requests();
  // Exactly one complete and one read-back: nothing is retried or repeated.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, httpclient::Method::kPost);
  EXPECT_EQ(reqs[0].url, std::string(kTestRegistry) + "/api/canonical-node/complete");
  EXPECT_EQ(reqs[0].content_type, "application/json");
  EXPECT_EQ(reqs[0].body_limit, kMaxAnswerBody);
  // Compact, keys in this order, and a signature over the statement text by the node's key.
  nlohmann::ordered_json body = nlohmann::ordered_json::parse(reqs[0].body);
  // Re-dumping the parsed body keeps key order and prints compactly, so equality shows the sent
  // body was compact.
  EXPECT_EQ(reqs[0].body, body.dump());
  std::vector<std::string> keys;
  for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"binding", "node_id", "node_sig"}));
  EXPECT_EQ(body["binding"], st.Binding);
  EXPECT_EQ(body["node_id"], signer->ID());
  base::Result<dpwire::PublicKey> key = dpwire::NodeKey(signer->ID());
  ASSERT_TRUE(key.ok());
  // The signature must verify under the key derived from the node's own ID, over the statement's
  // canonical text.
  EXPECT_TRUE(key->Verify(*st.Canonical(), body["node_sig"].get<std::string>()));
  EXPECT_EQ(reqs[1].method, httpclient::Method::kGet);
  EXPECT_EQ(reqs[1].url,
            std::string(kTestRegistry) + "/api/canonical-node?node_id=" + signer->ID());
}

TEST(BindTest, RefusedBeforeAnythingIsSent) {
  auto signer = testSigner();
  struct Case {
    const char* name;
    // Each case alters the statement, the config or the clock before Bind runs.
    void (*change)(canonicalnode::NodeBinding&, Config&, base::WallTime&);
    std::string want;
  };
  const Case cases[] = {
      {"config", [](canonicalnode::NodeBinding&, Config& c, base::WallTime&) { c.Env = "dev"; },
       "the node's environment \"dev\" is not development, staging or production"},
      {"another node",
       [](canonicalnode::NodeBinding& b, Config&, base::WallTime&) {
         // A well-formed ID of some other node.
         b.Node = "0x" + std::string(64, 'e');
       },
       "the statement names node 0x" + std::string(64, 'e') + "; this node is " + signer->ID()},
      {"another platform",
       [](canonicalnode::NodeBinding& b, Config&, base::WallTime&) { b.Platform = "darwin/arm64"; },
       "the statement names platform darwin/arm64; this node runs on " +
           std::string(buildinfo::kPlatform) + ": open the link this node printed"},
      {"another env",
       [](canonicalnode::NodeBinding& b, Config&, base::WallTime&) { b.Env = "production"; },
       "canonicalnode: the binding is for environment \"production\", this node is "
       "\"development\""},
      {"expired",
       [](canonicalnode::NodeBinding& b, Config&, base::WallTime& now) {
         // now equal to ExpiresAt already counts as no longer current.
         now = base::WallTime::FromUnix(b.ExpiresAt);
       },
       "canonicalnode: the binding challenge is not current"},
  };
  for (const Case& c : cases) {
    canonicalnode::NodeBinding st = testStatement(signer->ID());
    // This client would answer, so an empty request list proves Bind stopped before sending.
    auto client = scripted({answer(200, "{}"), answer(200, "{}")});
    Config cfg = testConfig(client);
    base::WallTime now = kNow;
    c.change(st, cfg, now);
    base::Result<BindResult> r = Bind(base::Context::Background(), signer.get(), cfg, st, now);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().text(), c.want) << c.name;
    EXPECT_TRUE(client->requests().empty()) << c.name;
  }
  // A null signer is refused before the config is looked at, here with a config lacking a client.
  base::Result<BindResult> r =
      Bind(base::Context::Background(), nullptr, testConfig(), testStatement(signer->ID()), kNow);
  EXPECT_EQ(r.error().text(), "the node's key is required (bind never creates one)");
}

TEST(BindTest, RegistryOutcomes) {
  auto signer = testSigner();
  const std::string id = signer->ID();
  canonicalnode::PublicNode unbound = boundNode(id);
  unbound.Ownership = "PENDING";
  canonicalnode::PublicNode suspended = boundNode(id);
  suspended.Status = "suspended";
  // Bound only once a control character is cleaned away: not bound.
  canonicalnode::PublicNode almost = boundNode(id);
  // The explicit length keeps the trailing NUL that a plain C-string literal would drop.
  almost.Ownership = std::string("CANONICAL_BOUND\0", 16);
  const std::string not_bound = "the registry does not show this node canonically bound";
  struct Case {
    const char* name;
    Script script;
    std::string want;
  };
  // When complete fails, Bind returns before reading back, so the read answer in those cases is
  // never used.
  const Case cases[] = {
      {"complete unreachable",
       {noAnswer(), answer(200, "")},
       "complete: the registry is unreachable"},
      {"complete malformed",
       {answer(200, R"({"code":"OK"})"), answer(200, "")},
       "complete: the registry's answer is malformed"},
      {"complete not JSON",
       {answer(200, "ok"), answer(200, "")},
       "complete: the registry's answer is malformed"},
      {"complete refused",
       {answer(409, R"({"code":"BINDING_EXPIRED"})"), answer(200, "")},
       "complete: registry refused: 409 BINDING_EXPIRED"},
      {"complete refused without a code",
       {answer(500, "oops"), answer(200, "")},
       "complete: registry refused: 500 absent"},
      {"complete refused with an unprintable code",
       {answer(403, R"({"code":"BAD\nSIG <b>"})"), answer(200, "")},
       "complete: registry refused: 403 unprintable"},
      {"complete redirected",
       {answer(302, ""), answer(200, "")},
       "complete: registry refused: 302 absent"},
      {"read back unknown",
       {answer(200, nodeBody(boundNode(id))), answer(404, R"({"code":"NOT_FOUND"})")},
       not_bound},
      {"read back for another node",
       {answer(200, nodeBody(boundNode(id))),
        answer(200, nodeBody(boundNode("0x" + std::string(64, 'c'))))},
       not_bound},
      {"read back not bound",
       {answer(200, nodeBody(boundNode(id))), answer(200, nodeBody(unbound))},
       not_bound},
      {"read back bound with a control character",
       {answer(200, nodeBody(boundNode(id))), answer(200, nodeBody(almost))},
       not_bound},
      {"read back not active",
       {answer(200, nodeBody(boundNode(id))), answer(200, nodeBody(suspended))},
       "the binding completed, but the node is not active (suspended): it cannot join"},
      {"read back unreachable",
       {answer(200, nodeBody(boundNode(id))), noAnswer()},
       "read back: canonical registry unreachable"},
      {"read back 503",
       {answer(200, nodeBody(boundNode(id))), answer(503, "")},
       "read back: canonical registry status 503"},
  };
  // Each case gets its own fresh scripted client, so recorded requests never carry over.
  for (const Case& c : cases) {
    base::Result<BindResult> r = Bind(base::Context::Background(), signer.get(),
                                      testConfig(scripted(c.script)), testStatement(id), kNow);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().text(), c.want) << c.name;
  }
}

TEST(BindTest, Link) {
  const std::string node = "0x" + std::string(64, 'a');
  // The expected platform follows the build: its "/" is escaped as %2F, and a build platform other
  // than the two listed makes the expectation "unexpected", so the test fails there.
  EXPECT_EQ(Link("https://velmo.example/bind//", node, buildinfo::kPlatform, {"probe.v1"}),
            "https://velmo.example/bind/?caps=probe.v1&node=" + node + "&platform=" +
                (buildinfo::kPlatform == "linux/amd64"   ? "linux%2Famd64"
                 : buildinfo::kPlatform == "linux/arm64" ? "linux%2Farm64"
                                                         : "unexpected"));
  // Leading space trimmed, duplicate dropped, sorted, and the joining comma escaped as %2C.
  EXPECT_EQ(
      Link("https://velmo.example/bind", node, "linux/arm64", {" probe.v1", "p2p", "p2p"}),
      "https://velmo.example/bind/?caps=p2p%2Cprobe.v1&node=" + node + "&platform=linux%2Farm64");
}

}  // namespace
}  // namespace nodebind
