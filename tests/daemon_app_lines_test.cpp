// The command lines the app builds, fed to the built daemon's standard input as the app's
// supervisor writes them: every contribution action, an inspect of a request drawn up on the
// devnet's binding page and the bind the app sends with the check code it showed, and
// inspects of texts no binding page makes. The daemon must take every line (no refusal in
// its log) and answer under the same id; what it answers is read with the app's reader.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "desktop/core/cards.h"
#include "desktop/core/contribution_panel.h"
#include "desktop/core/node_status.h"
#include "desktop/core/owner_panel.h"
#include "devnet/binding_page.h"
#include "devnet/binding_registry.h"
#include "devnet/probe_service.h"
#include "devnet/relay_servers.h"
#include "tests/daemon_harness.h"
#include "testsupport/https_server.h"

namespace tests {
namespace {

using vk::BindConfirmation;
using vk::ContributionPanel;
using vk::NodeStatus;
using vk::OwnerPanel;
using Action = ContributionPanel::Action;

constexpr int kRelays = 3;

// Reads the status document as the app's poll does (its bytes, the app's reader) until
// pred holds or kPatience passes. A document that is JSON and still refused by the app
// ends the wait at once: the formats have drifted.
std::optional<NodeStatus> waitApp(const std::string& path,
                                  const std::function<bool(const NodeStatus&)>& pred) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    std::string bytes;
    if (testsupport::ReadFile(path, &bytes)) {
      std::optional<NodeStatus> s = NodeStatus::decode(bytes);
      if (!s && !Json::parse(bytes, nullptr, false).is_discarded()) {
        ADD_FAILURE() << "the app refuses a document of the daemon:\n" << bytes;
        return std::nullopt;
      }
      if (s && pred(*s)) return s;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kPollEvery);
  }
}

// A line the supervisor may write: one JSON object, one final newline, nothing after it.
void expectOneLine(const std::string& line) {
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  EXPECT_TRUE(Json::parse(line, nullptr, false).is_object()) << line;
}

class AppLinesTest : public DaemonTest {
 protected:
  void SetUp() override {
    DaemonTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(StartProbeNet(kRelays, net_));
    binding_ = devnet::StartOwnerBinding(cp());
  }
  void TearDown() override {
    if (daemon_) daemon_->Kill();
    if (net_.relays) net_.relays->Shutdown();
    DaemonTest::TearDown();
  }

  // The daemon with the app's seven arguments and short step and rewrite periods.
  void StartNode() {
    std::vector<std::string> args = AppArgs();
    testsupport::ChildOptions o = QuickDaemonOptions(args, /*quickProbe=*/true);
    auto child = testsupport::ChildProcess::Start(o);
    ASSERT_TRUE(child.ok()) << child.error().text();
    daemon_ = std::move(*child);
    std::optional<NodeStatus> fresh = waitApp(status_file(), [](const NodeStatus& s) {
      return s.state == "running" && s.contribution && s.owner && !s.node.nodeId.empty();
    });
    ASSERT_TRUE(fresh.has_value()) << Log();
    node_ = fresh->node.nodeId;
  }
  std::string Log() const { return daemon_->Output(testsupport::Stream::kStderr); }

  // The log line naming an accepted command ("event=command id=<id> …"), once it is there.
  bool WaitForLogged(const std::string& message) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      for (const std::string& l : LinesWith(Log(), message)) {
        if (IsLogLine(l, message)) return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(kPollEvery);
    }
  }
  void ExpectNoRefusal() {
    EXPECT_TRUE(LinesWith(Log(), "event=command_refused").empty()) << Log();
  }

  // The app's inspect of `statement` under a fresh id; the preview answering it.
  std::optional<NodeStatus::Owner::Preview> Inspect(const std::string& statement, std::string* id) {
    *id = ContributionPanel::newActionID();
    const std::optional<std::string> line = OwnerPanel::inspectLine(*id, statement);
    EXPECT_TRUE(line.has_value()) << "the app would not send this request";
    if (!line) return std::nullopt;
    expectOneLine(*line);
    EXPECT_TRUE(daemon_->Write(*line));
    const std::string want = *id;
    std::optional<NodeStatus> s = waitApp(status_file(), [&](const NodeStatus& d) {
      return d.owner && d.owner->preview && d.owner->preview->id == want;
    });
    EXPECT_TRUE(s.has_value()) << "no preview for " << want << "\n" << Log();
    if (!s) return std::nullopt;
    EXPECT_TRUE(WaitForLogged("event=command id=" + want + " inspect=statement")) << Log();
    return s->owner->preview;
  }

  // A request for this node and a fresh Velmo ID, as the binding page's JSON endpoint serves
  // it over HTTPS.
  Json DrawFromPage() {
    auto velmo = devnet::RandomVelmoID();
    EXPECT_TRUE(velmo.ok());
    httplib::SSLClient client("127.0.0.1", cp().port());
    client.set_ca_cert_path(cp().ca().ca_file());
    client.enable_server_certificate_verification(true);
    const std::string target = std::string(devnet::kBindingPagePath) +
                               std::string(devnet::kBindingRequestSuffix) + "?node=" + node_ +
                               "&velmo_id=" + (velmo.ok() ? *velmo : "");
    httplib::Result res = client.Get(target.c_str());
    EXPECT_TRUE(res) << "the binding page did not answer";
    if (!res) return Json::object();
    EXPECT_EQ(res->status, 200) << res->body;
    Json page = Json::parse(res->body, nullptr, false);
    EXPECT_TRUE(page.is_object()) << res->body;
    return page.is_object() ? page : Json::object();
  }

  ProbeNet net_;
  devnet::OwnerBinding binding_;
  std::unique_ptr<testsupport::ChildProcess> daemon_;
  std::string node_;
};

// Join, pause, resume and leave, each as the app builds it under a fresh id: the daemon
// answers each under its id with "done", and the join state it then shows is the one the
// app's own panel counts as the action's effect.
TEST_F(AppLinesTest, EveryContributionLineIsTakenAndAnsweredUnderItsId) {
  StartNode();
  if (HasFatalFailure()) return;
  for (const Action action : {Action::join, Action::pause, Action::resume, Action::leave}) {
    const std::string raw(vk::rawValue(action));
    SCOPED_TRACE(raw);
    const std::string id = ContributionPanel::newActionID();
    const std::optional<std::string> line = ContributionPanel::commandLine(id, action);
    ASSERT_TRUE(line.has_value());
    expectOneLine(*line);
    ASSERT_TRUE(daemon_->Write(*line));
    std::optional<NodeStatus> answered = waitApp(status_file(), [&](const NodeStatus& s) {
      const auto& c = s.contribution;
      return c && c->action && c->action->id == id && c->action->state != "running" &&
             ContributionPanel::reached(raw, c->join.state);
    });
    ASSERT_TRUE(answered.has_value()) << Log();
    const NodeStatus::Contribution::Action& a = *answered->contribution->action;
    EXPECT_EQ(a.action, raw);
    EXPECT_EQ(a.state, "done");
    EXPECT_FALSE(a.error.has_value()) << *a.error;
    EXPECT_TRUE(WaitForLogged("event=command id=" + id + " probe=" + raw)) << Log();
    if (action == Action::join) {
      // The join was real: the round it led to earned receipts before the pause.
      const auto earned = [](const NodeStatus& s) {
        return s.contribution && s.contribution->contribution.receipts.verified >= 1;
      };
      EXPECT_TRUE(waitApp(status_file(), earned).has_value()) << Log();
    }
  }
  ExpectNoRefusal();
}

// The network gone (the control plane stopped, its port closed): the join the app sends
// fails with the daemon's own words for it, and the app tells the person the network could
// not be reached, whatever way the HTTP library puts it.
TEST_F(AppLinesTest, AJoinWhileTheNetworkIsGoneFailsAsUnreachable) {
  StartNode();
  if (HasFatalFailure()) return;
  cp().Shutdown();
  const std::string id = ContributionPanel::newActionID();
  const std::optional<std::string> line = ContributionPanel::commandLine(id, Action::join);
  ASSERT_TRUE(line.has_value());
  ASSERT_TRUE(daemon_->Write(*line));
  std::optional<NodeStatus> answered = waitApp(status_file(), [&](const NodeStatus& s) {
    const auto& c = s.contribution;
    return c && c->action && c->action->id == id && c->action->state != "running";
  });
  ASSERT_TRUE(answered.has_value()) << Log();
  const NodeStatus::Contribution::Action& a = *answered->contribution->action;
  EXPECT_EQ(a.state, "failed");
  ASSERT_TRUE(a.error.has_value());
  EXPECT_EQ(vk::product::errorText(*a.error),
            "the network could not be reached. It is tried again automatically.")
      << "the daemon said: " << *a.error;
}

// A request the page drew up, pasted with the blanks and line ending a clipboard may add:
// the daemon's preview turned into the app's confirmation shows the page's check code, and
// the bind the app then sends with that code binds the node.
TEST_F(AppLinesTest, ARequestFromTheBindingPageIsInspectedShownAndBound) {
  StartNode();
  if (HasFatalFailure()) return;
  const Json page = DrawFromPage();
  ASSERT_TRUE(page.contains("line") && page.contains("check_code")) << page.dump(2);
  const std::string pasted = "  " + page["line"].get<std::string>() + "\r\n";

  std::string inspectId;
  const std::optional<NodeStatus::Owner::Preview> preview = Inspect(pasted, &inspectId);
  ASSERT_TRUE(preview.has_value());
  EXPECT_EQ(preview->state, "ready") << preview->error.value_or("");
  EXPECT_EQ(preview->code, page["check_code"].get<std::string>());

  auto checked = BindConfirmation::from(*preview, pasted, node_);
  ASSERT_TRUE(std::holds_alternative<BindConfirmation>(checked))
      << std::get<BindConfirmation::Refusal>(checked).message;
  const BindConfirmation& confirmation = std::get<BindConfirmation>(checked);
  EXPECT_EQ(confirmation.code, page["check_code"].get<std::string>());
  EXPECT_EQ(confirmation.code, preview->code.value_or(""));
  EXPECT_EQ(confirmation.id, inspectId);
  EXPECT_EQ(confirmation.bindingID, page["binding"].get<std::string>());
  EXPECT_EQ(confirmation.velmoID, page["velmo_id"].get<std::string>());
  EXPECT_EQ(confirmation.nodeID, node_);

  const std::string bindId = ContributionPanel::newActionID();
  const std::optional<std::string> bind =
      OwnerPanel::commandLine(bindId, confirmation.statement, confirmation.code);
  ASSERT_TRUE(bind.has_value());
  expectOneLine(*bind);
  ASSERT_TRUE(daemon_->Write(*bind));
  std::optional<NodeStatus> bound = waitApp(status_file(), [&](const NodeStatus& s) {
    return s.owner && s.owner->action && s.owner->action->id == bindId &&
           s.owner->action->state != "running" && s.owner->state == "BOUND";
  });
  ASSERT_TRUE(bound.has_value()) << Log();
  EXPECT_EQ(bound->owner->action->state, "done");
  EXPECT_EQ(bound->owner->binding, page["binding"].get<std::string>());
  EXPECT_EQ(binding_.registry->Completed(), 1);
  EXPECT_TRUE(WaitForLogged("event=command id=" + bindId + " bind=statement confirmed=true"))
      << Log();
  ExpectNoRefusal();
}

// The page's request in its JSON form, spread over several lines and carrying a member the
// daemon ignores, full of slashes, quotes, backslashes, line breaks and non-ASCII text: the
// app's line carries it whole, so the daemon's check of it is the page's own.
TEST_F(AppLinesTest, AMultiLineRequestWithAwkwardTextIsCheckedAsThePageDrewIt) {
  StartNode();
  if (HasFatalFailure()) return;
  auto velmo = devnet::RandomVelmoID();
  ASSERT_TRUE(velmo.ok());
  auto drawn = binding_.page->Draw({node_, *velmo, "", {}, "json"});
  ASSERT_TRUE(drawn.ok()) << drawn.error().text();
  Json request = Json::parse(drawn->line, nullptr, false);
  ASSERT_TRUE(request.is_object()) << drawn->line;
  request["note"] = "a/b \"quoted\" \\ back\nslash\r\n— ünïcödé 日本語 \U0001F642 \u2028";
  const std::string statement = request.dump(2);
  ASSERT_NE(statement.find('\n'), std::string::npos);

  std::string id;
  const std::optional<NodeStatus::Owner::Preview> preview = Inspect(statement, &id);
  ASSERT_TRUE(preview.has_value());
  EXPECT_EQ(preview->state, "ready") << preview->error.value_or("");
  EXPECT_EQ(preview->code, drawn->check_code);
  EXPECT_EQ(preview->binding, drawn->statement.Binding);
  auto checked = BindConfirmation::from(*preview, statement, node_);
  ASSERT_TRUE(std::holds_alternative<BindConfirmation>(checked))
      << std::get<BindConfirmation::Refusal>(checked).message;
  EXPECT_EQ(std::get<BindConfirmation>(checked).code, drawn->check_code);
  ExpectNoRefusal();
}

// Texts no binding page makes, each one the app still sends (non-empty, at most 3500 bytes
// once trimmed): the line must reach the daemon whole, so it takes each as a command and
// refuses it only as a request, under the command's id, which the app shows as a refusal.
TEST_F(AppLinesTest, AwkwardStatementsAreTakenAsLinesAndRefusedAsRequests) {
  StartNode();
  if (HasFatalFailure()) return;
  std::string quotes;
  while (quotes.size() < 3500) quotes += "\"\\/";
  quotes.resize(3500);
  std::string emoji;
  while (emoji.size() < 3500) emoji += "\U0001F642";  // four bytes each: exactly 3500
  // Texts that are not JSON fail the first step of the daemon's reading; those that are
  // JSON fail only at the statement's fields, so they reached it byte for byte.
  const std::string notJSON = "the statement is neither JSON nor base64url JSON";
  const std::string malformed = "canonicalnode: node binding is malformed";
  const struct {
    const char* name;
    std::string statement;
    std::string error;
  } cases[] = {
      {"slashes", "https://127.0.0.1/bind/request?node=" + node_ + "&velmo_id=a/b", notJSON},
      {"quotes and backslashes",
       R"({"statement":{"binding":"bnd_\"quoted\" \\ /slashed/"},"velmo_id":"velmoid_\"\\"})",
       malformed},
      {"inner line breaks", "first line\nsecond line\r\nthird\tline\u2028fourth\u2029fifth",
       notJSON},
      {"non-ASCII", "Velmo Korvex — ünïcödé 日本語 \U0001F642 «binding»", notJSON},
      {"a statement with non-ASCII values",
       R"({"statement":{"binding":"bnd_ü","node":")" + node_ +
           R"(","platform":"linux/ämd64"},"velmo_id":"velmoid_日本"})",
       malformed},
      {"control characters", std::string("a\x01") + "b\x7f" + "c\x1b[31m" + "d", notJSON},
      {"3500 bytes of quotes, backslashes and slashes", quotes, notJSON},
      {"3500 bytes of four-byte characters", emoji, notJSON},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string id;
    const std::optional<NodeStatus::Owner::Preview> preview = Inspect(c.statement, &id);
    ASSERT_TRUE(preview.has_value());
    EXPECT_EQ(preview->state, "refused");
    EXPECT_EQ(preview->error.value_or(""), c.error);
    EXPECT_FALSE(preview->code.has_value());
    auto checked = BindConfirmation::from(*preview, c.statement, node_);
    ASSERT_TRUE(std::holds_alternative<BindConfirmation::Refusal>(checked));
    EXPECT_FALSE(std::get<BindConfirmation::Refusal>(checked).message.empty());
  }
  ExpectNoRefusal();
  EXPECT_EQ(binding_.registry->Requests(devnet::RegistryRoute::kComplete), 0);
  EXPECT_EQ(ReadStatus(status_file()).value_or(Json())["state"], "running");
}

}  // namespace
}  // namespace tests
