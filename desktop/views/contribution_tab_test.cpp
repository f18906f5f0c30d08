// The Contribution tab against the fake daemon: the card of each join state, the buttons and
// their order, the progress and messages, the leave confirmation, the signed receipts, and
// the person's state (scroll, open sections, typed text) kept across the refreshes.
#include "desktop/views/contribution_tab.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QToolButton>

#include "desktop/platform/pasteboard.h"
#include "desktop/testing/binding_flow.h"
#include "desktop/testing/model_fixture.h"
#include "desktop/testing/qt_printers.h"
#include "desktop/views/components/advanced.h"
#include "desktop/views/components/capsule.h"
#include "desktop/views/components/card.h"
#include "desktop/views/components/colors.h"
#include "desktop/views/components/field.h"
#include "desktop/views/components/field_list.h"
#include "desktop/views/components/growing_text_edit.h"
#include "desktop/views/components/notes.h"
#include "desktop/views/components/prominent_button.h"
#include "desktop/views/components/spinner.h"
#include "desktop/views/receipt_row.h"
#include "desktop/views/velmo_id_section.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using apptest::actionRecord;
using apptest::contributionBlock;
using apptest::ModelFixture;
using apptest::ownerBlock;
using apptest::roleStatus;
using Action = ContributionPanel::Action;
using Actions = std::vector<Action>;

// Text that looks like markup and an entity; the tests expect it back character for character,
// which holds only where labels show plain text.
const QString kMarkup = QStringLiteral("<b>x</b> <img src=x> A&B");

nlohmann::json receipt(std::int64_t seq, const std::string& verdict, std::int64_t units,
                       const std::string& target) {
  // One receipt as the daemon's document gives it: the id is "rcpt_", thirty a's and the sequence,
  // the round is 12 and issued_at is 1700000000 plus the sequence, which the expected rows below
  // rely on.
  return {{"receipt", "rcpt_" + std::string(30, 'a') + std::to_string(seq)},
          {"seq", seq},
          {"round", 12},
          {"target", target},
          {"profile", "relay.v1"},
          {"probe_type", "hello"},
          {"verdict", verdict},
          {"work_units", units},
          {"key_id", "probe-1"},
          {"issued_at", 1700000000 + seq}};
}

class ContributionTabTest : public ::testing::Test {
 protected:
  // The default setup points the fixture at the fake daemon.
  explicit ContributionTabTest(ModelFixture::Setup setup = {.daemon = VK_FAKE_DAEMON})
      : fixture(dir.path(), std::move(setup)) {}

  // Only bootstraps the model: the tab member already exists, built with the fixture before this
  // runs, and from then on follows each model change.
  void SetUp() override { ASSERT_TRUE(fixture.bootstrap()); }

  void show(nlohmann::json contribution, nlohmann::json owner = ownerBlock("BOUND")) {
    // Wraps both blocks in one status and shows it through the fixture; the owner defaults to a
    // bound one, and the tab refreshes from the model's change.
    fixture.showStatus(roleStatus(std::move(contribution), std::move(owner)));
  }

  void press(QWidget* target, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    // sendEvent delivers press and release at once, with no event loop; a key the widget ignores
    // goes on to its parents, which is how the box sees a Return its Leave button ignores.
    QApplication::sendEvent(target, &down);
    QApplication::sendEvent(target, &up);
  }

  // Declared in dependency order: the directory outlives the fixture built in it, and the tab,
  // made from the fixture's model, is destroyed first.
  testsupport::TempDir dir;
  ModelFixture fixture;
  MemoryPasteboard pasteboard;
  ContributionTab tab{fixture.model(), pasteboard};
};

TEST_F(ContributionTabTest, ThePanelOfEachJoinState) {
  // One row per join state: the pill's words, the buttons in their order, and whether the join
  // explanation shows, which only the plain NOT_JOINED does.
  const struct {
    const char* state;
    const char* reason;
    const char* pill;
    Actions actions;
    bool explain;
  } rows[] = {
      {"NOT_JOINED", "", "Not joined", {Action::join}, true},
      {"NOT_JOINED", "LEAVE_NOT_CONFIRMED", "Not joined", {Action::join}, false},
      {"JOINING", "", "Joining…", {Action::leave}, false},
      {"JOINED", "", "Joined", {Action::pause, Action::leave}, false},
      {"ACTIVE", "", "Active", {Action::pause, Action::leave}, false},
      {"PAUSED", "", "Paused", {Action::resume, Action::leave}, false},
      {"REQUIRES_ACTION",
       "OWNER_BINDING_REQUIRED",
       "Waiting for your Velmo ID binding",
       {Action::leave},
       false},
  };
  // Shown first, because isVisible is false for every widget of an unshown tab.
  tab.show();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.state);
    show(contributionBlock(row.state, row.reason));
    // The detail is compared with the panel the model derives, not with a fixed text.
    const ContributionPanel panel = fixture.model().contribution();
    EXPECT_EQ(tab.role()->value(), "probe.v1");
    EXPECT_EQ(tab.statePill()->value(), row.pill);
    EXPECT_EQ(tab.detail()->value().toStdString(), panel.detail);
    EXPECT_EQ(tab.shownActions(), row.actions);
    EXPECT_EQ(tab.joinExplanation()->isVisible(), row.explain);
    EXPECT_TRUE(tab.whatIsReal()->isVisible());
    // The Role row never appears among the card's lines.
    EXPECT_EQ(tab.lines()->labels(),
              QStringList({"Membership", "Current round", "Verified work", "Payout"}));
    EXPECT_EQ(tab.lines()->value("Current round")->value(), "12");
    EXPECT_FALSE(tab.busyRow()->isVisible());
    // The buttons shown sit first in the row, in the panel's order.
    auto* row_ =
        qobject_cast<QHBoxLayout*>(tab.actionButton(Action::join)->parentWidget()->layout());
    for (std::size_t i = 0; i < row.actions.size(); ++i) {
      QPushButton* button = tab.actionButton(row.actions[i]);
      EXPECT_TRUE(button->isVisible());
      EXPECT_EQ(row_->indexOf(button), static_cast<int>(i));
    }
  }
  // Join alone is the prominent style; each button's text is its action's label.
  EXPECT_NE(qobject_cast<ProminentButton*>(tab.actionButton(Action::join)), nullptr);
  EXPECT_EQ(qobject_cast<ProminentButton*>(tab.actionButton(Action::pause)), nullptr);
  EXPECT_EQ(tab.actionButton(Action::join)->text(), "Join Velmo Korvex");
  EXPECT_EQ(tab.actionButton(Action::leave)->text(), "Leave Velmo Korvex");
}

// The Velmo ID card (110 wide), the Contribution card (128) and the What is real card and the
// diagnostics (150) are stacked in one tab: their values start at one x, the widest column's.
TEST_F(ContributionTabTest, TheValuesOfEveryCardStartInOneColumn) {
  show(contributionBlock("ACTIVE"));
  tab.diagnostics()->setOpen(true);
  tab.resize(900, 700);
  tab.show();
  // Three rounds of events let the layouts settle before any position is read.
  for (int round = 0; round < 3; ++round) QApplication::processEvents();
  std::vector<Field*> rows;
  for (Field* field : tab.velmoID()->findChildren<Field*>()) rows.push_back(field);
  for (const FieldList* list : {tab.lines(), tab.diagnosticLines(), tab.ownerLines()}) {
    for (Field* field : list->fields()) rows.push_back(field);
  }
  for (Field* field : tab.whatIsReal()->findChildren<Field*>()) rows.push_back(field);
  // The check means something only once fields from every card are found.
  ASSERT_GE(rows.size(), 8u);
  const QWidget* content = tab.widget();
  // The reference x is the first What is real value, a wide-label card; every visible value must
  // land on it.
  const int left =
      tab.whatIsReal()->findChildren<Field*>().front()->value()->mapTo(content, QPoint(0, 0)).x();
  for (const Field* field : rows) {
    // Fields in folded or hidden parts have no settled place and are skipped.
    if (field->isHidden() || !field->isVisibleTo(content)) continue;
    SCOPED_TRACE(field->label().toStdString());
    EXPECT_EQ(field->value()->mapTo(content, QPoint(0, 0)).x(), left);
  }
}

TEST_F(ContributionTabTest, TheTextsBeforeJoiningAndWhatIsReal) {
  show(contributionBlock("NOT_JOINED"));
  QStringList sentences;
  for (const TextLabel* label : tab.joinExplanation()->findChildren<TextLabel*>()) {
    // Everything else in the card is a sentence: the title and the bullets are left out.
    if (label != tab.joinExplanation()->titleLabel() && label->value() != "•") {
      sentences << label->value();
    }
  }
  QStringList expected;
  for (const auto& text : ContributionPanel::joinExplanation(fixture.model().tier())) {
    expected << QString::fromStdString(text);
  }
  EXPECT_EQ(sentences, expected);
  // The card's title plus a bullet and a sentence for each of the six sentences: 13 labels.
  EXPECT_EQ(tab.joinExplanation()->findChildren<TextLabel*>().size(), 1 + 2 * 6);
  auto* real = tab.whatIsReal()->findChild<FieldList*>();
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(real->labels(), QStringList({"Contribution work", "Signed receipts", "Payout"}));
  EXPECT_EQ(real->value("Payout")->value(),
            "Disabled in DEV — no token is paid, no amount, rate or estimate is shown");
}

TEST_F(ContributionTabTest, ANodeThatDoesNotReportTheRole) {
  tab.show();
  // A null contribution block is a node that does not report the role.
  fixture.showStatus(roleStatus(nullptr, ownerBlock("NOT_BOUND")));
  EXPECT_EQ(tab.statePill()->value(), "Starts with the node");
  EXPECT_EQ(tab.detail()->value(), "The running node does not report the probe.v1 role.");
  EXPECT_FALSE(tab.lines()->isVisible());
  EXPECT_EQ(tab.lines()->count(), 0);
  EXPECT_FALSE(tab.whatIsReal()->isVisible());
  EXPECT_FALSE(tab.joinExplanation()->isVisible());
  EXPECT_TRUE(tab.shownActions().empty());
  EXPECT_TRUE(tab.diagnostics()->isVisible());
  EXPECT_TRUE(tab.velmoID()->isVisible());
}

TEST_F(ContributionTabTest, OnlyTheRowLabelledExactlyRoleIsLeftOut) {
  show(contributionBlock("ACTIVE"));
  EXPECT_FALSE(tab.lines()->labels().contains("Role"));
  ContributionPanel panel;
  panel.available = true;
  // Labels that differ only in case are kept; only the exact "Role" goes.
  panel.lines = {{"Role", "probe.v1"}, {"role", "x"}, {"Payout", "y"}};
  EXPECT_EQ(cardLines(panel), (std::vector<FieldLine>{{"role", "x"}, {"Payout", "y"}}));
  panel.available = false;
  // An unavailable panel gives no rows even with lines present.
  EXPECT_TRUE(cardLines(panel).empty());
}

TEST_F(ContributionTabTest, JoinShowsItsProgressInPlaceOfTheButtons) {
  show(contributionBlock("NOT_JOINED"));
  tab.show();
  QPushButton* join = tab.actionButton(Action::join);
  // The click sends the join at once; the model's pending action empties the buttons and shows the
  // busy row.
  join->click();
  ASSERT_TRUE(fixture.model().pendingAction());
  EXPECT_FALSE(join->isVisible());
  EXPECT_TRUE(tab.shownActions().empty());
  ASSERT_TRUE(tab.busyRow()->isVisible());
  EXPECT_EQ(tab.busyRow()->text(), "Joining…");
  EXPECT_TRUE(tab.busyRow()->spinner()->isTurning());
  auto* row = qobject_cast<QHBoxLayout*>(join->parentWidget()->layout());
  const int busyAt = row->indexOf(tab.busyRow());
  // Hidden buttons stay in the row before the busy row, so its index is past the leave button's.
  EXPECT_GT(busyAt, row->indexOf(tab.actionButton(Action::leave)));
  EXPECT_NE(row->itemAt(busyAt + 1)->spacerItem(), nullptr) << "the spacer follows";
  const std::string id = fixture.model().pendingAction()->id;
  // An action record with the pending id marked done ends the wait: the busy row goes and the
  // JOINED buttons return.
  show(contributionBlock("JOINED", "", actionRecord(id, "join", "done")));
  EXPECT_FALSE(tab.busyRow()->isVisible());
  EXPECT_EQ(tab.shownActions(), (Actions{Action::pause, Action::leave}));
}

TEST_F(ContributionTabTest, AFailureAndTheModelsMessageShowTogetherTheFailureFirst) {
  show(contributionBlock("NOT_JOINED"));
  tab.actionButton(Action::join)->click();
  ASSERT_TRUE(fixture.model().pendingAction());
  // After 61 seconds with the join still pending, the model's message reports that the node did
  // not answer.
  fixture.clock().advance(std::chrono::seconds(61));
  // The record carries another id and a pause failure whose text is markup, so the failure and the
  // message come from different actions.
  show(contributionBlock(
      "NOT_JOINED", "",
      actionRecord("ffffffffffffffff", "pause", "failed", kMarkup.toStdString())));
  ASSERT_TRUE(tab.failure()->isVisibleTo(&tab));
  ASSERT_TRUE(tab.message()->isVisibleTo(&tab));
  EXPECT_EQ(tab.failure()->text(), QStringLiteral("Pause did not complete: ") + kMarkup);
  // The label's own text is checked too, so the markup reaches the screen as written.
  EXPECT_EQ(tab.failure()->label()->text(), QStringLiteral("Pause did not complete: ") + kMarkup);
  EXPECT_EQ(tab.message()->text(),
            "Join Velmo Korvex: the node did not answer. Check the Activity log.");
  const QLayout* card = tab.contributionCard()->layout();
  // The failure sits above the message in the card's layout.
  EXPECT_LT(card->indexOf(tab.failure()), card->indexOf(tab.message()));
  EXPECT_EQ(tab.diagnosticLines()->value("Last action error")->value(),
            QStringLiteral("pause: ") + kMarkup);
}

// Only the confirmation's own "Leave Velmo Korvex" sends the leave; Cancel, Escape and a
// Return meant for anything else send nothing.
TEST_F(ContributionTabTest, LeavingIsConfirmedFirst) {
  show(contributionBlock("ACTIVE"));
  tab.show();
  // Asking for the box makes it without opening it.
  QMessageBox* box = tab.leaveConfirmation();
  EXPECT_EQ(box->text(), "Leave Velmo Korvex?");
  // {This Mac} reads "This computer" on this platform.
  EXPECT_EQ(box->informativeText(),
            "This computer stops contributing and the network records that it left. Its Node "
            "ID, its key and its Velmo ID binding stay exactly as they are; you can join again.");
  EXPECT_EQ(box->windowModality(), Qt::WindowModal);
  EXPECT_EQ(box->defaultButton(), tab.leaveCancelButton());
  EXPECT_EQ(box->escapeButton(), tab.leaveCancelButton());
  EXPECT_FALSE(tab.leaveConfirmButton()->autoDefault());
  EXPECT_EQ(box->buttonRole(tab.leaveConfirmButton()), QMessageBox::DestructiveRole);
  for (const QLabel* label : box->findChildren<QLabel*>()) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }

  // Three ways to close the box without leaving: the Cancel button, Escape sent to the box, and
  // Return on the focused Leave button, which ignores it and lets the box press its default,
  // Cancel.
  const std::function<void()> cancels[] = {
      [&] { tab.leaveCancelButton()->click(); },
      [&] { press(box, Qt::Key_Escape); },
      [&] {
        tab.leaveConfirmButton()->setFocus();
        press(tab.leaveConfirmButton(), Qt::Key_Return);
      },
  };
  for (const auto& cancel : cancels) {
    // The card's leave button only opens the box and raises the flag.
    tab.actionButton(Action::leave)->click();
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(tab.confirmingLeave());
    EXPECT_FALSE(fixture.model().pendingAction()) << "the card's button sends nothing";
    cancel();
    // After each close the box is hidden, the flag is down, and still nothing was sent.
    EXPECT_FALSE(box->isVisible());
    EXPECT_FALSE(tab.confirmingLeave());
    EXPECT_FALSE(fixture.model().pendingAction());
  }

  // Only the box's own Leave button sends the leave, and the box closes with it.
  tab.actionButton(Action::leave)->click();
  tab.leaveConfirmButton()->click();
  EXPECT_FALSE(box->isVisible());
  EXPECT_FALSE(tab.confirmingLeave());
  ASSERT_TRUE(fixture.model().pendingAction());
  EXPECT_EQ(fixture.model().pendingAction()->action, Action::leave);
}

// A desktop whose stock dialog buttons carry icons, a red one on Cancel.
class ButtonsWithIcons : public QProxyStyle {
 public:
  // Fusion underneath, so every hint but the icon one is a standard style's answer.
  ButtonsWithIcons() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    // Answers yes to stock dialog buttons carrying icons.
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 1;
    return QProxyStyle::styleHint(hint, option, widget, returned);
  }
};

// Only the destructive button looks destructive: the safe Cancel beside it has no icon and
// the button's usual colours, whatever the desktop gives stock buttons.
TEST_F(ContributionTabTest, TheSafeCancelOfTheLeaveConfirmationLooksSafe) {
  const QString before = QApplication::style()->name();
  // The style is swapped for the whole process; RestoreStyle's destructor puts the old one back
  // even when an ASSERT returns early.
  QApplication::setStyle(new ButtonsWithIcons);
  struct RestoreStyle {
    QString name;
    ~RestoreStyle() { QApplication::setStyle(name); }
  } restore{before};
  {
    QMessageBox stock;
    // Proves the premise: under this style a stock Cancel does carry an icon.
    ASSERT_FALSE(stock.addButton(QMessageBox::Cancel)->icon().isNull())
        << "this desktop puts an icon on a stock Cancel";
  }
  // A new tab, built after the style change, so its box is made under the new style.
  ContributionTab shown(fixture.model(), pasteboard);
  QPushButton* cancel = shown.leaveCancelButton();
  QPushButton* leave = shown.leaveConfirmButton();
  EXPECT_EQ(cancel->text(), "Cancel");
  EXPECT_TRUE(cancel->icon().isNull());
  EXPECT_TRUE(leave->icon().isNull());
  // The red is computed from the Leave button's parent's palette, with the same function the tab
  // gives the Leave button.
  const QColor red = destructiveTextColor(leave->parentWidget()->palette());
  EXPECT_EQ(leave->palette().color(QPalette::ButtonText), red);
  EXPECT_NE(cancel->palette().color(QPalette::ButtonText), red);
  EXPECT_EQ(shown.leaveConfirmation()->buttonRole(cancel), QMessageBox::RejectRole);
  EXPECT_EQ(shown.leaveConfirmation()->escapeButton(), cancel);
  EXPECT_EQ(shown.leaveConfirmation()->defaultButton(), cancel);
}

TEST_F(ContributionTabTest, SignedReceiptsAndTheirRowsReused) {
  // Opened and shown first, so isVisible reports the heading's own state.
  tab.diagnostics()->setOpen(true);
  tab.show();
  show(contributionBlock("ACTIVE"));
  EXPECT_FALSE(tab.receiptsHeading()->isVisible());
  EXPECT_TRUE(tab.receiptRows().empty());

  auto block = contributionBlock("ACTIVE");
  // Three receipts newest first: an upper-case VERIFIED, a lower-case verified and a markup
  // verdict, with targets of 14, 15 and 0 characters.
  block["receipts"] = nlohmann::json::array({receipt(3, "VERIFIED", 1, "0x1234567890ab"),
                                             receipt(2, "verified", 0, "0x1234567890abc"),
                                             receipt(1, kMarkup.toStdString(), 5, "")});
  show(block);
  ASSERT_TRUE(tab.receiptsHeading()->isVisible());
  EXPECT_EQ(tab.receiptsHeading()->value(), "Signed receipts");
  auto rows = tab.receiptRows();
  ASSERT_EQ(rows.size(), 3u);
  // Only the exact VERIFIED turns the dot green; the 14-character target shows whole and the
  // 15-character one shortened, and the receipt id keeps its start and its end.
  const struct {
    bool green;
    QString sequence, verdict, units, detail;
  } expected[] = {
      {true, "#3", "VERIFIED", "1 work unit",
       "round 12 · relay.v1 hello on 0x1234567890ab · key probe-1 · rcpt_a…aaa3"},
      {false, "#2", "verified", "0 work units",
       "round 12 · relay.v1 hello on 0x1234…0abc · key probe-1 · rcpt_a…aaa2"},
      {false, "#1", kMarkup, "5 work units",
       "round 12 · relay.v1 hello on  · key probe-1 · rcpt_a…aaa1"},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i]->dotIsVerified(), expected[i].green) << i;
    EXPECT_EQ(rows[i]->sequence()->value(), expected[i].sequence);
    EXPECT_EQ(rows[i]->verdict()->value(), expected[i].verdict);
    EXPECT_EQ(rows[i]->verdict()->text(), expected[i].verdict);
    EXPECT_EQ(rows[i]->workUnits()->value(), expected[i].units);
    EXPECT_EQ(rows[i]->detail()->value(), expected[i].detail);
    // Issued times count down from 1700000000 + 3, newest first.
    EXPECT_EQ(rows[i]->issued()->value().toStdString(),
              localTime(1700000000 + 3 - i, fixture.model().times()));
  }

  // The same receipts again: nothing is touched. A new one: the rows are reused, and the
  // row beyond the shorter list goes.
  const auto widgets = tab.findChildren<QWidget*>().size();
  show(block);
  // The same receipts again leave the very same rows.
  EXPECT_EQ(tab.receiptRows(), rows);
  const QPointer<ReceiptRow> third = rows[2];
  // The widgets one row brings: its descendants plus the row itself.
  const auto perRow = static_cast<qsizetype>(rows[2]->findChildren<QWidget*>().size()) + 1;
  // Two receipts now: rows 0 and 1 are refilled and the third is deleted.
  block["receipts"] = nlohmann::json::array(
      {receipt(4, "VERIFIED", 1, "0xfeed"), receipt(3, "VERIFIED", 1, "0x1234567890ab")});
  show(block);
  auto now = tab.receiptRows();
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[0], rows[0]);
  EXPECT_EQ(now[1], rows[1]);
  EXPECT_EQ(now[0]->sequence()->value(), "#4");
  // The QPointer clears when the row is deleted, proving deletion rather than hiding.
  EXPECT_TRUE(third.isNull());
  // The tab lost exactly the third row's widgets and gained none.
  EXPECT_EQ(tab.findChildren<QWidget*>().size(), widgets - perRow);
}

TEST_F(ContributionTabTest, AtMostTheTwentyNewestReceiptsAreShown) {
  // The daemon writes its 20 newest, newest first; a document with more shows those.
  auto block = contributionBlock("ACTIVE");
  nlohmann::json receipts = nlohmann::json::array();
  // 5000 receipts, newest first, so the first twenty run from #5000 to #4981.
  for (int seq = 5000; seq > 0; --seq) receipts.push_back(receipt(seq, "VERIFIED", 1, "0xfeed"));
  block["receipts"] = receipts;
  show(block);
  const auto rows = tab.receiptRows();
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(rows.front()->sequence()->value(), "#5000");
  EXPECT_EQ(rows.back()->sequence()->value(), "#4981");
  // No spare rows are kept beyond the twenty shown.
  EXPECT_LT(tab.findChildren<ReceiptRow*>().size(), 21);
}

TEST_F(ContributionTabTest, TheDiagnosticsAndTheOwnerLines) {
  tab.diagnostics()->setOpen(true);
  auto owner = ownerBlock("BOUND");
  // Ownership and node status are joined by " · " on the Registry shows row.
  owner["ownership"] = "CANONICAL_BOUND";
  owner["node_status"] = "active";
  show(contributionBlock("ACTIVE"), owner);
  const ContributionPanel panel = fixture.model().contribution();
  // One diagnostics row per panel line, each holding the panel's value.
  ASSERT_EQ(tab.diagnosticLines()->count(), static_cast<int>(panel.diagnostics.size()));
  for (const auto& line : panel.diagnostics) {
    const FieldText* value = tab.diagnosticLines()->value(QString::fromStdString(line.label));
    ASSERT_NE(value, nullptr) << line.label;
    EXPECT_EQ(value->value().toStdString(), line.value);
  }
  EXPECT_EQ(tab.ownerLines()->labels(),
            QStringList({"Binding registry", "Binds", "Registry shows"}));
  EXPECT_EQ(tab.ownerLines()->value("Registry shows")->value(), "CANONICAL_BOUND · active");
  EXPECT_EQ(tab.ownerLines()->value("Binds")->accessibleName(), "Binds: probe.v1 on linux/amd64");
}

// An 84-character probe key without a name: there is no signer label, and the diagnostics
// show the key as it is.
const std::string kUnnamedKey = "0x" + std::string(82, 'b');

class ContributionTabWithUnnamedProbeKey : public ContributionTabTest {
 protected:
  void SetUp() override {
    // Writes the network file before the base SetUp bootstraps, so the model starts with an
    // unnamed probe key.
    apptest::writeText(fixture.root() + "/share/velmo-korvex/probe-network.json",
                       nlohmann::json{{"schema", "velmo-korvex/probe-network@1"},
                                      {"env", "development"},
                                      {"control", "https://127.0.0.1:8443"},
                                      {"probe_keys", kUnnamedKey},
                                      {"directory_keys", "dir-1=0x" + std::string(64, 'a')}}
                           .dump());
    ContributionTabTest::SetUp();
  }
};

// Outside values with long unbroken runs wrap inside the narrowest window: the page never
// scrolls sideways, and a selection of a value gives it whole.
TEST_F(ContributionTabWithUnnamedProbeKey, LongUnbrokenOutsideValuesWrapAtTheNarrowestWidth) {
  // A 170-character error with no break after its colon, and a registry URL with a 120-character
  // host.
  const std::string error = "directory:" + std::string(160, 'E');
  const std::string registry = "https://" + std::string(120, 'r') + ".example:8445/v1";
  auto block = contributionBlock("ACTIVE", "", actionRecord("a1", "join", "failed", error));
  block["probe_keys"] = kUnnamedKey;
  block["join"]["network"]["control"] = registry;
  block["join"]["network"]["reachable"] = false;
  block["join"]["network"]["error"] = error;
  auto owner = ownerBlock("BOUND");
  owner["registry"] = registry;
  show(block, owner);
  // The narrowest window (680) leaves its tab about 630 wide.
  tab.resize(630, 700);
  tab.show();
  tab.diagnostics()->setOpen(true);
  QApplication::processEvents();
  // The content's minimum width fits the viewport, so nothing forces a sideways scroll bar.
  EXPECT_LE(tab.widget()->minimumSizeHint().width(), tab.viewport()->width());
  EXPECT_EQ(tab.horizontalScrollBar()->maximum(), 0);
  const struct {
    FieldList* list;
    const char* label;
    std::string value;
  } rows[] = {
      {tab.diagnosticLines(), "Accounting authority",
       "control-plane-signed — probe key " + kUnnamedKey},
      {tab.diagnosticLines(), "Last action error", "join: " + error},
      {tab.diagnosticLines(), "Control plane", registry + " — unreachable (" + error + ")"},
      {tab.ownerLines(), "Binding registry", registry},
  };
  for (const auto& row : rows) {
    FieldText* value = row.list->value(row.label);
    ASSERT_NE(value, nullptr) << row.label << " in " << row.list->labels().join(", ").toStdString();
    // Each value's right edge lies inside the viewport.
    EXPECT_LE(value->mapTo(tab.widget(), QPoint(value->width(), 0)).x(), tab.viewport()->width())
        << row.label;
    // Its height holds every wrapped line at its width.
    EXPECT_GE(value->height(), value->heightForWidth(value->width())) << row.label;
    value->setSelection(0, static_cast<int>(value->text().size()));
    // Selecting all of it gives the value whole, with no break characters added by the wrapping.
    EXPECT_EQ(value->selectedValue().toStdString(), row.value) << row.label;
  }
}

// A refresh every 2 seconds updates the tab in place: the scroll position, the open
// sections and the typed binding request stay as the person left them.
TEST_F(ContributionTabTest, ThePersonsStateSurvivesTheRefreshes) {
  // Requires action with an unbound owner shows the Velmo ID entry and enough content to scroll.
  show(contributionBlock("REQUIRES_ACTION", "OWNER_BINDING_REQUIRED"), ownerBlock("NOT_BOUND"));
  // 300 high makes the page taller than its viewport, so there is more than 100 to scroll.
  tab.resize(630, 300);
  tab.show();
  tab.diagnostics()->setOpen(true);
  tab.velmoID()->diagnostics()->setOpen(true);
  tab.velmoID()->entry()->setPlainText("velmo-bind-v1.half");
  QApplication::processEvents();
  ASSERT_GT(tab.verticalScrollBar()->maximum(), 100);
  tab.verticalScrollBar()->setValue(100);
  QPushButton* leave = tab.actionButton(Action::leave);
  // Counted before the refreshes; the same count after means no widget was made or deleted.
  const auto widgets = tab.findChildren<QWidget*>().size();
  for (int i = 0; i < 3; ++i) {
    // Three identical statuses, each with its events processed.
    show(contributionBlock("REQUIRES_ACTION", "OWNER_BINDING_REQUIRED"), ownerBlock("NOT_BOUND"));
    QApplication::processEvents();
  }
  EXPECT_EQ(tab.verticalScrollBar()->value(), 100);
  EXPECT_TRUE(tab.diagnostics()->isOpen());
  EXPECT_TRUE(tab.velmoID()->diagnostics()->isOpen());
  EXPECT_EQ(tab.velmoID()->entry()->text(), "velmo-bind-v1.half");
  EXPECT_EQ(tab.actionButton(Action::leave), leave);
  EXPECT_EQ(tab.findChildren<QWidget*>().size(), widgets);
}

TEST_F(ContributionTabTest, OutsideWordsAreShownAsWritten) {
  // The reason is markup, so the detail carries outside words; the discovered block makes the seal
  // note appear.
  auto block = contributionBlock("REQUIRES_ACTION", kMarkup.toStdString());
  block["discovered"] = {{"at", 1700000000}, {"admitted_until", 1800000000}};
  show(block);
  EXPECT_TRUE(tab.detail()->value().contains(kMarkup));
  EXPECT_TRUE(tab.detail()->text().contains(kMarkup));
  EXPECT_TRUE(tab.discoveredNote()->isVisibleTo(&tab));
  // Every label in the tab shows plain text.
  for (const QLabel* label : tab.findChildren<QLabel*>()) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
  }
  for (const QAbstractButton* button : tab.findChildren<QAbstractButton*>()) {
    // Every button is heard by a name or by its text.
    EXPECT_FALSE(button->accessibleName().isEmpty() && button->text().isEmpty());
  }
}

}  // namespace
}  // namespace vk
