/*
 * Checks the Network tab by feeding status documents through a model fixture and reading the tab
 * back through its accessors and the PeerRows roles. The helpers below build each document: one
 * peer entry, a running status with its peers replaced, or peers that differ only by id. The
 * checks cover the Network card before and after the first status, the members note, each row's
 * dot and accessible text, the diagnostics rows and peer lines, and the Copy button by mouse,
 * keyboard and screen reader. They also cover that a refresh tells the model only the rows that
 * changed, that "Copied" stays with its peer, that the wheel scrolls the page, and that long text
 * wraps.
 */
#include "desktop/views/network_tab.h"

#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolButton>
#include <QWheelEvent>

#include "desktop/core/local_time.h"
#include "desktop/model/peer_rows.h"
#include "desktop/platform/pasteboard.h"
#include "desktop/testing/model_fixture.h"
#include "desktop/testing/wait_until.h"
#include "desktop/views/activity_tab.h"
#include "desktop/views/app_actions.h"
#include "desktop/views/capabilities_tab.h"
#include "desktop/views/components/advanced.h"
#include "desktop/views/components/capsule.h"
#include "desktop/views/components/colors.h"
#include "desktop/views/components/copyable_id.h"
#include "desktop/views/components/field.h"
#include "desktop/views/components/line_list.h"
#include "desktop/views/components/notes.h"
#include "desktop/views/components/selectable_text.h"
#include "desktop/views/components/status_line.h"
#include "desktop/views/main_window.h"
#include "desktop/views/peer_list.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using apptest::ModelFixture;
using nlohmann::json;
using namespace std::chrono_literals;

// Text that would be markup if rendered, with a tag, an image and an ampersand. It is used as an
// endpoint and an error reason, must come back character for character, and
// RoundTripTimeLastErrorAndIdLengths checks every QLabel is in plain-text format.
const QString kMarkup = QStringLiteral("<b>x</b> <img src=x> A&B");
// The members note expected in the case table of TheMembersNoteByNetworkStateAndPeers.
const QString kNoOthers = QStringLiteral(
    "No other nodes are currently listed. Your node can remain connected and will refresh "
    "automatically.");

// One entry of the status's peers array. hello maps each profile to its check result.
// DotAndPillFollowTheNodesOwnCheck shows that an empty hello, a failed profile, a not_ready state
// or a refused descriptor each leave the peer not verified. The default class is shown as "Velmo
// relay" and "community" is shown as "Community relay".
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

// Keeps the rest of the fixture's running status, network block included, and swaps only the
// peers, so the members shown come from this list alone.
json withPeers(json peers) {
  json document = apptest::runningStatus();
  document["peers"] = std::move(peers);
  return document;
}

// Every field but node_id is the same, so two lists built here differ only where their ids differ.
// The change-notification test relies on this so that a new id is the only change in a row.
json peersNamed(std::initializer_list<const char*> ids) {
  json peers = json::array();
  for (const char* id : ids) peers.push_back(peer(id, {{"relay.v1", "verified"}}));
  return peers;
}

// Members are declared in the order they are needed, so the tab is constructed after the model and
// pasteboard it keeps references to, and is destroyed before them.
class NetworkTabTest : public ::testing::Test {
 protected:
  // A Network card value is either a TextLabel or a StatusLine. Anything else, including the null
  // returned for an unknown label, fails the check and yields an empty string.
  QString shown(const char* label) {
    QWidget* value = tab.value(label);
    if (auto* text = qobject_cast<TextLabel*>(value)) return text->value();
    if (auto* line = qobject_cast<StatusLine*>(value)) return line->text();
    ADD_FAILURE() << label;
    return {};
  }
  // The directory's rows, then the peers' lines.
  std::vector<std::pair<QString, QString>> diagnostics() const {
    // Collected in on-screen order: each directory field (its value is assumed to be a TextLabel),
    // then one line per member.
    std::vector<std::pair<QString, QString>> lines;
    for (Field* field : tab.diagnosticFields()) {
      lines.emplace_back(field->label(), static_cast<TextLabel*>(field->value())->value());
    }
    // While the peer lines are hidden, only the directory rows count.
    if (tab.peerLines()->isHidden()) return lines;
    // Assumes the diagnostics model has one row per member, in the members' order.
    for (int row = 0; row < members(); ++row) {
      lines.emplace_back(line(row).data(PeerRows::labelRole).toString(),
                         line(row).data().toString());
    }
    return lines;
  }
  int members() const { return tab.peers()->rowCount(); }
  QModelIndex member(int row) const { return tab.peers()->index(row); }
  // A row of PeerRows' diagnostics model, the one the peerLines list shows.
  QModelIndex line(int row) const { return tab.peers()->diagnostics()->index(row, 0); }
  QString memberID(int row) const { return member(row).data(PeerRows::nodeIdRole).toString(); }

  testsupport::TempDir dir;
  ModelFixture fixture{dir.path(), {}};
  MemoryPasteboard pasteboard;
  NetworkTab tab{fixture.model(), pasteboard};
};

// No status has been shown yet, so each row holds its placeholder and the diagnostics section has
// only its no-status note.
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
  EXPECT_EQ(members(), 0);
  EXPECT_TRUE(tab.peerList()->isHidden());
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
  // Formatted through the same localTime and the model's time settings as the tab, so the
  // expectation does not depend on the machine's time zone.
  EXPECT_EQ(shown("Last checked").toStdString(), localTime(1700000030, fixture.model().times()));
  // Shows the directory's count, 4, not the two peer rows. The diagnostics below give it as 4
  // listed out of 6 candidates.
  EXPECT_EQ(shown("Network members"), "4");
  EXPECT_TRUE(tab.membersNote()->isHidden());

  ASSERT_EQ(members(), 2);
  EXPECT_FALSE(tab.peerList()->isHidden());
  EXPECT_EQ(memberID(0), "0xaaaa");
  EXPECT_EQ(member(0).data(PeerRows::kindRole), "Velmo relay");
  EXPECT_EQ(memberID(1), "0xbbbb");
  // A screen reader hears the whole row as one item of the list.
  EXPECT_EQ(member(0).data(Qt::AccessibleTextRole),
            "Network member: 0xaaaa, Velmo relay, Verified");
  EXPECT_EQ(member(1).data(Qt::AccessibleTextRole),
            "Network member: 0xbbbb, Velmo relay, Not verified");
  EXPECT_EQ(tab.peerList()->list()->accessibleName(), "Network members");
  // Each list gives assistive technology its own rows, one item each, and no more.
  const struct {
    QAbstractItemView* list;
    QString first;
  } lists[] = {
      {tab.peerList()->list(), "Network member: 0xaaaa, Velmo relay, Verified"},
      {tab.peerLines(),
       "0xaaaa: descriptor verified · ready ready · clock ok · https://relay-1.example:8443"},
  };
  // For each list, the accessibility interface must report exactly one child per row, 2 here, and
  // the first child's name must be that row's text.
  for (const auto& l : lists) {
    QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(l.list);
    ASSERT_NE(heard, nullptr);
    ASSERT_EQ(heard->childCount(), 2);
    EXPECT_EQ(heard->child(0)->text(QAccessible::Name), l.first);
  }

  EXPECT_TRUE(tab.noStatusNote()->isHidden());
  // Control plane, directory and listed counts come first, then one line per peer. "Last error" is
  // absent because this status has no network reason; RoundTripTimeLastErrorAndIdLengths shows it
  // appears with one.
  const std::vector<std::pair<QString, QString>> expected = {
      {"Control plane", "https://127.0.0.1:8443"},
      {"Directory", QString::fromStdString(
                        "generation 7 · signed " + localTime(1699990000, fixture.model().times()) +
                        " · valid until " + localTime(1700090000, fixture.model().times()))},
      {"Listed / candidates", "4 / 6"},
      {"0xaaaa", "descriptor verified · ready ready · clock ok · https://relay-1.example:8443"},
      {"0xbbbb", "descriptor verified · ready ready · clock ok · https://relay-1.example:8443"},
  };
  EXPECT_EQ(diagnostics(), expected);
  // The control plane endpoint is set in a monospaced font.
  EXPECT_TRUE(static_cast<FieldText*>(tab.diagnosticFields()[0]->value())->isMono());
}

// Per the table, the note shows when a connected or degraded network admits 0 nodes, or when the
// peers list is empty; for example, stale with 7 admitted and no peers still shows it. The peer
// rows follow the peers list in every case.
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
  // Every case replaces the whole document on the same tab, so the note must follow the latest
  // status and not a previous case.
  for (const auto& c : cases) {
    json document = withPeers(c.peers ? peersNamed({"0xaaaa"}) : json::array());
    document["network"]["state"] = c.state;
    document["network"]["admitted_nodes"] = c.admitted;
    fixture.showStatus(document);
    SCOPED_TRACE(std::string(c.state) + " " + std::to_string(c.admitted) +
                 (c.peers ? " peers" : " none"));
    EXPECT_EQ(tab.membersNote()->isHidden(), !c.note.has_value());
    if (c.note) EXPECT_EQ(tab.membersNote()->value(), *c.note);
    EXPECT_EQ(members(), c.peers ? 1 : 0);
  }
}

// Only the first peer has every profile verified with a verified descriptor and a ready state;
// rows 1 to 4 each fail one of these checks.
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
  ASSERT_EQ(members(), 5);
  // The tab is sized, shown and given its events so the list is painted before its viewport is
  // grabbed.
  tab.resize(720, 600);
  tab.show();
  QApplication::processEvents();
  const QImage drawn = tab.peerList()->list()->viewport()->grab().toImage();
  const QPalette palette = QApplication::palette();
  for (int row = 0; row < members(); ++row) {
    const bool verified = row == 0;
    SCOPED_TRACE(memberID(row).toStdString());
    EXPECT_EQ(member(row).data(PeerRows::verifiedRole).toBool(), verified);
    // The dot is 8×8 and its centre pixel is compared with the tone's dot colour: good for the
    // verified row, warning for the others.
    const QRect dot = tab.peerList()->dotRect(row);
    EXPECT_EQ(dot.size(), QSize(8, 8));
    EXPECT_EQ(drawn.pixelColor(dot.center()).rgb(),
              toneDotColor(verified ? Tone::good : Tone::warning, palette).rgb());
    EXPECT_TRUE(member(row)
                    .data(Qt::AccessibleTextRole)
                    .toString()
                    .endsWith(verified ? ", Verified" : ", Not verified"));
  }
  EXPECT_EQ(member(2).data(PeerRows::kindRole), "Community relay");
}

// Ids up to 14 characters are shown whole. The 15-character "0x1234567890abc" is shortened to its
// first 6 characters, an ellipsis and its last 4: "0x1234…0abc".
TEST_F(NetworkTabTest, RoundTripTimeLastErrorAndIdLengths) {
  json fourteen = peer("0x1234567890ab", {{"relay.v1", "verified"}});
  // rtt_ms 42 appears as "42 ms" between the checks and the endpoint. The peer without it has no "
  // ms" part.
  fourteen["rtt_ms"] = 42;
  fourteen["endpoint"] = kMarkup.toStdString();
  json fifteen = peer("0x1234567890abc", {{"relay.v1", "verified"}});
  json document = withPeers(json::array({fourteen, fifteen}));
  document["network"]["state"] = "degraded";
  document["network"]["reason"] = "directory: " + kMarkup.toStdString();
  fixture.showStatus(document);

  const auto lines = diagnostics();
  // Six rows: control plane, directory, listed counts, "Last error" from the reason, then the two
  // peers.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[3].first, "Last error");
  EXPECT_EQ(lines[3].second, "directory: " + kMarkup);
  EXPECT_EQ(lines[4].first, "0x1234567890ab");
  EXPECT_EQ(lines[4].second, "descriptor verified · ready ready · clock ok · 42 ms · " + kMarkup);
  EXPECT_EQ(lines[5].first, "0x1234…0abc");
  EXPECT_FALSE(lines[5].second.contains(" ms"));
  EXPECT_EQ(member(0).data(), "0x1234567890ab");
  EXPECT_EQ(member(1).data(), "0x1234…0abc");
  EXPECT_EQ(line(0).data(Qt::AccessibleTextRole), "0x1234567890ab: " + lines[4].second);
  // The markup in the endpoint and the reason must never be rendered, so every label in the tab is
  // checked for plain-text format.
  for (const QLabel* label : tab.findChildren<QLabel*>()) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
  }

  // Without a reason, the "Last error" row goes away and the first peer moves up to index 3.
  document["network"].erase("reason");
  fixture.showStatus(document);
  EXPECT_EQ(diagnostics().size(), 5u);
  EXPECT_EQ(diagnostics()[3].first, "0x1234567890ab");
}

// Presses the painted Copy of a row as the mouse does.
void clickAt(QWidget* viewport, QPoint at) {
  // The press and the release are sent at the same viewport point, with the matching global
  // position, as a real click would be.
  QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &release);
}

TEST_F(NetworkTabTest, EveryRowsCopyIsReachedByTheMouseTheKeyboardAndAScreenReader) {
  tab.resize(720, 600);
  tab.show();
  fixture.showStatus(withPeers(peersNamed({"0xaaaa", "0xbbbb", "0xcccc"})));
  QApplication::processEvents();
  PeerList* list = tab.peerList();
  // One real button, over the keyboard's row (the first until another is chosen).
  CopyButton* button = list->copyButton();
  ASSERT_TRUE(button->isVisible());
  EXPECT_EQ(button->text(), "Copy");
  EXPECT_EQ(button->accessibleName(), "Copy Node ID");
  EXPECT_EQ(button->accessibleDescription(), "Copies the node ID 0xaaaa");
  EXPECT_EQ(button->geometry(),
            QRect(list->list()->viewport()->mapTo(list, list->copyButtonRect(0).topLeft()),
                  list->copyButtonRect(0).size()));
  // From the list, Tab reaches it.
  tab.activateWindow();
  list->list()->setFocus();
  QKeyEvent tabKey(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
  QApplication::sendEvent(list->list(), &tabKey);
  EXPECT_EQ(tab.focusWidget(), button);
  // Focus goes back to the list so the events below start from it.
  list->list()->setFocus();

  // The mouse on the drawn button of another row: that row's whole id, and it reads
  // "Copied" while the others do not.
  clickAt(list->list()->viewport(), list->copyButtonRect(2).center());
  EXPECT_EQ(pasteboard.text(), "0xcccc");
  EXPECT_TRUE(list->isCopied(2));
  EXPECT_FALSE(list->isCopied(0));
  // The keyboard moved there with the press; the real button follows and says so.
  EXPECT_EQ(list->list()->currentIndex().row(), 2);
  EXPECT_EQ(button->accessibleDescription(), "Copies the node ID 0xcccc");
  EXPECT_EQ(button->text(), "Copied");

  // Ctrl+C on the keyboard's row, after moving up one.
  QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
  // Up moves the current row from 2 to 1, and Ctrl+C then copies the id of the current row.
  QApplication::sendEvent(list->list(), &up);
  QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"));
  QApplication::sendEvent(list->list(), &copy);
  EXPECT_EQ(pasteboard.text(), "0xbbbb");

  // The real button, as a screen reader presses it.
  button->click();
  EXPECT_EQ(pasteboard.text(), "0xbbbb");
  EXPECT_TRUE(list->isCopied(1));
}

TEST_F(NetworkTabTest, TheWheelOverTheMembersScrollsThePage) {
  json peers = json::array();
  // 200 peers make the list more than 2000 pixels tall. It is sized to all its rows, so only the
  // page around it can scroll.
  for (int i = 0; i < 200; ++i)
    peers.push_back(peer("0x" + std::to_string(1000 + i), {{"relay.v1", "verified"}}));
  fixture.showStatus(withPeers(peers));
  tab.resize(720, 600);
  tab.show();
  QApplication::processEvents();
  QWidget* rows = tab.peerList()->list()->viewport();
  ASSERT_GT(rows->height(), 2000);
  const int before = tab.verticalScrollBar()->value();
  const QPoint at(rows->width() / 2, 10);
  // A delta of -120 is one notch downward.
  QWheelEvent wheel(at, rows->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  // As from the mouse: only such a wheel event goes on to the widgets under the list.
  QSpontaneKeyEvent::setSpontaneous(&wheel);
  // (sendEvent would make it an application's own, which goes nowhere else.)
  QApplication::instance()->notify(rows, &wheel);
  EXPECT_GT(tab.verticalScrollBar()->value(), before);
  // The list itself never scrolls inside its page.
  EXPECT_EQ(tab.peerList()->list()->verticalScrollBar()->value(), 0);
}

TEST_F(NetworkTabTest, CopiedEndsAfterItsTimeAndStaysWithItsPeer) {
  // A separate PeerRows and PeerList with a 20 ms "Copied" time, fed directly from the model's
  // current peers rather than through the tab.
  MemoryPasteboard board;
  PeerRows rows;
  PeerList list(rows, board, 20ms);
  list.resize(600, 200);
  list.show();
  fixture.showStatus(withPeers(peersNamed({"0xaaaa", "0xbbbb"})));
  rows.setPeers(fixture.model().status()->peers);
  list.copy(1);
  EXPECT_TRUE(list.isCopied(1));
  // The same peers again: still copied. Another peer in that row was not.
  rows.setPeers(fixture.model().status()->peers);
  EXPECT_TRUE(list.isCopied(1));
  fixture.showStatus(withPeers(peersNamed({"0xaaaa", "0xcccc"})));
  rows.setPeers(fixture.model().status()->peers);
  EXPECT_FALSE(list.isCopied(1));
  list.copy(0);
  ASSERT_TRUE(list.isCopied(0));
  // Polls until the 20 ms have passed and the row has gone back to "Copy".
  waitUntil([&] { return !list.isCopied(0); });
  EXPECT_FALSE(list.isCopied(0));
  EXPECT_EQ(list.copyButton()->text(), "Copy");
}

TEST_F(NetworkTabTest, OnlyTheRowsThatChangedAreToldAndShrinkingDropsTheRest) {
  fixture.showStatus(withPeers(peersNamed({"0xaaaa", "0xbbbb", "0xcccc"})));
  std::vector<std::pair<int, int>> changed;
  int inserted = 0, removed = 0;
  // Connected after the first status, so only the later refreshes are counted.
  QObject::connect(tab.peers(), &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& top, const QModelIndex& bottom) {
                     changed.emplace_back(top.row(), bottom.row());
                   });
  QObject::connect(tab.peers(), &QAbstractItemModel::rowsInserted,
                   [&](const QModelIndex&, int first, int last) { inserted += last - first + 1; });
  QObject::connect(tab.peers(), &QAbstractItemModel::rowsRemoved,
                   [&](const QModelIndex&, int first, int last) { removed += last - first + 1; });
  // The same peers: nothing is told.
  fixture.showStatus(withPeers(peersNamed({"0xaaaa", "0xbbbb", "0xcccc"})));
  EXPECT_TRUE(changed.empty());
  // One peer in the middle changed: that row only.
  fixture.showStatus(withPeers(peersNamed({"0xaaaa", "0xdddd", "0xcccc"})));
  EXPECT_EQ(changed, (std::vector<std::pair<int, int>>{{1, 1}}));
  // Appending one peer inserts one row and tells no existing row, so the earlier {1, 1} stays the
  // only change.
  fixture.showStatus(withPeers(peersNamed({"0xaaaa", "0xdddd", "0xcccc", "0xeeee"})));
  EXPECT_EQ(inserted, 1);
  EXPECT_EQ(changed.size(), 1u);
  // Going from four peers to one removes three rows and leaves 0xffff in row 0, in both the
  // members and the diagnostics lines.
  fixture.showStatus(withPeers(peersNamed({"0xffff"})));
  EXPECT_EQ(removed, 3);
  ASSERT_EQ(members(), 1);
  EXPECT_EQ(memberID(0), "0xffff");
  EXPECT_EQ(diagnostics().back().first, "0xffff");
}

TEST_F(NetworkTabTest, LongEndpointsAndNamesWrapInsideTheWindow) {
  // An endpoint with 180 'r' characters and a 120-character network name, far wider than the
  // 680-pixel tab.
  const std::string endpoint = "https://" + std::string(180, 'r') + ".example:8443";
  json document = withPeers(json::array({peer(apptest::kNodeID, {{"relay.v1", "verified"}})}));
  document["peers"][0]["endpoint"] = endpoint;
  document["network"]["name"] = std::string(120, 'N');
  document["network"]["control"] = endpoint;
  fixture.showStatus(document);
  tab.resize(680, 600);
  tab.show();
  // The diagnostics section is opened so its fields and the peer lines are laid out.
  tab.diagnostics()->setOpen(true);
  QApplication::processEvents();
  // A minimum width under 600 means the long text wraps or shortens instead of widening the page.
  EXPECT_LT(tab.widget()->minimumSizeHint().width(), 600);
  EXPECT_LE(tab.widget()->width(), tab.viewport()->width());
  EXPECT_TRUE(line(0).data().toString().endsWith(QString::fromStdString(endpoint)));
  LineList* lines = tab.peerLines();
  // The endpoint line is taller than two text lines, so it wraps. Its height is exactly its
  // heightForWidth, so nothing is clipped.
  EXPECT_GT(lines->visualRect(line(0)).height(), 2 * lines->fontMetrics().height());
  EXPECT_LE(lines->width(), tab.viewport()->width());
  EXPECT_EQ(lines->height(), lines->heightForWidth(lines->width()));
  // The long control plane endpoint in the first diagnostics field is shortened.
  EXPECT_TRUE(static_cast<FieldText*>(tab.diagnosticFields()[0]->value())->isShortened());
  // The peer lines label this peer with its shortened id.
  EXPECT_EQ(line(0).data(PeerRows::labelRole), "0x885a…7846");
}

TEST(MainWindowTabs, TheNetworkCapabilitiesAndActivityTabsAreTheRealOnes) {
  testsupport::TempDir dir;
  ModelFixture fixture(dir.path(), {});
  MemoryPasteboard pasteboard;
  AppActions actions(fixture.model(), pasteboard);
  MainWindow window(fixture.model(), pasteboard, actions, {.trayAvailable = [] { return true; }});
  // The main window's Network, Capabilities and Activity pages are these classes, and the Network
  // page's container is announced as "Network".
  EXPECT_NE(qobject_cast<NetworkTab*>(window.page(AppTab::network)), nullptr);
  EXPECT_NE(qobject_cast<CapabilitiesTab*>(window.page(AppTab::capabilities)), nullptr);
  EXPECT_NE(qobject_cast<ActivityTab*>(window.page(AppTab::activity)), nullptr);
  EXPECT_EQ(window.page(AppTab::network)->parentWidget()->accessibleName(), "Network");
}

}  // namespace
}  // namespace vk
