// The runtime with the contribution role: its construction, the commands that reach the
// role's queue and the contribution block of the status document.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "node/base/context.h"
#include "node/base/log.h"
#include "node/buildinfo/buildinfo.h"
#include "node/canonicalnode/nodebind/check.h"
#include "node/desktopnode/roles/contribution_testutil.h"
#include "node/desktopnode/roles/owner_testutil.h"
#include "node/desktopnode/runtime.h"
#include "node/httpclient/fake_client.h"
#include "node/probenode/prober_testutil.h"

namespace desktopnode {
namespace {

using probenode::ProberHarness;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Lists an object's keys in document order: ordered_json keeps keys in insertion order, so the
// tests can check the order in which the status document writes each block's keys.
std::vector<std::string> keysOf(const nlohmann::ordered_json& object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

// Runs the runtime against a prober harness, which provides the folder, clock, network and
// control-plane answers; the runtime's own control-plane traffic goes to a client that never
// connects.
class RuntimeProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv(wallet::kPasswordVariable);
    // Stores the harness's node key where config() points Wallet, so New loads it instead of
    // creating one, and the runtime's NodeID is h_.node().
    ASSERT_FALSE(saveHarnessKey(h_.dir().File("node/wallet")));
  }

  // Probe is set, so New also builds the contribution role and the owner role. The role uses the
  // harness's HTTP client, while the node preset's traffic goes to unreachable_. This preset names
  // no binding registry; tests that need the owner binding add Registry and BindingPage.
  Config config() {
    Config c;
    c.Wallet = h_.dir().File("node/wallet");
    c.Network = nodePresetFor(h_.network());
    c.StatusFile = h_.dir().File("v2/status.json");
    c.Software.Version = "1.0.0";
    c.HTTP = unreachable_;
    c.Now = &h_.clock();
    c.Logf = base::Logger(h_.log(), h_.clock());
    ProbeConfig p;
    p.Network = h_.network();
    p.StateFile = h_.statePath();
    p.HTTP = h_.config().HTTP;
    c.Probe = p;
    return c;
  }

  std::unique_ptr<Runtime> build() { return build(config()); }
  // On failure the New error is reported as a test failure and null is returned, so every caller
  // follows with ASSERT_TRUE(rt).
  std::unique_ptr<Runtime> build(Config c) {
    base::Result<std::unique_ptr<Runtime>> rt = New(std::move(c));
    EXPECT_TRUE(rt.ok()) << rt.error().text();
    return rt.ok() ? std::move(*rt) : nullptr;
  }

  // Returns null when the file is missing. A parse without exceptions turns bad text into a
  // discarded value, which is not an object, so the is_object check fails on it.
  nlohmann::ordered_json statusFile() const {
    std::string text;
    if (!testsupport::ReadFile(h_.dir().File("v2/status.json"), &text)) return nullptr;
    return nlohmann::ordered_json::parse(text, nullptr, false);
  }

  ProberHarness h_;
  // The node's own control-plane traffic (directory, candidates) finds no connection; the
  // binding registry, where a preset names it, does not know the node.
  std::shared_ptr<httpclient::FakeClient> unreachable_ = std::make_shared<httpclient::FakeClient>(
      [](const base::Context&,
         const httpclient::Request& req) -> base::Result<httpclient::Response> {
        // A 404 with NOT_FOUND from the registry is what puts the owner role in NOT_BOUND after
        // the node joins.
        if (req.url.starts_with(nodebind::kTestRegistry)) {
          return httpclient::Response{404, R"({"code":"NOT_FOUND"})"};
        }
        // Every other URL fails as "no answer" (cause ErrNoAnswer), the same way the scripted
        // registry fails when it has no status.
        return base::Error::WithCause("Get \"" + req.url + "\": Failed to connect",
                                      httpclient::ErrNoAnswer());
      });
};

// The probe preset's Control no longer matches the node preset. newContribution refuses this, and
// New returns the role's error as it stands.
TEST_F(RuntimeProbeTest, ARoleErrorStopsNew) {
  Config c = config();
  c.Probe->Network.Control = "https://control.other.example";
  base::Result<std::unique_ptr<Runtime>> rt = New(c);
  ASSERT_FALSE(rt.ok());
  EXPECT_EQ(rt.error().text(),
            "contribution: the probe network preset names another network than the node's preset");
}

TEST_F(RuntimeProbeTest, ProbeCommandsGoToTheRolesQueue) {
  std::unique_ptr<Runtime> rt = build();
  ASSERT_TRUE(rt);
  ASSERT_NE(rt->probe(), nullptr);
  // Run is not running, so nothing drains the role's queue: eight joins are accepted and the ninth
  // is refused.
  for (int i = 1; i <= 8; ++i) {
    EXPECT_FALSE(rt->Command({"a" + std::to_string(i), "join", "", "", ""})) << i;
  }
  EXPECT_EQ(rt->Command({"a9", "join", "", "", ""}).text(), "too many actions pending");
  ASSERT_NE(rt->owner(), nullptr);
  // The owner role comes with this one, but this preset names no binding registry.
  const std::string unbound =
      "the owner binding is not configured on this network (its preset names no binding "
      "registry)";
  // With no registry in the preset, both bind-request forms get the unbound error before any
  // parsing.
  EXPECT_EQ(rt->Command({"b1", "", "", "", "velmo-bind-request"}).text(), unbound);
  EXPECT_EQ(rt->Command({"b1", "", "velmo-bind-request", "AB12-CD34", ""}).text(), unbound);
  // An empty action that is no bind request reaches the action switch and is refused by name.
  EXPECT_EQ(rt->Command({"b1", "", "", "", ""}).text(), "unknown action \"\"");
}

TEST_F(RuntimeProbeTest, BindCommandsGoToTheOwnerRolesQueue) {
  Config c = config();
  // Naming a registry and a binding page makes the owner binding configured for this runtime.
  c.Network.Registry = nodebind::kTestRegistry;
  c.Network.BindingPage = kTestBindingPage;
  std::unique_ptr<Runtime> rt = build(c);
  ASSERT_TRUE(rt);
  EXPECT_FALSE(rt->Command({"b1", "", "velmo-bind-request", "AB12-CD34", ""}));
  // The owner role's queue takes two pending bind requests here, so the third is refused.
  EXPECT_FALSE(rt->Command({"b2", "", "velmo-bind-request", "", ""}));
  EXPECT_EQ(rt->Command({"b3", "", "velmo-bind-request", "", ""}).text(),
            "too many actions pending");
  // An oversized statement is refused outright, before any parse, and leaves no preview.
  EXPECT_EQ(rt->Command({"i1", "", "", "", std::string(4097, 's')}).text(),
            "the statement is too long");
  // An inspect is checked at once, on the caller's task.
  EXPECT_FALSE(rt->Command({"i1", "", "", "", "%%%"}));
  // A statement that does not parse is accepted as a command, but the owner role's preview records
  // it as refused, and this is already visible when Command returns.
  const std::optional<BindPreviewView> p = rt->owner()->view().Preview;
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->State, "refused");
  EXPECT_EQ(p->Error, "the statement is neither JSON nor base64url JSON");
}

// A whole run: adoption, a round and a command end up in the contribution block, which
// carries the keys of the document in their order, also in the final "stopped" document.
TEST_F(RuntimeProbeTest, StatusCarriesTheContributionBlock) {
  // The control plane signs a prober set, generation 1, that lists the harness node as a prober
  // for a week. The harness then serves one round and reports the node as ADMITTED.
  dpwire::ProberSet set = dpwire::sampleProberSet();
  set.Generation = 1;
  set.IssuedAt = h_.now();
  set.ExpiresAt = h_.now() + 300;
  set.Probers = {{h_.node(), h_.now() + 7 * 86400}};
  h_.SetJSON("GET probers", 200,
             dpwire::EncodeJSON(dpwire::signedEnvelope<dpwire::ProberSetEnvelope>(
                 set, dpwire::kProberSetEnvelopeName, *h_.cp().ed)));
  h_.ServeRound({0});
  h_.ServeMembership([&](const std::string&) { return h_.entry("ADMITTED"); });

  Config cfg = config();
  cfg.Network.Registry = nodebind::kTestRegistry;
  cfg.Network.BindingPage = kTestBindingPage;
  std::unique_ptr<Runtime> rt = build(cfg);
  ASSERT_TRUE(rt);
  base::Context root = base::Context::Background(h_.clock());
  // Run must return no error. It keeps going until root is cancelled below.
  std::thread loop([&] { EXPECT_FALSE(rt->Run(root)); });
  // Waits until the role has adopted the existing contribution and has finished a round.
  ASSERT_TRUE(eventually([&] {
    const Contribution v = rt->probe()->view();
    return v.LastRound && v.Discovered;
  }));
  ASSERT_FALSE(rt->Command({"r1", "resume", "", "", ""}));
  ASSERT_TRUE(eventually([&] {
    const std::optional<ActionView> a = rt->probe()->view().Action;
    return a && a->State == "done";
  }));
  // Joined: the owner role has asked the registry, which does not know the node. Waited for
  // on the activity list: the role holds the new state before it adds the entry.
  ASSERT_TRUE(eventually([&] {
    for (const Event& e : rt->activity()) {
      if (e.Kind == "owner") return rt->owner()->view().State == "NOT_BOUND";
    }
    return false;
  }));
  // A statement for this node in the preset's env, valid for ten minutes. Inspecting it gives a
  // "ready" preview whose code is CheckCode(st).
  canonicalnode::NodeBinding st = nodebind::testStatement(h_.node());
  st.Env = cfg.Network.Env;
  st.IssuedAt = h_.now();
  st.ExpiresAt = h_.now() + 600;
  ASSERT_FALSE(rt->Command({"i1", "", "", "", requestLine(st)}));
  // Cancelling makes Run join the roles and write the "stopped" document, so everything below
  // reads the final status file.
  root.Cancel();
  loop.join();

  const nlohmann::ordered_json doc = statusFile();
  ASSERT_TRUE(doc.is_object());
  EXPECT_EQ(doc["state"], "stopped");
  const nlohmann::ordered_json& o = doc["owner"];
  // The owner block writes its keys in this fixed order; the preview has its own order.
  EXPECT_THAT(keysOf(o), ElementsAre("state", "reason", "registry", "binding_link", "platform",
                                     "capabilities", "checked_at", "preview"));
  EXPECT_EQ(o["state"], "NOT_BOUND");
  EXPECT_EQ(o["reason"], "OWNER_BINDING_REQUIRED");
  EXPECT_EQ(o["registry"], nodebind::kTestRegistry);
  EXPECT_EQ(o["binding_link"], BindingLink(h_.node(), cfg.Network));
  EXPECT_EQ(o["platform"], buildinfo::kPlatform);
  EXPECT_EQ(o["capabilities"], nlohmann::ordered_json::array({"probe.v1"}));
  EXPECT_THAT(keysOf(o["preview"]),
              ElementsAre("id", "state", "binding", "node", "platform", "capabilities", "env",
                          "issued_at", "expires_at", "code", "velmo_id", "at"));
  EXPECT_EQ(o["preview"]["state"], "ready");
  EXPECT_EQ(o["preview"]["code"], nodebind::CheckCode(st));
  const nlohmann::ordered_json& c = doc["contribution"];
  EXPECT_THAT(keysOf(c), ElementsAre("role", "probe_keys", "join", "contribution", "receipts",
                                     "last_round", "action", "discovered", "next_step_at"));
  EXPECT_EQ(c["role"], "probe.v1");
  EXPECT_EQ(c["probe_keys"], h_.network().ProbeKeys);
  EXPECT_THAT(keysOf(c["join"]),
              ElementsAre("schema", "role", "node_id", "state", "reason", "intent", "admission",
                          "network", "public_endpoint_required", "payout_enabled", "updated_at"));
  EXPECT_EQ(c["join"]["node_id"], h_.node());
  EXPECT_EQ(c["join"]["intent"], "joined");
  EXPECT_THAT(
      keysOf(c["contribution"]),
      ElementsAre("schema", "role", "node_id", "state", "round", "assignments", "reported",
                  "receipts", "work_units", "accounting", "payout", "network", "updated_at"));
  EXPECT_THAT(keysOf(c["last_round"]), ElementsAre("round", "assigned", "probed", "accepted",
                                                   "pending", "refused", "skipped", "at"));
  EXPECT_EQ(c["last_round"]["assigned"], 1);
  EXPECT_THAT(keysOf(c["action"]), ElementsAre("id", "action", "state", "at", "done_at"));
  EXPECT_EQ(c["action"]["id"], "r1");
  EXPECT_EQ(c["action"]["action"], "resume");
  EXPECT_THAT(keysOf(c["discovered"]), ElementsAre("at", "admitted_until"));
  EXPECT_EQ(c["discovered"]["admitted_until"], h_.now() + 7 * 86400);
  EXPECT_EQ(c["next_step_at"], h_.now() + 60);
  for (const nlohmann::ordered_json& r : c["receipts"]) {
    EXPECT_THAT(keysOf(r), ElementsAre("receipt", "seq", "round", "target", "profile", "probe_type",
                                       "verdict", "work_units", "key_id", "issued_at"));
  }

  std::vector<std::string> contribution;
  std::vector<std::string> owner;
  for (const nlohmann::ordered_json& e : doc["activity"]) {
    if (e["kind"] == "contribution") contribution.push_back(e["message"]);
    if (e["kind"] == "owner") owner.push_back(e["message"]);
  }
  // In order: the registry's not-bound answer after the join, then the entry for the inspected
  // binding request.
  EXPECT_THAT(owner, ElementsAre("The binding registry shows this node not bound to a Velmo ID: "
                                 "its owner binds it to contribute",
                                 StartsWith("Binding request bnd_")));
  // Adoption, then the served round, then the resume action, in the order the role recorded them.
  EXPECT_THAT(contribution,
              ElementsAre(StartsWith("Found this node's existing probe.v1 contribution"),
                          StartsWith("Round 5890755: 1 assigned, 1 probed, 1 accepted"),
                          StartsWith("Resume: ")));
  // Run adds "Stopped" just before the final write, so it is the last activity entry.
  EXPECT_EQ(doc["activity"].back()["message"], "Stopped");
}

}  // namespace
}  // namespace desktopnode
