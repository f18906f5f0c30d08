/*
 * Drives Get, Reader::Resolve, Ready and queryEscape against a fake HTTP client that returns a
 * fixed status and body and records each request it receives. The tests check the request Get
 * builds and how each registry answer maps to Resolve's result or error text. They also check that
 * malformed node ids and registry URLs are refused before any request, and that Ready judges the
 * record by its exact words. Sentinel errors are checked with Is as well as by text.
 */
#include "node/canonicalnode/nodebind/registry_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node/canonicalnode/errors.h"
#include "node/canonicalnode/nodebind/nodebind_testutil.h"
#include "node/dpwire/json_fields.h"
#include "node/httpclient/fake_client.h"

namespace nodebind {
namespace {

using httpclient::FakeClient;
using httpclient::Response;

// A node id is "0x" and 64 lowercase hex digits; kOther differs only in its digits, for answers
// about another node.
const std::string kNode = "0x" + std::string(64, 'a');
const std::string kOther = "0x" + std::string(64, 'b');

// Every request gets the same response; status and body are captured by copy, and requests() lists
// what was asked.
std::shared_ptr<FakeClient> answering(int status, std::string body, bool truncated = false) {
  return std::make_shared<FakeClient>(
      [=](const base::Context&, const httpclient::Request&) -> base::Result<Response> {
        return Response{status, body, truncated};
      });
}

// Folds a result into one string, "node <id>" or the error text, so success and failure compare in
// one EXPECT_EQ.
std::string outcome(const base::Result<canonicalnode::PublicNode>& r) {
  return r.ok() ? "node " + r->NodeID : r.error().text();
}

TEST(RegistryClientTest, GetAsksForTheNodeAtTheRegistry) {
  auto client = answering(200, nodeBody(boundNode(kNode)));
  // The doubled trailing slash must collapse into a single slash before the path.
  GetResult got =
      Get(base::Context::Background(), client, "https://registry.velmo.example//", kNode);
  ASSERT_FALSE(got.Err) << got.Err.text();
  ASSERT_EQ(client->requests().size(), 1u);
  const httpclient::Request req = client->requests()[0];
  EXPECT_EQ(req.method, httpclient::Method::kGet);
  EXPECT_EQ(req.url, "https://registry.velmo.example/api/canonical-node?node_id=" + kNode);
  EXPECT_EQ(req.accept, "application/json");
  // Reading stops right after the larger limit, never at the client's default.
  EXPECT_EQ(req.body_limit, kMaxAnswerBody);
  EXPECT_EQ(req.overflow, httpclient::Overflow::kTruncate);
  EXPECT_EQ(got.Status, 200);
  ASSERT_TRUE(got.Node.has_value());
  EXPECT_EQ(got.Node->Ownership, "CANONICAL_BOUND");
}

TEST(RegistryClientTest, ResolveAnswers) {
  // notFoundOf(n) builds a 404 body of exactly n bytes: the 27-byte prefix, n - 29 padding bytes
  // and the 2 closing bytes. So notFoundOf(4096) sits exactly at kMaxNotFoundBody and
  // notFoundOf(4097) is one byte over it.
  const std::string pad404 = R"({"code":"NOT_FOUND","pad":")";
  auto notFoundOf = [&](std::size_t size) {
    return pad404 + std::string(size - pad404.size() - 2, 'x') + R"("})";
  };
  // big200 is a bound record padded past kMaxAnswerBody and then cut to exactly that size, so it
  // is no longer JSON. With truncated set, Get refuses it as too large and Resolve reports it
  // malformed.
  std::string big200 = nodeBody(boundNode(kNode));
  big200.insert(big200.size() - 1, R"(,"pad":")" + std::string(kMaxAnswerBody, 'x') + "\"");
  big200.resize(kMaxAnswerBody);
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool truncated;
    std::string want;
  };
  // A 200 is judged only by its node, even when it has a code; a 404 only by its exact code; any
  // other status, even 503 with NOT_FOUND, by its number. "first value counts" shows that trailing
  // data after the first JSON value is ignored.
  const Case cases[] = {
      {"bound", 200, nodeBody(boundNode(kNode)), false, "node " + kNode},
      {"with a code", 200, R"({"code":"OK","node":)" + dpwire::EncodeJSON(boundNode(kNode)) + "}",
       false, "node " + kNode},
      {"first value counts", 200, nodeBody(boundNode(kNode)) + R"({"node":null} junk)", false,
       "node " + kNode},
      {"another node", 200, nodeBody(boundNode(kOther)), false,
       "the registry answered for another node"},
      {"no node", 200, R"({"code":"OK"})", false, "canonical registry answer is malformed"},
      {"node null", 200, R"({"node":null})", false, "canonical registry answer is malformed"},
      {"not JSON", 200, "<html>", false, "canonical registry answer is malformed"},
      {"node of the wrong type", 200, R"({"node":[1]})", false,
       "canonical registry answer is malformed"},
      {"longer than its limit", 200, big200, true, "canonical registry answer is malformed"},
      {"not found", 404, R"({"code":"NOT_FOUND"})", false, "canonicalnode: unknown node"},
      {"not found at 4096 bytes", 404, notFoundOf(4096), false, "canonicalnode: unknown node"},
      {"not found at 4097 bytes", 404, notFoundOf(4097), false,
       "canonical registry answer is malformed"},
      {"not found at 5000 bytes", 404, notFoundOf(5000), false,
       "canonical registry answer is malformed"},
      {"404 without a body", 404, "", false, "canonical registry answered 404 without NOT_FOUND"},
      {"404 of another code", 404, R"({"code":"DP_NOT_FOUND"})", false,
       "canonical registry answered 404 without NOT_FOUND"},
      {"404 code in another case", 404, R"({"code":"not_found"})", false,
       "canonical registry answered 404 without NOT_FOUND"},
      {"redirect", 302, "", false, "canonical registry status 302"},
      {"unavailable", 503, R"({"code":"NOT_FOUND"})", false, "canonical registry status 503"},
  };
  for (const Case& c : cases) {
    Reader reader{kTestRegistry, answering(c.status, c.body, c.truncated)};
    EXPECT_EQ(outcome(reader.Resolve(base::Context::Background(), kNode)), c.want) << c.name;
  }

  // The same outcomes must also be recognisable by identity, not only by text.
  Reader another{kTestRegistry, answering(200, nodeBody(boundNode(kOther)))};
  EXPECT_TRUE(another.Resolve(base::Context::Background(), kNode)
                  .error()
                  .Is(errRegistryAnsweredForAnother));
  Reader unknown{kTestRegistry, answering(404, R"({"code":"NOT_FOUND"})")};
  EXPECT_TRUE(unknown.Resolve(base::Context::Background(), kNode)
                  .error()
                  .Is(canonicalnode::ErrUnknownNode));
}

TEST(RegistryClientTest, ResolveWithoutAnAnswer) {
  auto client = std::make_shared<FakeClient>(
      [](const base::Context&, const httpclient::Request& req) -> base::Result<Response> {
        // The transport error carries an escape byte, and the check below requires it to be gone
        // from Get's text.
        return base::Error::WithCause("Get \"" + req.url + "\": connection refused\x1b[31m",
                                      httpclient::ErrNoAnswer());
      });
  base::Result<canonicalnode::PublicNode> r =
      Reader{kTestRegistry, client}.Resolve(base::Context::Background(), kNode);
  ASSERT_FALSE(r.ok());
  // Resolve's text is the bare phrase; the transport detail stays only in Get's error.
  EXPECT_EQ(r.error().text(), "canonical registry unreachable");
  EXPECT_TRUE(r.error().Is(errRegistryUnreachable));

  GetResult got = Get(base::Context::Background(), client, kTestRegistry, kNode);
  EXPECT_TRUE(got.Err.Is(errRegistryUnreachable));
  EXPECT_EQ(got.Status, 0);
  EXPECT_TRUE(got.Err.text().starts_with("canonical registry unreachable: Get \""));
  EXPECT_EQ(got.Err.text().find('\x1b'), std::string::npos) << "the transport's text is cleaned";
}

TEST(RegistryClientTest, ResolveRefusesBeforeAsking) {
  struct Case {
    std::string registry;
    std::string node;
    std::string want;
  };
  // Uppercase hex, 65 digits and an empty id are malformed ids; plain http, a bare scheme, an
  // empty registry and a blank inside the host are not https URLs.
  const Case cases[] = {
      {kTestRegistry, "0x" + std::string(64, 'A'), "node id is malformed"},
      {kTestRegistry, kNode + "0", "node id is malformed"},
      {kTestRegistry, "", "node id is malformed"},
      {"http://registry.velmo.example", kNode, "the canonical registry URL must be https"},
      {"https://", kNode, "the canonical registry URL must be https"},
      {"", kNode, "the canonical registry URL must be https"},
      {"https://registry velmo", kNode, "the canonical registry URL must be https"},
  };
  for (const Case& c : cases) {
    auto client = answering(200, nodeBody(boundNode(kNode)));
    EXPECT_EQ(outcome(Reader{c.registry, client}.Resolve(base::Context::Background(), c.node)),
              c.want)
        << c.registry << " " << c.node;
    // Refusal must happen before the fake client is asked.
    EXPECT_TRUE(client->requests().empty());
  }
  // Written with capitals and a trailing slash, the registry is still asked.
  auto client = answering(200, nodeBody(boundNode(kNode)));
  Reader loose{"HTTPS://registry.velmo.example/", client};
  EXPECT_TRUE(loose.Resolve(base::Context::Background(), kNode).ok());
}

// The verdict rests on the registry's words exactly as answered: a word that only cleaning
// would turn into "CANONICAL_BOUND", "active" or "requested" is not that word.
TEST(RegistryClientTest, ReadyJudgesTheRecordAsAnswered) {
  struct Case {
    const char* name;
    void (*change)(canonicalnode::PublicNode&);
    std::string want;
  };
  const Case cases[] = {
      {"ownership with a control character",
       [](canonicalnode::PublicNode& p) { p.Ownership = std::string("CANONICAL_BOUND\0", 16); },
       "OWNER_BINDING_REQUIRED: the NodeID is unprintable, not bound to its owner's Velmo ID"},
      {"ownership with a line break",
       [](canonicalnode::PublicNode& p) { p.Ownership = "CANONICAL\r\n_BOUND"; },
       "OWNER_BINDING_REQUIRED: the NodeID is unprintable, not bound to its owner's Velmo ID"},
      {"status with a tab", [](canonicalnode::PublicNode& p) { p.Status = "act\tive"; },
       "the node is not active (unprintable): it cannot join"},
      {"capability state with a control character",
       [](canonicalnode::PublicNode& p) { p.Capabilities[0].State = "requested\x01"; },
       "probe.v1 is unprintable on the node: it cannot join with it"},
  };
  for (const Case& c : cases) {
    canonicalnode::PublicNode pn = boundNode(kNode);
    c.change(pn);
    Reader reader{kTestRegistry, answering(200, nodeBody(pn))};
    base::Result<canonicalnode::PublicNode> r = reader.Resolve(base::Context::Background(), kNode);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().text();
    // Resolve must hand back the record unchanged, control characters included, so Ready sees what
    // the registry sent.
    EXPECT_EQ(dpwire::EncodeJSON(*r), dpwire::EncodeJSON(pn)) << c.name;
    const base::Error err = Ready(*r, {"probe.v1"});
    EXPECT_EQ(err ? err.text() : "ok", c.want) << c.name;
  }
}

TEST(RegistryClientTest, Ready) {
  const std::vector<std::string> served = {"probe.v1"};
  struct Case {
    const char* name;
    void (*change)(canonicalnode::PublicNode&);
    std::string want;
    bool owner_binding_required;
  };
  // The state words "requested" (boundNode's default), "admitted" and "active" pass. Ownership is
  // shown as "absent" when empty and as "unprintable" when it holds a blank.
  const Case cases[] = {
      {"bound", [](canonicalnode::PublicNode&) {}, "ok", false},
      {"admitted", [](canonicalnode::PublicNode& p) { p.Capabilities[0].State = "admitted"; }, "ok",
       false},
      {"active", [](canonicalnode::PublicNode& p) { p.Capabilities[0].State = "active"; }, "ok",
       false},
      {"not bound", [](canonicalnode::PublicNode& p) { p.Ownership = "UNBOUND"; },
       "OWNER_BINDING_REQUIRED: the NodeID is UNBOUND, not bound to its owner's Velmo ID", true},
      {"ownership absent", [](canonicalnode::PublicNode& p) { p.Ownership.clear(); },
       "OWNER_BINDING_REQUIRED: the NodeID is absent, not bound to its owner's Velmo ID", true},
      {"ownership unprintable",
       [](canonicalnode::PublicNode& p) { p.Ownership = "CANONICAL BOUND"; },
       "OWNER_BINDING_REQUIRED: the NodeID is unprintable, not bound to its owner's Velmo ID",
       true},
      {"suspended", [](canonicalnode::PublicNode& p) { p.Status = "suspended"; },
       "the node is not active (suspended): it cannot join", false},
      {"capability revoked",
       [](canonicalnode::PublicNode& p) { p.Capabilities[0].State = "revoked"; },
       "probe.v1 is revoked on the node: it cannot join with it", false},
      {"capability absent", [](canonicalnode::PublicNode& p) { p.Capabilities.clear(); },
       "probe.v1 is absent on the node: it cannot join with it", false},
      {"a later duplicate wins",
       [](canonicalnode::PublicNode& p) {
         // With two entries for probe.v1, Ready uses the last: a suspended second entry fails, and
         // a suspended first entry is overridden.
         p.Capabilities.push_back(p.Capabilities[0]);
         p.Capabilities[1].State = "suspended";
       },
       "probe.v1 is suspended on the node: it cannot join with it", false},
      {"a later duplicate serves",
       [](canonicalnode::PublicNode& p) {
         p.Capabilities.push_back(p.Capabilities[0]);
         p.Capabilities[0].State = "suspended";
       },
       "ok", false},
  };
  for (const Case& c : cases) {
    canonicalnode::PublicNode pn = boundNode(kNode);
    c.change(pn);
    base::Error err = Ready(pn, served);
    EXPECT_EQ(err ? err.text() : "ok", c.want) << c.name;
    // Only the ownership failure must wrap ErrOwnerBindingRequired.
    EXPECT_EQ(err.Is(ErrOwnerBindingRequired), c.owner_binding_required) << c.name;
  }
  // A served list with a leading blank, an empty entry and a duplicate still passes against the
  // single probe.v1 record.
  EXPECT_FALSE(Ready(boundNode(kNode), {" probe.v1", "", "probe.v1"}));
}

TEST(RegistryClientTest, QueryEscape) {
  EXPECT_EQ(queryEscape("linux/amd64"), "linux%2Famd64");
  // A blank becomes "+", "+" and "," are escaped, and "~_.-" stay; each of the two non-ASCII bytes
  // becomes its own %XX.
  EXPECT_EQ(queryEscape("a b+c,d~e_f.g-h"), "a+b%2Bc%2Cd~e_f.g-h");
  EXPECT_EQ(queryEscape("\xc3\xa9&="), "%C3%A9%26%3D");
}

}  // namespace
}  // namespace nodebind
