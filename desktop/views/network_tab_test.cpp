#include "desktop/views/network_tab.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>
#include <QToolButton>

#include "desktop/core/local_time.h"
#include "desktop/platform/pasteboard.h"
#include "desktop/testing/model_fixture.h"
#include "desktop/views/activity_tab.h"
#include "desktop/views/advanced.h"
#include "desktop/views/capabilities_tab.h"
#include "desktop/views/capsule.h"
#include "desktop/views/colors.h"
#include "desktop/views/copyable_id.h"
#include "desktop/views/field.h"
#include "desktop/views/main_window.h"
#include "desktop/views/notes.h"
#include "desktop/views/selectable_text.h"
#include "desktop/views/status_line.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using apptest::ModelFixture;
using nlohmann::json;

const QString kMarkup = QStringLiteral("<b>x</b> <img src=x> A&B");
const QString kNoOthers = QStringLiteral(
    "No other nodes are currently listed. Your node can remain connected and will refresh "
    "automatically.");

json peer(const std::string& id, json hello, const std::string& klass = "velmo_first_party") {
  return {{"node_id", id},
          {"class", klass},
          {"endpoint", "https://relay-1.example:8443"},
          {"profiles", json::array({"relay.v1"})},
          {"admitted_until", 1702592000},
          {"descriptor", "verified"},
          {"hello", std::move(hello)},
          {"clock", "ok"},
          {"ready", "ready"},
          {"accounting", "fresh"}};
}

json withPeers(json peers) {
  json document = apptest::runningStatus();
  document["peers"] = std::move(peers);
  return document;
}

json peersNamed(std::initializer_list<const char*> ids) {
  json peers = json::array();
  for (const char* id : ids) peers.push_back(peer(id, {{"relay.v1", "verified"}}));
  return peers;
}

class NetworkTabTest : public ::testing::Test {
 protected:
  QString shown(const char* label) {
    QWidget* value = tab.value(label);
    if (auto* text = qobject_cast<TextLabel*>(value)) return text->value();
    if (auto* line = qobject_cast<StatusLine*>(value)) return line->text();
    ADD_FAILURE() << label;
    return {};
  }
  std::vector<std::pair<QString, QString>> diagnostics() const {
    std::vector<std::pair<QString, QString>> lines;
    for (Field* field : tab.diagnosticFields()) {
      lines.emplace_back(field->label(), static_cast<TextLabel*>(field->value())->value());
    }
    return lines;
  }
  std::vector<QWidget*> rowWidgets() const {
    std::vector<QWidget*> widgets;
    for (const auto& row : tab.memberRows()) widgets.push_back(row.widget);
    return widgets;
  }

  testsupport::TempDir dir;
  ModelFixture fixture{dir.path(), {}};
  MemoryPasteboard pasteboard;
  NetworkTab tab{fixture.model(), pasteboard};
};

TEST_F(NetworkTabTest, BeforeTheFirstStatus) {
  EXPECT_EQ(shown("Network"), "Velmo DEV");
  EXPECT_EQ(shown("Status"), "Connecting…");
  EXPECT_EQ(tab.state()->tone(), Tone::working);
  EXPECT_EQ(shown("Directory"), "Not checked yet");
  EXPECT_EQ(shown("Last checked"), "—");
  EXPECT_EQ(shown("Network members"), "—");
  EXPECT_EQ(shown("This node"), "Not joined");
  EXPECT_EQ(shown("Manual approval"), "Not required");
  EXPECT_EQ(tab.membersNote()->value(), "Waiting for the node's first check…");
  EXPECT_FALSE(tab.membersNote()->isHidden());
  EXPECT_TRUE(tab.memberRows().empty());
  EXPECT_FALSE(tab.noStatusNote()->isHidden());
  EXPECT_EQ(tab.noStatusNote()->value(), "No network status yet.");
  EXPECT_TRUE(tab.diagnosticFields().empty());
}

TEST_F(NetworkTabTest, ARunningNodeWithTwoPeers) {
  fixture.showStatus(apptest::runningStatus());
  EXPECT_EQ(shown("Network"), "Velmo Devnet");
  EXPECT_EQ(shown("Status"), "Connected");
  EXPECT_EQ(tab.state()->tone(), Tone::good);
  EXPECT_EQ(shown("Directory"), "Verified");
  EXPECT_EQ(shown("Last checked").toStdString(), localTime(1700000030));
  EXPECT_EQ(shown("Network members"), "4");
  EXPECT_TRUE(tab.membersNote()->isHidden());

  const auto rows = tab.memberRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].nodeID->value(), "0xaaaa");
  EXPECT_EQ(rows[0].kind->value(), "Velmo relay");
  EXPECT_EQ(rows[1].nodeID->value(), "0xbbbb");
  EXPECT_EQ(rows[0].nodeID->textLabel()->accessibleName(), "Network member: 0xaaaa");

  EXPECT_TRUE(tab.noStatusNote()->isHidden());
  const std::vector<std::pair<QString, QString>> expected = {
      {"Control plane", "https://127.0.0.1:8443"},
      {"Directory", QString::fromStdString("generation 7 · signed " + localTime(1699990000) +
                                           " · valid until " + localTime(1700090000))},
      {"Listed / candidates", "4 / 6"},
      {"0xaaaa", "descriptor verified · ready ready · clock ok · https://relay-1.example:8443"},
      {"0xbbbb", "descriptor verified · ready ready · clock ok · https://relay-1.example:8443"},
  };
  EXPECT_EQ(diagnostics(), expected);
  EXPECT_TRUE(static_cast<FieldText*>(tab.diagnosticFields()[0]->value())->isMono());
}

TEST_F(NetworkTabTest, TheMembersNoteByNetworkStateAndPeers) {
  const struct {
    const char* state;
    int admitted;
    bool peers;
    std::optional<QString> note;  // none: no note shows
  } cases[] = {
      {"connected", 0, false, kNoOthers}, {"connected", 0, true, kNoOthers},
      {"degraded", 0, true, kNoOthers},   {"connected", 3, true, std::nullopt},
      {"stale", 0, true, std::nullopt},   {"connecting", 0, true, std::nullopt},
      {"stale", 7, false, kNoOthers},
  };
  for (const auto& c : cases) {
    json document = withPeers(c.peers ? peersNamed({"0xaaaa"}) : json::array());
    document["network"]["state"] = c.state;
    document["network"]["admitted_nodes"] = c.admitted;
    fixture.showStatus(document);
    SCOPED_TRACE(std::string(c.state) + " " + std::to_string(c.admitted) +
                 (c.peers ? " peers" : " none"));
    EXPECT_EQ(tab.membersNote()->isHidden(), !c.note.has_value());
    if (c.note) EXPECT_EQ(tab.membersNote()->value(), *c.note);
    EXPECT_EQ(tab.memberRows().size(), c.peers ? 1u : 0u);
  }
}

TEST_F(NetworkTabTest, DotAndPillFollowTheNodesOwnCheck) {
  json unready = peer("0xcccc", {{"relay.v1", "verified"}});
  unready["ready"] = "not_ready";
  json badDescriptor = peer("0xdddd", {{"relay.v1", "verified"}});
  badDescriptor["descriptor"] = "refused";
  fixture.showStatus(withPeers(json::array({
      peer("0xaaaa", {{"relay.v1", "verified"}, {"relay.v2", "verified"}}),
      peer("0xbbbb", json::object()),
      peer("0xeeee", {{"relay.v1", "verified"}, {"relay.v2", "failed:TIMEOUT"}}, "community"),
      unready,
      badDescriptor,
  })));
  const auto rows = tab.memberRows();
  ASSERT_EQ(rows.size(), 5u);
  const QPalette palette = QApplication::palette();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const bool verified = i == 0;
    SCOPED_TRACE(rows[i].nodeID->value()->toStdString());
    EXPECT_EQ(rows[i].dot->isVerified(), verified);
    EXPECT_EQ(rows[i].dot->color(),
              namedColor(verified ? NamedColor::green : NamedColor::orange, palette));
    EXPECT_EQ(rows[i].dot->size(), QSize(8, 8));
    EXPECT_EQ(rows[i].pill->value(), verified ? "Verified" : "Not verified");
    EXPECT_EQ(rows[i].pill->tone(), verified ? Tone::good : Tone::warning);
    EXPECT_EQ(rows[i].dot->accessibleName(), rows[i].pill->value());
    EXPECT_EQ(rows[i].pill->accessibleName(),
              rows[i].nodeID->shownText() + ": " + rows[i].pill->value());
  }
  EXPECT_EQ(rows[2].kind->value(), "Community relay");
}

TEST_F(NetworkTabTest, RoundTripTimeLastErrorAndIdLengths) {
  json fourteen = peer("0x1234567890ab", {{"relay.v1", "verified"}});
  fourteen["rtt_ms"] = 42;
  fourteen["endpoint"] = kMarkup.toStdString();
  json fifteen = peer("0x1234567890abc", {{"relay.v1", "verified"}});
  json document = withPeers(json::array({fourteen, fifteen}));
  document["network"]["state"] = "degraded";
  document["network"]["reason"] = "directory: " + kMarkup.toStdString();
  fixture.showStatus(document);

  const auto lines = diagnostics();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[3].first, "Last error");
  EXPECT_EQ(lines[3].second, "directory: " + kMarkup);
  EXPECT_EQ(lines[4].first, "0x1234567890ab");
  EXPECT_EQ(lines[4].second, "descriptor verified · ready ready · clock ok · 42 ms · " + kMarkup);
  EXPECT_EQ(lines[5].first, "0x1234…0abc");
  EXPECT_FALSE(lines[5].second.contains(" ms"));
  EXPECT_EQ(tab.memberRows()[0].nodeID->shownText(), "0x1234567890ab");
  EXPECT_EQ(tab.memberRows()[1].nodeID->shownText(), "0x1234…0abc");
  auto* endpoint = static_cast<TextLabel*>(tab.diagnosticFields()[4]->value());
  EXPECT_EQ(endpoint->text(), lines[4].second);
  EXPECT_EQ(endpoint->accessibleName(), "0x1234567890ab: " + lines[4].second);
  for (const QLabel* label : tab.findChildren<QLabel*>()) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
  }

  document["network"].erase("reason");
  fixture.showStatus(document);
  EXPECT_EQ(diagnostics().size(), 5u);
  EXPECT_EQ(diagnostics()[3].first, "0x1234567890ab");
}

TEST_F(NetworkTabTest, RowsAreReusedAndCopiedStaysWithItsPeer) {
  tab.show();
  fixture.showStatus(withPeers(peersNamed({"0xaaaa", "0xbbbb"})));
  const auto two = rowWidgets();
  tab.memberRows()[1].nodeID->copyButton()->click();
  EXPECT_EQ(pasteboard.text(), "0xbbbb");
  fixture.showStatus(withPeers(peersNamed({"0xaaaa", "0xbbbb"})));
  EXPECT_EQ(rowWidgets(), two);
  EXPECT_TRUE(tab.memberRows()[1].nodeID->isCopied());

  // Another peer in that row was not copied.
  fixture.showStatus(withPeers(peersNamed({"0xaaaa", "0xcccc"})));
  EXPECT_EQ(rowWidgets(), two);
  EXPECT_FALSE(tab.memberRows()[1].nodeID->isCopied());
  EXPECT_EQ(tab.memberRows()[1].nodeID->copyButton()->text(), "Copy");

  fixture.showStatus(withPeers(peersNamed({"0xaaaa", "0xcccc", "0xdddd"})));
  const auto three = rowWidgets();
  ASSERT_EQ(three.size(), 3u);
  EXPECT_TRUE(std::equal(two.begin(), two.end(), three.begin()));
  const auto fields = tab.diagnosticFields();
  fixture.showStatus(withPeers(peersNamed({"0xeeee"})));
  ASSERT_EQ(rowWidgets().size(), 1u);
  EXPECT_EQ(rowWidgets()[0], two[0]);
  EXPECT_TRUE(three[2]->isHidden());
  EXPECT_EQ(diagnostics().back().first, "0xeeee");
  EXPECT_EQ(tab.diagnosticFields().back(), fields[3]);
  EXPECT_EQ(tab.memberRows()[0].nodeID->copyButton()->accessibleDescription(),
            "Copies the node ID 0xeeee");
}

TEST_F(NetworkTabTest, LongEndpointsAndNamesWrapInsideTheWindow) {
  const std::string endpoint = "https://" + std::string(180, 'r') + ".example:8443";
  json document = withPeers(json::array({peer(apptest::kNodeID, {{"relay.v1", "verified"}})}));
  document["peers"][0]["endpoint"] = endpoint;
  document["network"]["name"] = std::string(120, 'N');
  document["network"]["control"] = endpoint;
  fixture.showStatus(document);
  tab.resize(680, 600);
  tab.show();
  tab.diagnostics()->setOpen(true);
  QApplication::processEvents();
  EXPECT_LT(tab.widget()->minimumSizeHint().width(), 600);
  EXPECT_LE(tab.widget()->width(), tab.viewport()->width());
  auto* line = static_cast<TextLabel*>(tab.diagnosticFields().back()->value());
  EXPECT_TRUE(line->value().endsWith(QString::fromStdString(endpoint)));
  EXPECT_GT(line->height(), 2 * line->fontMetrics().height());
  EXPECT_TRUE(static_cast<FieldText*>(tab.diagnosticFields()[0]->value())->isShortened());
  EXPECT_EQ(tab.diagnosticFields().back()->label(), "0x885a…7846");
}

TEST(MainWindowTabs, TheNetworkCapabilitiesAndActivityTabsAreTheRealOnes) {
  testsupport::TempDir dir;
  ModelFixture fixture(dir.path(), {});
  MemoryPasteboard pasteboard;
  MainWindow window(fixture.model(), pasteboard, {.trayAvailable = [] { return true; }});
  EXPECT_NE(qobject_cast<NetworkTab*>(window.page(AppTab::network)), nullptr);
  EXPECT_NE(qobject_cast<CapabilitiesTab*>(window.page(AppTab::capabilities)), nullptr);
  EXPECT_NE(qobject_cast<ActivityTab*>(window.page(AppTab::activity)), nullptr);
  EXPECT_EQ(window.page(AppTab::network)->accessibleName(), "Network");
}

}  // namespace
}  // namespace vk
