// The owner role against the devnet's binding registry and binding page over HTTPS: the
// request line the page draws up is inspected, confirmed with the page's code, signed and
// completed, as the user does it in the app.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "devnet/binding_page.h"
#include "devnet/binding_registry.h"
#include "node/base/fake_clock.h"
#include "node/buildinfo/buildinfo.h"
#include "node/desktopnode/identity/identity.h"
#include "node/desktopnode/roles/contribution_testutil.h"
#include "node/desktopnode/roles/owner_role.h"
#include "node/httpclient/curl_client.h"
#include "node/wallet/wallet.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_ca.h"

namespace desktopnode {
namespace {

// The devnet registry and binding page are both given this fixed time as their now, while the
// role's fake clock reads kNow + 5, so the role judges every request the page draws 5 s after the
// page's own time.
constexpr std::int64_t kNow = 1'700'000'000;
constexpr char kVelmoID[] = "velmoid_01HZX3K8Q9V7M2N4P6R8S0T1W3";

// A wallet holding the probe harness key, the node ID of the identity loaded from it, and a devnet
// binding registry with its binding page attached, served over HTTPS under a test CA.
class OwnerRoleHttpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A falsy result means the HTTP library started; saveHarnessKey below is checked the same way.
    ASSERT_FALSE(httpclient::GlobalInit());
    ::unsetenv(wallet::kPasswordVariable);
    // The harness key is written first, so the identity loaded from the same file carries that
    // key's node ID.
    ASSERT_FALSE(saveHarnessKey(dir_.File("wallet")));
    base::Result<Identity> id = LoadOrCreateIdentity(dir_.File("wallet"));
    ASSERT_TRUE(id.ok()) << id.error().text();
    node_ = id->NodeID;
    auto now = [] { return kNow; };
    auto reg = devnet::BindingRegistry::Start(ca_, devnet::BindingRegistryOptions{now});
    ASSERT_TRUE(reg.ok()) << reg.error().text();
    registry_ = std::move(*reg);
    devnet::BindingPageOptions po;
    po.now = now;
    // The page is served by the registry's own server and shares the same fixed now.
    page_ = devnet::BindingPage::Attach(registry_->server(), *registry_, po);
  }

  // The role's settings: the development env, the devnet origin and page URL, a curl client that
  // trusts the test CA file, the fake clock, and BindConfirm on, so a bind needs the check code.
  Config config() {
    Config c;
    c.Wallet = dir_.File("wallet");
    c.Network.Env = "development";
    c.Network.Registry = registry_->Origin();
    c.Network.BindingPage = page_->Url();
    httpclient::CurlOptions o;
    o.ca_file = ca_.ca_file();
    // The CA file comes only from o.ca_file, never from the environment.
    o.ca_file_from_env = false;
    c.HTTP = std::make_shared<httpclient::CurlClient>(o);
    c.Now = &clock_;
    c.BindConfirm = true;
    return c;
  }

  testsupport::TempDir dir_;
  testsupport::TestCa ca_;
  base::FakeClock clock_{base::WallTime::FromUnix(kNow + 5)};
  std::unique_ptr<devnet::BindingRegistry> registry_;
  std::unique_ptr<devnet::BindingPage> page_;
  std::string node_;
};

// Follows the user's path: inspect the pasted line, then bind with the code shown, then a second
// bind of the same line.
TEST_F(OwnerRoleHttpsTest, AWholeBindingAsTheUserDoesIt) {
  base::Result<devnet::DrawnRequest> drawn = page_->Draw({node_, kVelmoID, "", {}, ""});
  ASSERT_TRUE(drawn.ok()) << drawn.error().text();
  int woken = 0;
  // engaged says false, so the registry is asked only after a bind has named a statement that
  // passed the checks.
  std::unique_ptr<ownerRole> r = newOwnerRole(node_, config(), [] { return false; });
  r->setBound([&] { ++woken; });
  const base::Context ctx = base::Context::Background(clock_);

  r->inspect({"i1", "", "", "", drawn->line});
  const std::optional<BindPreviewView> p = r->view().Preview;
  ASSERT_TRUE(p.has_value());
  ASSERT_EQ(p->State, "ready") << p->Error;
  EXPECT_EQ(p->Code, drawn->check_code);
  EXPECT_EQ(p->VelmoID, kVelmoID);
  // Inspecting is local: no request reaches the registry's node route.
  EXPECT_EQ(registry_->Requests(devnet::RegistryRoute::kNode), 0);

  // The confirmation is the preview's code, which BindConfirm requires to match the carried
  // statement.
  r->bind(ctx, {"b1", "", drawn->line, p->Code, ""});
  const OwnerView v = r->view();
  ASSERT_TRUE(v.Action.has_value());
  EXPECT_EQ(v.Action->State, "done") << v.Action->Error;
  EXPECT_EQ(v.State, "BOUND");
  EXPECT_EQ(v.Binding, drawn->statement.Binding);
  EXPECT_EQ(v.Ownership, "CANONICAL_BOUND");
  EXPECT_EQ(v.NodeStatus, "active");
  // The bound hook ran exactly once for the one completed binding.
  EXPECT_EQ(woken, 1);
  EXPECT_EQ(registry_->Completed(), 1);

  // The page's offer is taken once: a second bind of the same line is refused by the
  // registry, and the role then shows the registry's view, still bound.
  r->bind(ctx, {"b2", "", drawn->line, p->Code, ""});
  const OwnerView again = r->view();
  EXPECT_EQ(again.Action->State, "failed");
  EXPECT_EQ(again.Action->Error, "complete: registry refused: 404 UNKNOWN_BINDING");
  // The registry's refusal fails the action but leaves the verdict the first bind recorded.
  EXPECT_EQ(again.State, "BOUND");
  EXPECT_EQ(registry_->Completed(), 1);
}

// Each fault on the node route gets a fresh role with engaged true, so one refresh asks the
// registry and its verdict is read back.
TEST_F(OwnerRoleHttpsTest, RegistryFaultsOverTheWire) {
  // The record the registry serves when no fault is set: active, CANONICAL_BOUND, this build's
  // platform, and probe.v1 requested.
  registry_->SetNode(canonicalnode::PublicNode{node_,
                                               "active",
                                               "CANONICAL_BOUND",
                                               true,
                                               std::string(buildinfo::kPlatform),
                                               "community_provider",
                                               "",
                                               {{"probe.v1", "probe", "requested", "", true, 1}}});
  struct Case {
    devnet::RegistryFault fault;
    std::string state;
  };
  // Only the record itself or a plain not-found answer gives a verdict; every other fault leaves
  // the state UNKNOWN.
  const Case cases[] = {
      {devnet::RegistryFault::kNone, "BOUND"},
      {devnet::RegistryFault::kNotFound, "NOT_BOUND"},
      {devnet::RegistryFault::kNotFoundEmpty, "UNKNOWN"},
      {devnet::RegistryFault::kHugeNotFound, "UNKNOWN"},
      {devnet::RegistryFault::kAnotherNode, "UNKNOWN"},
      {devnet::RegistryFault::kRedirect, "UNKNOWN"},
      {devnet::RegistryFault::kUnavailable, "UNKNOWN"},
  };
  const base::Context ctx = base::Context::Background(clock_);
  for (const Case& c : cases) {
    registry_->SetFault(devnet::RegistryRoute::kNode, c.fault);
    std::unique_ptr<ownerRole> r = newOwnerRole(node_, config(), [] { return true; });
    r->refresh(ctx);
    // The fault's number is printed to tell which case failed.
    EXPECT_EQ(r->view().State, c.state) << static_cast<int>(c.fault);
  }
}

}  // namespace
}  // namespace desktopnode
