// The binding registry and binding page doubles, driven by the node's own registry client
// over HTTPS: a whole binding, the registry's refusals and every scripted fault.
#include "devnet/binding_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "devnet/binding_page.h"
#include "devnet/presets.h"
#include "node/buildinfo/buildinfo.h"
#include "node/canonicalnode/errors.h"
#include "node/canonicalnode/nodebind/bind.h"
#include "node/canonicalnode/nodebind/check.h"
#include "node/canonicalnode/nodebind/registry_client.h"
#include "node/canonicalnode/nodebind/request.h"
#include "node/canonicalnode/signer.h"
#include "node/dpwire/sign_testutil.h"
#include "node/httpclient/curl_client.h"

namespace devnet {
namespace {

// One fixed clock is shared by the registry and the page, so drawn statements are dated at kNow;
// the Bind calls pass kNow or a few seconds later.
constexpr std::int64_t kNow = 1'700'000'000;
// Limits how long the hang test waits for the server to report the request as held.
constexpr auto kWaitLimit = std::chrono::seconds(10);
// A fixed seed, so the node's signer, and with it its ID, is the same on every run.
constexpr char kSeed[] = "1f1e1d1c1b1a191817161514131211100f0e0d0c0b0a09080706050403020100";
constexpr char kVelmoID[] = "velmoid_01HZX3K8Q9V7M2N4P6R8S0T1W3";

// Status 0 with an empty body means the request got no HTTP answer at all.
struct Answer {
  int status = 0;
  std::string body;
  std::string content_type;
};

class BindingDoublesTest : public ::testing::Test {
 protected:
  // Curl is set up globally first. The registry runs on its own HTTPS server with the fixed clock,
  // and the page is attached to that same server and given the registry, so /bind/ paths and the
  // registry routes share one port.
  void SetUp() override {
    // GlobalInit returns an error value, so false means it succeeded.
    ASSERT_FALSE(httpclient::GlobalInit());
    auto now = [] { return kNow; };
    auto reg = BindingRegistry::Start(ca_, BindingRegistryOptions{now});
    ASSERT_TRUE(reg.ok()) << reg.error().text();
    registry_ = std::move(*reg);
    BindingPageOptions po;
    po.now = now;
    page_ = BindingPage::Attach(registry_->server(), *registry_, po);
    signer_ = dpwire::signerOfSeedHex(kSeed, &canonicalnode::NewEd25519Signer);
    httpclient::CurlOptions o;
    o.ca_file = ca_.ca_file();
    o.ca_file_from_env = false;
    // The node's client trusts the test CA's file, and with ca_file_from_env off the environment
    // is not consulted for it.
    http_ = std::make_shared<httpclient::CurlClient>(o);
  }

  // The config the node's binding code checks statements against: this registry as audience, the
  // "development" env, the build's platform and the single capability probe.v1.
  nodebind::Config config() const {
    return {
        registry_->Origin(), "development", std::string(buildinfo::kPlatform), {"probe.v1"}, http_};
  }

  // A plain httplib client outside the node's code, still verifying the server against the test
  // CA. It returns a default Answer when the connection fails.
  Answer get(const std::string& target) const {
    httplib::SSLClient client("127.0.0.1", registry_->server().port());
    client.set_ca_cert_path(ca_.ca_file());
    client.enable_server_certificate_verification(true);
    Answer a;
    httplib::Result res = client.Get(target.c_str());
    if (!res) return a;
    return {res->status, res->body, res->get_header_value("Content-Type")};
  }

  // Sends raw bodies, including ones that are not JSON, straight to the complete route; only the
  // status and body are kept.
  Answer postComplete(const std::string& body) const {
    httplib::SSLClient client("127.0.0.1", registry_->server().port());
    client.set_ca_cert_path(ca_.ca_file());
    client.enable_server_certificate_verification(true);
    httplib::Result res =
        client.Post(std::string(nodebind::kCompletePath), body, "application/json");
    if (!res) return {};
    return {res->status, res->body, ""};
  }

  // The page's machine endpoint for this node.
  nlohmann::json drawn(const std::string& extra = "") const {
    // extra is appended to the query as given, e.g. "&form=json". Parsing with exceptions off
    // yields a discarded value instead of throwing, so a bad body fails the later checks.
    Answer a = get("/bind/request?node=" + signer_->ID() + "&velmo_id=" + kVelmoID + extra);
    EXPECT_EQ(a.status, 200) << a.body;
    return nlohmann::json::parse(a.body, nullptr, false);
  }

  // Goes through the node's own Reader, so each call adds one kNode request.
  base::Result<canonicalnode::PublicNode> resolve() const {
    return nodebind::Reader{registry_->Origin(), http_}.Resolve(base::Context::Background(),
                                                                signer_->ID());
  }

  // Members are destroyed in reverse order: the page goes before the registry whose server it
  // uses, and the registry goes before ca_, which Start requires to outlive it.
  testsupport::TestCa ca_;
  std::unique_ptr<BindingRegistry> registry_;
  std::unique_ptr<BindingPage> page_;
  std::shared_ptr<const canonicalnode::Signer> signer_;
  std::shared_ptr<httpclient::Client> http_;
};

TEST_F(BindingDoublesTest, AWholeBinding) {
  // Nothing is bound yet, so the registry reports this node as unknown.
  EXPECT_TRUE(resolve().error().Is(canonicalnode::ErrUnknownNode));

  const nlohmann::json d = drawn();
  const std::string line = d["line"];
  base::Result<nodebind::Request> req = nodebind::ParseRequest(line);
  ASSERT_TRUE(req.ok()) << req.error().text();
  EXPECT_EQ(req->VelmoID, kVelmoID);
  EXPECT_EQ(req->Statement.Audience, registry_->Origin());
  EXPECT_EQ(req->Statement.Platform, buildinfo::kPlatform);
  EXPECT_EQ(req->Statement.Capabilities, std::vector<std::string>{"probe.v1"});
  // The check code the page shows must be the one the node derives from the statement itself.
  EXPECT_EQ(nodebind::CheckCode(req->Statement), d["check_code"]);
  EXPECT_FALSE(nodebind::CheckOwner(req->VelmoID, req->Statement));
  EXPECT_FALSE(nodebind::Check(signer_->ID(), config(), req->Statement));

  // Signs at kNow+5, completes the offered binding and then reads the node back.
  base::Result<nodebind::BindResult> r =
      nodebind::Bind(base::Context::Background(), signer_.get(), config(), req->Statement,
                     base::WallTime::FromUnix(kNow + 5));
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->Binding, d["binding"]);
  EXPECT_EQ(r->Node.Ownership, "CANONICAL_BOUND");
  EXPECT_EQ(registry_->Completed(), 1);
  EXPECT_EQ(registry_->Requests(RegistryRoute::kComplete), 1);
  EXPECT_EQ(registry_->Requests(RegistryRoute::kNode), 2);  // before, and the read-back
  ASSERT_TRUE(registry_->Node(signer_->ID()).has_value());
  // The default BoundShape leaves the capability "requested", so the node is recorded but probe.v1
  // is not ready.
  EXPECT_FALSE(nodebind::Ready(*registry_->Node(signer_->ID()), {"probe.v1"}));

  // The offer is taken once.
  base::Result<nodebind::BindResult> again =
      nodebind::Bind(base::Context::Background(), signer_.get(), config(), req->Statement,
                     base::WallTime::FromUnix(kNow + 6));
  // The second attempt is refused by the registry with 404 UNKNOWN_BINDING, because the first
  // completion used up the offer.
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().text(), "complete: registry refused: 404 UNKNOWN_BINDING");
}

TEST_F(BindingDoublesTest, TheRegistryTakesOnlyTheNodesSignature) {
  // With form=json the line is a bare statement, so it is read with ParseStatement rather than
  // ParseRequest.
  const nlohmann::json d = drawn("&form=json");
  base::Result<canonicalnode::NodeBinding> st =
      nodebind::ParseStatement(d["line"].get<std::string>());
  ASSERT_TRUE(st.ok());
  // Both keys sign the same canonical text, so the cases differ only in which key signed and which
  // node is named.
  const std::string text = *st->Canonical();
  auto other = dpwire::signerOfSeedHex(std::string(64, '7'), &canonicalnode::NewEd25519Signer);
  const std::string good = *canonicalnode::signHex(*signer_, text);
  const std::string by_other = *canonicalnode::signHex(*other, text);
  // Every body names the offered binding id, so only the node and signature fields are varied.
  auto body = [&](const std::string& node, const std::string& sig) {
    return dpwire::EncodeJSON(nodebind::CompleteRequest{st->Binding, node, sig});
  };
  struct Case {
    const char* name;
    std::string body;
    int status;
    std::string code;
  };
  // The unknown binding uses an id that was never offered. "another node" names the second key's
  // node, which does not match the statement, while a missing signature counts as a bad one.
  const Case cases[] = {
      {"not JSON", "binding", 400, "BAD_REQUEST"},
      {"unknown binding",
       dpwire::EncodeJSON(
           nodebind::CompleteRequest{"bnd_" + std::string(32, '0'), signer_->ID(), good}),
       404, "UNKNOWN_BINDING"},
      {"signed by another key", body(signer_->ID(), by_other), 403, "BAD_SIGNATURE"},
      {"another node", body(other->ID(), by_other), 403, "NODE_MISMATCH"},
      {"no signature", body(signer_->ID(), ""), 403, "BAD_SIGNATURE"},
  };
  for (const Case& c : cases) {
    Answer a = postComplete(c.body);
    EXPECT_EQ(a.status, c.status) << c.name;
    EXPECT_EQ(nlohmann::json::parse(a.body, nullptr, false).value("code", ""), c.code) << c.name;
  }
  // Refusals record nothing and leave the offer open, which is why the good signature below still
  // completes it.
  EXPECT_EQ(registry_->Completed(), 0);
  EXPECT_FALSE(registry_->Node(signer_->ID()).has_value());
  EXPECT_EQ(postComplete(body(signer_->ID(), good)).status, 200);
  EXPECT_EQ(registry_->Completed(), 1);
}

// The node is preloaded, so only the scripted fault decides what Resolve returns.
TEST_F(BindingDoublesTest, ReadFaults) {
  canonicalnode::PublicNode pn;
  pn.NodeID = signer_->ID();
  pn.Status = "active";
  pn.Ownership = "CANONICAL_BOUND";
  registry_->SetNode(pn);
  struct Case {
    RegistryFault fault;
    std::string want;
  };
  // The huge 404 is larger than a node reads, so it counts as malformed, and a 302 is reported by
  // status rather than followed.
  const Case cases[] = {
      {RegistryFault::kNone, "ok"},
      {RegistryFault::kNotFound, "canonicalnode: unknown node"},
      {RegistryFault::kNotFoundEmpty, "canonical registry answered 404 without NOT_FOUND"},
      {RegistryFault::kHugeNotFound, "canonical registry answer is malformed"},
      {RegistryFault::kAnotherNode, "the registry answered for another node"},
      {RegistryFault::kRedirect, "canonical registry status 302"},
      {RegistryFault::kUnavailable, "canonical registry status 503"},
  };
  // The count grows by exactly one per case, showing that each Resolve makes a single request with
  // no retry or redirect.
  std::int64_t asked = 0;
  for (const Case& c : cases) {
    registry_->SetFault(RegistryRoute::kNode, c.fault);
    base::Result<canonicalnode::PublicNode> r = resolve();
    EXPECT_EQ(r.ok() ? "ok" : r.error().text(), c.want) << static_cast<int>(c.fault);
    EXPECT_EQ(registry_->Requests(RegistryRoute::kNode), ++asked);
  }
}

TEST_F(BindingDoublesTest, AHangingReadEndsWithItsContext) {
  registry_->SetFault(RegistryRoute::kNode, RegistryFault::kHang);
  base::Context ctx = base::Context::Background().WithCancel();
  // Cancels only once the server reports the request as held, so the cancellation lands while the
  // read is in flight.
  std::jthread canceller([&] {
    if (registry_->WaitHeld(1, kWaitLimit)) ctx.Cancel();
  });
  base::Result<canonicalnode::PublicNode> r =
      nodebind::Reader{registry_->Origin(), http_}.Resolve(ctx, signer_->ID());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "canonical registry unreachable");
  // Lets the held handler answer before the fixture tears the server down.
  registry_->ReleaseHeld();
}

// Each case draws a fresh statement, since an offer can be completed only once. The fault applies
// to the complete route, and the shape sets what the read-back shows once a completion is
// recorded.
TEST_F(BindingDoublesTest, CompleteFaultsAndWhatTheReadBackShows) {
  struct Case {
    const char* name;
    RegistryFault fault;
    BoundShape shape;
    std::string want;
  };
  const Case cases[] = {
      {"unavailable",
       RegistryFault::kUnavailable,
       {},
       "complete: registry refused: 503 UNAVAILABLE"},
      {"redirected", RegistryFault::kRedirect, {}, "complete: registry refused: 302 absent"},
      {"not bound after all",
       RegistryFault::kNone,
       {"PENDING", "active", "requested"},
       "the registry does not show this node canonically bound"},
      {"not active",
       RegistryFault::kNone,
       {"CANONICAL_BOUND", "suspended", "requested"},
       "the binding completed, but the node is not active (suspended): it cannot join"},
      {"capability refused",
       RegistryFault::kNone,
       {"CANONICAL_BOUND", "active", "rejected"},
       "the binding completed, but probe.v1 is rejected on the node: it cannot join with it"},
  };
  for (const Case& c : cases) {
    registry_->SetFault(RegistryRoute::kComplete, c.fault);
    registry_->SetBoundShape(c.shape);
    base::Result<canonicalnode::NodeBinding> st =
        nodebind::ParseStatement(drawn()["line"].get<std::string>());
    ASSERT_TRUE(st.ok());
    base::Result<nodebind::BindResult> r = nodebind::Bind(
        base::Context::Background(), signer_.get(), config(), *st, base::WallTime::FromUnix(kNow));
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().text(), c.want) << c.name;
  }
}

TEST_F(BindingDoublesTest, ThePage) {
  // The link a node prints, with the owner's Velmo ID added by the form.
  const std::string link = nodebind::Link(page_->Url(), signer_->ID(), "linux/arm64", {"probe.v1"});
  // Only the path and query are kept, so the request goes to the local server whatever origin the
  // link names.
  const std::string target = link.substr(link.find("/bind/"));
  Answer form = get(target);
  EXPECT_EQ(form.status, 200);
  EXPECT_NE(form.body.find("<form"), std::string::npos);
  EXPECT_NE(form.body.find("value=\"linux/arm64\""), std::string::npos);

  // Once the owner's Velmo ID is present, the page draws up the statement instead of showing the
  // form.
  Answer shown = get(target + "&velmo_id=" + kVelmoID);
  EXPECT_EQ(shown.status, 200);
  EXPECT_TRUE(shown.content_type.starts_with("text/html")) << shown.content_type;
  const std::size_t at = shown.body.find("<strong id=\"code\">");
  ASSERT_NE(at, std::string::npos);
  // 18 is the length of the opening tag searched for, and the test takes the 9 characters after it
  // as the check code.
  const std::string code = shown.body.substr(at + 18, 9);
  const std::size_t ta = shown.body.find("readonly rows=\"8\" cols=\"80\">");
  ASSERT_NE(ta, std::string::npos);
  const std::size_t start = ta + std::string("readonly rows=\"8\" cols=\"80\">").size();
  // The statement line is everything between the textarea's opening tag and the first closing
  // textarea tag.
  const std::string line = shown.body.substr(start, shown.body.find("</textarea>") - start);
  base::Result<canonicalnode::NodeBinding> st = nodebind::ParseStatement(line);
  ASSERT_TRUE(st.ok()) << line;
  EXPECT_EQ(nodebind::CheckCode(*st), code);
  EXPECT_EQ(st->Platform, "linux/arm64");

  // A Velmo ID carrying markup is refused with 400, and the markup is not echoed back.
  Answer refused =
      get("/bind/?node=" + signer_->ID() + "&velmo_id=%3Cscript%3Ealert(1)%3C/script%3E");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body.find("<script>"), std::string::npos);

  // A malformed node ID on the machine endpoint gets a JSON BAD_REQUEST rather than an HTML page.
  Answer bad_node = get("/bind/request?node=0xABC&velmo_id=" + std::string(kVelmoID));
  EXPECT_EQ(bad_node.status, 400);
  EXPECT_EQ(nlohmann::json::parse(bad_node.body, nullptr, false).value("code", ""), "BAD_REQUEST");
  EXPECT_EQ(HtmlEscape("<a href=\"x\">'&'</a>"),
            "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
  // Generated Velmo IDs must parse as root IDs.
  base::Result<std::string> id = RandomVelmoID();
  ASSERT_TRUE(id.ok());
  EXPECT_TRUE(canonicalnode::ParseRootID(*id).ok()) << *id;
}

// The owner binding sits on the control plane's server, so its origin and URL must equal what the
// presets write, and the statements it draws carry the plane's env and use the registry as
// audience.
TEST(OwnerBindingTest, ServesWhereThePresetsPoint) {
  auto cp = ControlPlane::Start();
  ASSERT_TRUE(cp.ok()) << cp.error().text();
  OwnerBinding ob = StartOwnerBinding(**cp);
  const PresetValues v = PresetValuesFor(**cp);
  EXPECT_EQ(ob.registry->Origin(), v.registry);
  EXPECT_EQ(ob.page->Url(), v.binding_page);
  base::Result<DrawnRequest> d =
      ob.page->Draw({"0x" + std::string(64, 'a'), kVelmoID, "", {}, "json"});
  ASSERT_TRUE(d.ok()) << d.error().text();
  EXPECT_EQ(d->statement.Env, (*cp)->env());
  EXPECT_EQ(d->statement.Audience, v.registry);
}

}  // namespace
}  // namespace devnet
