// The road of a binding through the built daemon: a request line drawn up on the devnet's
// binding page is inspected and confirmed over standard input, as the app does it, signed
// by the node and completed at the binding registry, and read back as bound. A node whose
// owner has not asked for anything sends the registry nothing, and a bind without the right
// confirmation signs nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devnet/binding_page.h"
#include "devnet/binding_registry.h"
#include "tests/daemon_harness.h"

namespace tests {
namespace {

constexpr std::string_view kSchema = "velmo-korvex/desktop-node-command@1";

std::string line(Json fields) { return fields.dump() + "\n"; }

Json ownerOf(const Json& doc) { return doc.value("owner", Json::object()); }
Json previewOf(const Json& doc) { return ownerOf(doc).value("preview", Json::object()); }
Json ownerActionOf(const Json& doc) { return ownerOf(doc).value("action", Json::object()); }

class BindTest : public DaemonTest {
 protected:
  void SetUp() override {
    DaemonTest::SetUp();
    if (HasFatalFailure()) return;
    binding_ = devnet::StartOwnerBinding(cp());
  }
  void TearDown() override {
    if (daemon_) daemon_->Kill();
    DaemonTest::TearDown();
  }

  // The daemon as the app runs it: probe role, commands on standard input, bindings only
  // once confirmed.
  void StartNode() {
    std::vector<std::string> args = AppArgs();
    testsupport::ChildOptions o = QuickDaemonOptions(args, /*quickProbe=*/false);
    auto child = testsupport::ChildProcess::Start(o);
    ASSERT_TRUE(child.ok()) << child.error().text();
    daemon_ = std::move(*child);
    StatusWait w = WaitForStatus(status_file(),
                                 [](const Json& d) { return IsRunning(d) && d.contains("owner"); });
    ASSERT_TRUE(w.matched) << Log();
    node_ = (*w.doc)["node"]["node_id"].get<std::string>();
  }
  std::string Log() const { return daemon_->Output(testsupport::Stream::kStderr); }

  devnet::DrawnRequest Draw(std::string velmo_id = "") {
    if (velmo_id.empty()) {
      auto id = devnet::RandomVelmoID();
      EXPECT_TRUE(id.ok());
      velmo_id = id.ok() ? *id : "";
    }
    auto drawn = binding_.page->Draw({node_, velmo_id, "", {}, ""});
    EXPECT_TRUE(drawn.ok()) << drawn.error().text();
    return drawn.ok() ? *drawn : devnet::DrawnRequest{};
  }
  // Sends an inspect of l and waits for its preview.
  Json Inspect(const std::string& id, const std::string& l) {
    EXPECT_TRUE(daemon_->Write(line({{"id", id}, {"inspect", l}, {"v", kSchema}})));
    StatusWait w = WaitForStatus(status_file(),
                                 [&](const Json& d) { return previewOf(d).value("id", "") == id; });
    EXPECT_TRUE(w.matched) << (w.doc ? w.doc->dump(2) : Log());
    return w.doc ? previewOf(*w.doc) : Json::object();
  }
  // Sends a bind and waits until its action is no longer running; the last document.
  Json Bind(const std::string& id, const std::string& l, const std::string& confirm) {
    Json cmd = {{"id", id}, {"bind", l}, {"v", kSchema}};
    if (!confirm.empty()) cmd["confirm"] = confirm;
    EXPECT_TRUE(daemon_->Write(line(cmd)));
    StatusWait w = WaitForStatus(status_file(), [&](const Json& d) {
      const Json a = ownerActionOf(d);
      return a.value("id", "") == id && a.value("state", "") != "running";
    });
    EXPECT_TRUE(w.matched) << (w.doc ? w.doc->dump(2) : Log());
    return w.doc ? *w.doc : Json::object();
  }

  devnet::OwnerBinding binding_;
  std::unique_ptr<testsupport::ChildProcess> daemon_;
  std::string node_;
};

TEST_F(BindTest, ConfirmedRequestBindsTheNodeAndNothingIsSentBefore) {
  StartNode();
  if (HasFatalFailure()) return;
  EXPECT_EQ(ownerOf(*ReadStatus(status_file()))["state"], "UNKNOWN");
  EXPECT_EQ(ownerOf(*ReadStatus(status_file()))["binding_link"].get<std::string>().rfind(
                binding_.page->Url(), 0),
            0u);

  const devnet::DrawnRequest req = Draw();
  const devnet::DrawnRequest other = Draw();
  const Json preview = Inspect("inspect-1", req.line);
  EXPECT_EQ(preview["state"], "ready") << preview.dump(2);
  EXPECT_EQ(preview["code"], req.check_code);
  EXPECT_EQ(preview["velmo_id"], req.velmo_id);
  EXPECT_EQ(preview["node"], node_);
  EXPECT_EQ(preview["binding"], req.statement.Binding);

  // Without the confirmed code, or with another request's code, nothing is signed or sent.
  const struct {
    const char* id;
    std::string confirm;
  } refused[] = {{"bind-unconfirmed", ""}, {"bind-other-code", other.check_code}};
  for (const auto& r : refused) {
    const Json doc = Bind(r.id, req.line, r.confirm);
    EXPECT_EQ(ownerActionOf(doc)["state"], "failed") << r.id;
  }
  // With the intent "none", not even the inspect asked the registry anything.
  EXPECT_EQ(binding_.registry->Requests(devnet::RegistryRoute::kNode), 0);
  EXPECT_EQ(binding_.registry->Requests(devnet::RegistryRoute::kComplete), 0);

  const Json bound = Bind("bind-1", req.line, req.check_code);
  EXPECT_EQ(ownerActionOf(bound)["state"], "done") << bound.dump(2);
  EXPECT_EQ(binding_.registry->Completed(), 1);
  StatusWait read = WaitForStatus(status_file(), [](const Json& d) {
    return ownerOf(d).value("state", "") == "BOUND" && ownerOf(d).contains("checked_at");
  });
  ASSERT_TRUE(read.matched) << (read.doc ? read.doc->dump(2) : Log());
  EXPECT_EQ(ownerOf(*read.doc)["binding"], req.statement.Binding);
  EXPECT_EQ(ownerOf(*read.doc)["ownership"], "CANONICAL_BOUND");
  EXPECT_GE(binding_.registry->Requests(devnet::RegistryRoute::kNode), 1)
      << "the bound state is read back";
  EXPECT_EQ(binding_.registry->Node(node_)->Ownership, "CANONICAL_BOUND");
}

TEST_F(BindTest, AlteredRequestIsRefusedAtInspect) {
  StartNode();
  if (HasFatalFailure()) return;
  // The Velmo ID the line names no longer matches the statement's owner commitment.
  auto id = devnet::RandomVelmoID();
  ASSERT_TRUE(id.ok());
  auto drawn = binding_.page->Draw({node_, *id, "", {}, "json"});
  ASSERT_TRUE(drawn.ok()) << drawn.error().text();
  Json altered = Json::parse(drawn->line, nullptr, false);
  ASSERT_TRUE(altered.is_object()) << drawn->line;
  ASSERT_TRUE(altered.contains("velmo_id")) << altered.dump();
  auto another = devnet::RandomVelmoID();
  ASSERT_TRUE(another.ok());
  altered["velmo_id"] = *another;
  const Json preview = Inspect("inspect-altered", altered.dump());
  EXPECT_EQ(preview["state"], "refused") << preview.dump(2);
  EXPECT_FALSE(preview.contains("code"));
  EXPECT_EQ(binding_.registry->Requests(devnet::RegistryRoute::kComplete), 0);
}

}  // namespace
}  // namespace tests
