/*
 * Tests the registry helpers. judgeOwner is run over resolve errors and over a bound record
 * changed one field at a time, to pin down the order of its rules. A preset missing either the
 * registry or the binding page must give an empty link, a NOT_CONFIGURED verdict and a refused
 * Bind, with no HTTP request made.
 */
#include "node/desktopnode/roles/owner_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "node/buildinfo/buildinfo.h"
#include "node/canonicalnode/errors.h"
#include "node/canonicalnode/nodebind/nodebind_testutil.h"
#include "node/desktopnode/intake/command_intake.h"
#include "node/desktopnode/roles/owner_testutil.h"
#include "node/httpclient/fake_client.h"

namespace desktopnode {
namespace {

using ::testing::IsEmpty;

// Each row changes one field of a bound record, or supplies only an error, and expects the state
// and reason of the first rule that matches.
TEST(JudgeOwnerTest, FirstMatchWins) {
  const std::string node = "0x" + std::string(64, 'a');
  // Each call builds a fresh boundNode before applying the change, so one row's edit never leaks
  // into another row.
  auto with = [&](auto change) {
    canonicalnode::PublicNode pn = nodebind::boundNode(node);
    change(pn);
    return pn;
  };
  struct Case {
    const char* name;
    canonicalnode::PublicNode record;
    base::Error err;
    std::string state, reason;
  };
  // An "admitted" capability still passes Ready, so that row expects BOUND just like the untouched
  // record.
  const Case cases[] = {
      {"unknown node",
       {},
       base::Error::Wrap("read", canonicalnode::ErrUnknownNode),
       "NOT_BOUND",
       "OWNER_BINDING_REQUIRED"},
      {"other error",
       {},
       base::Error::New("canonical registry status 503"),
       "UNKNOWN",
       "REGISTRY_UNAVAILABLE"},
      {"bound", nodebind::boundNode(node), {}, "BOUND", ""},
      {"admitted", with([](auto& pn) { pn.Capabilities[0].State = "admitted"; }), {}, "BOUND", ""},
      {"not canonical",
       with([](auto& pn) { pn.Ownership = "PENDING"; }),
       {},
       "NOT_BOUND",
       "OWNER_BINDING_REQUIRED"},
      // Ownership is judged before the status.
      {"not canonical nor active",
       with([](auto& pn) {
         // An empty ownership together with a suspended status gives NOT_BOUND rather than
         // NOT_READY, because ownership is judged first.
         pn.Ownership = "";
         pn.Status = "suspended";
       }),
       {},
       "NOT_BOUND",
       "OWNER_BINDING_REQUIRED"},
      {"not active",
       with([](auto& pn) { pn.Status = "suspended"; }),
       {},
       "NOT_READY",
       "NODE_NOT_ACTIVE"},
      {"capability revoked",
       with([](auto& pn) { pn.Capabilities[0].State = "revoked"; }),
       {},
       "NOT_READY",
       "CAPABILITY_NOT_REQUESTED"},
      {"capability absent",
       with([](auto& pn) { pn.Capabilities.clear(); }),
       {},
       "NOT_READY",
       "CAPABILITY_NOT_REQUESTED"},
  };
  for (const Case& c : cases) {
    const OwnerVerdict v = judgeOwner(c.record, c.err);
    EXPECT_EQ(v.State, c.state) << c.name;
    EXPECT_EQ(v.Reason, c.reason) << c.name;
  }
}

// The link carries caps, node and platform as query parameters, with the platform's slash
// percent-encoded.
TEST(OwnerRegistryTest, LinkAndPresetsWithoutTheBinding) {
  const std::string node = "0x" + std::string(64, 'b');
  Network net = ownerPreset();
  net.BindingPage = "https://bind.velmo.example/bind/";
  std::string platform(buildinfo::kPlatform);
  // The expected link holds the build's platform with its slash written as %2F.
  platform.replace(platform.find('/'), 1, "%2F");
  EXPECT_EQ(BindingLink(node, net), "https://bind.velmo.example/bind/?caps=probe.v1&node=" + node +
                                        "&platform=" + platform);

  // The fake client answers 200 to anything, so any request that slipped out would be recorded and
  // would fail the final IsEmpty check.
  auto client = std::make_shared<httpclient::FakeClient>(
      [](const base::Context&, const httpclient::Request&) -> base::Result<httpclient::Response> {
        return httpclient::Response{200, "{}"};
      });
  for (int without = 0; without < 2; ++without) {
    Network n = ownerPreset();
    (without == 0 ? n.Registry : n.BindingPage).clear();
    EXPECT_EQ(BindingLink(node, n), "");
    const OwnerVerdict v = ReadOwner(base::Context::Background(), client, node, n);
    EXPECT_EQ(v.State, "NOT_CONFIGURED");
    EXPECT_EQ(v.Reason, "");
    base::Result<nodebind::BindResult> b =
        Bind(base::Context::Background(), "{}", "wallet", client, base::WallTime{}, n);
    ASSERT_FALSE(b.ok());
    EXPECT_TRUE(b.error().Is(ErrOwnerBindingNotConfigured()));
    EXPECT_EQ(b.error().text(),
              "the owner binding is not configured on this network (its preset names no binding "
              "registry)");
  }
  EXPECT_THAT(client->requests(), IsEmpty());
}

}  // namespace
}  // namespace desktopnode
