// The Overview tab: the four cards before and after the first status, the legacy card and
// its dismissal, and a grid that grows with the window and never clips at its narrowest.
#include "desktop/views/overview_tab.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include "desktop/platform/pasteboard.h"
#include "desktop/testing/binding_flow.h"
#include "desktop/testing/model_fixture.h"
#include "desktop/testing/qt_printers.h"
#include "desktop/views/components/card.h"
#include "desktop/views/components/copyable_id.h"
#include "desktop/views/components/field.h"
#include "desktop/views/components/status_line.h"
#include "desktop/views/components/text_label.h"
#include "desktop/views/legacy_card_view.h"
#include "desktop/views/velmo_id_section.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using apptest::contributionBlock;
using apptest::ModelFixture;
using apptest::ownerBlock;

// Each test builds a temporary directory, a fixture, a memory pasteboard and the tab, in that
// order; subclasses change only the Setup.
class OverviewTabTest : public ::testing::Test {
 protected:
  // The default Setup includes the fake daemon; FatalOverviewTest passes an empty Setup, and its
  // bootstrap fails.
  explicit OverviewTabTest(ModelFixture::Setup setup = {.daemon = VK_FAKE_DAEMON})
      : fixture(dir.path(), std::move(setup)) {}

  // Lets the layouts finish: a row moves its label to its value's baseline in a second pass,
  // and a slow (sanitizer) build may need several turns of the loop for the wrapped texts.
  void settle() {
    using namespace std::chrono_literals;
    // A predicate that is never true makes waitFor just run the event loop for the full 50 ms.
    apptest::waitFor([] { return false; }, 50ms);
    // Then waits up to five seconds until every visible wrapping label is at least as tall as its
    // text needs.
    apptest::waitFor([&] { return wrappedTextsFit(); }, 5s);
  }

  // False as soon as a visible word-wrapped label is shorter than heightForWidth at its current
  // width.
  bool wrappedTextsFit() const {
    for (const QLabel* label : tab.findChildren<QLabel*>()) {
      if (label->isVisible() && label->wordWrap() &&
          label->height() < label->heightForWidth(label->width())) {
        return false;
      }
    }
    return true;
  }

  // Every wrapping text is as tall as its lines at its width, and the page needs no
  // sideways scrolling.
  void expectNothingClipped() {
    // A maximum of zero means the page has nothing to scroll sideways.
    EXPECT_EQ(tab.horizontalScrollBar()->maximum(), 0);
    for (const QLabel* label : tab.findChildren<QLabel*>()) {
      if (!label->isVisible()) continue;
      if (label->wordWrap()) {
        EXPECT_GE(label->height(), label->heightForWidth(label->width()))
            << label->text().toStdString();
      }
      // The label's box in the page widget's coordinates; its right edge must not pass the
      // viewport's width.
      const QRect box(label->mapTo(tab.widget(), QPoint()), label->size());
      EXPECT_LE(box.right(), tab.viewport()->width()) << label->text().toStdString();
    }
    for (const QAbstractButton* button : tab.findChildren<QAbstractButton*>()) {
      if (!button->isVisible()) continue;
      // Visible buttons must be at least as wide as their minimum size hint, so their captions are
      // not squeezed.
      EXPECT_GE(button->width(), button->minimumSizeHint().width()) << button->text().toStdString();
    }
  }

  testsupport::TempDir dir;
  ModelFixture fixture;
  MemoryPasteboard pasteboard;
  OverviewTab tab{fixture.model(), pasteboard};
};

TEST_F(OverviewTabTest, BeforeTheFirstStatus) {
  const AppModel& model = fixture.model();
  // Before any status, the status lines show exactly the model's overview texts.
  EXPECT_EQ(tab.nodeLine()->text().toStdString(), model.overview().nodeLine);
  EXPECT_EQ(tab.nodeID()->shownText(), "Generating…");
  EXPECT_EQ(tab.velmoID()->form(), VelmoIDSection::Form::compact);
  EXPECT_EQ(tab.velmoID()->status()->text(), "Starts with the node");
  EXPECT_EQ(tab.networkLine()->text().toStdString(), model.overview().networkLine);
  EXPECT_EQ(tab.membership()->value(), "Not joined");
  EXPECT_EQ(tab.manualApproval()->value(), "Not required");
  EXPECT_EQ(tab.contributionLine()->text(), "Starts with the node");
  EXPECT_EQ(tab.role()->value(), "probe.v1");
  EXPECT_TRUE(tab.role()->isMono());
  EXPECT_EQ(tab.verifiedWork()->value(), "—");
  EXPECT_EQ(tab.payout()->value(), "Disabled in DEV");
  // With no legacy data set, the legacy notice stays hidden.
  EXPECT_FALSE(tab.legacyCard()->isVisibleTo(&tab));
  const QStringList titles = {"Node", "Velmo ID", "Network", "Contribution"};
  const Card* cards[] = {tab.nodeCard(), tab.velmoIDCard(), tab.networkCard(),
                         tab.contributionCard()};
  // Each card's accessible name is its title, in grid order.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(cards[i]->accessibleName(), titles[i]);
}

TEST_F(OverviewTabTest, FromARunningNode) {
  ASSERT_TRUE(fixture.bootstrap()) << fixture.model().fatal().value_or("");
  // A contribution in REQUIRES_ACTION with OPERATOR_REVIEW must read "Held by the network" with
  // the warning tone, and the manual approval row spells it out.
  auto contribution = contributionBlock("REQUIRES_ACTION", "OPERATOR_REVIEW");
  fixture.showStatus(apptest::roleStatus(contribution, ownerBlock("NOT_BOUND")));
  EXPECT_EQ(tab.nodeID()->shownText(), "0x885a…7846");
  EXPECT_EQ(tab.nodeID()->textLabel()->accessibleName(), "Node ID: 0x885a…7846");
  EXPECT_EQ(tab.membership()->value(), "Not joined");
  EXPECT_EQ(tab.manualApproval()->value(), "Held for review by the network");
  EXPECT_EQ(tab.manualApproval()->accessibleName(),
            "Manual approval: Held for review by the network");
  EXPECT_EQ(tab.contributionLine()->text(), "Held by the network");
  EXPECT_EQ(tab.contributionLine()->tone(), Tone::warning);
  EXPECT_EQ(tab.verifiedWork()->value(), "2");
  EXPECT_EQ(tab.velmoID()->status()->text(), "Not connected");
}

class ProductOverviewTest : public OverviewTabTest {
 protected:
  ProductOverviewTest() : OverviewTabTest({.tier = ReleaseTier::product}) {}
};

TEST_F(ProductOverviewTest, PayoutInTheProductTier) {
  // In the product tier the payout reads "Not enabled" instead of the DEV tier's text.
  EXPECT_EQ(tab.payout()->value(), "Not enabled");
}

// A bundle without its node: the start-up fails with a text that holds a whole path.
class FatalOverviewTest : public OverviewTabTest {
 protected:
  FatalOverviewTest() : OverviewTabTest({}) {}
};

TEST_F(FatalOverviewTest, TheFailuresPathWrapsUnderAShortHeadlineAndNothingIsGenerating) {
  ASSERT_FALSE(fixture.bootstrap());
  const std::string fatal = fixture.model().fatal().value_or("");
  // The fatal text must hold a path, a long unbroken text that has to wrap under the headline.
  ASSERT_NE(fatal.find('/'), std::string::npos) << fatal;
  EXPECT_EQ(tab.nodeLine()->text(), "Cannot start:");
  EXPECT_EQ(tab.nodeLine()->detail()->value().toStdString(), fatal);
  // The detail label carries the whole fatal text and is not hidden.
  EXPECT_FALSE(tab.nodeLine()->detail()->isHidden());
  EXPECT_EQ(tab.nodeID()->shownText(), "—");
  // 680 wide is the window width the other tests call the narrowest.
  tab.resize(680, 720);
  tab.show();
  settle();
  expectNothingClipped();
}

TEST_F(OverviewTabTest, TheLegacyCardUntilItIsDismissed) {
  // A legacy record with an owner address shows the wallet row; the same record without one hides
  // it.
  fixture.model().setLegacy({.present = true, .ownerAddress = "0x" + std::string(40, 'c')});
  ASSERT_TRUE(tab.legacyCard()->isVisibleTo(&tab));
  EXPECT_TRUE(tab.legacyCard()->walletRow()->isVisibleTo(&tab));
  fixture.model().setLegacy({.present = true});
  EXPECT_FALSE(tab.legacyCard()->walletRow()->isVisibleTo(&tab));
  // Dismissal hides the card, sets the model flag and stores legacyCardDismissed in the defaults;
  // a later status read must not bring the card back.
  tab.legacyCard()->dismissButton()->click();
  EXPECT_FALSE(tab.legacyCard()->isVisibleTo(&tab));
  EXPECT_TRUE(fixture.model().legacyDismissed());
  EXPECT_EQ(fixture.defaults().boolValue("legacyCardDismissed"), std::optional<bool>(true));
  fixture.readStatus();
  EXPECT_FALSE(tab.legacyCard()->isVisibleTo(&tab));
}

TEST_F(OverviewTabTest, TheGridGrowsWithTheWindowAndWrapsAtItsNarrowest) {
  auto doc = apptest::roleStatus(contributionBlock("JOINING", "CONTROL_UNREACHABLE"),
                                 ownerBlock("NOT_BOUND"));
  // An error state whose message embeds the full Node ID gives the node line a long text to wrap.
  doc["state"] = "error";
  doc["error"] = std::string("directory: peer ") + apptest::kNodeID + " refused the hello";
  fixture.model().setLegacy({.present = true, .ownerAddress = "0x" + std::string(40, 'c')});
  fixture.showStatus(doc);
  // The narrowest window (680) leaves its tab about 630 wide.
  ASSERT_TRUE(fixture.bootstrap()) << fixture.model().fatal().value_or("");
  fixture.showStatus(doc);
  tab.resize(630, 700);
  tab.show();
  settle();
  expectNothingClipped();
  // At the narrow width both top cards share their width and top edge, and the node card ends
  // above the network card.
  const int narrow = tab.nodeCard()->width();
  EXPECT_EQ(tab.nodeCard()->width(), tab.velmoIDCard()->width());
  EXPECT_EQ(tab.nodeCard()->geometry().top(), tab.velmoIDCard()->geometry().top());
  EXPECT_LT(tab.nodeCard()->geometry().bottom(), tab.networkCard()->geometry().top());
  tab.resize(1200, 700);
  settle();
  expectNothingClipped();
  // At 1200, the equal column stretches must spread the extra width over both columns.
  EXPECT_GT(tab.nodeCard()->width(), narrow + 250);
  EXPECT_EQ(tab.nodeCard()->width(), tab.velmoIDCard()->width());
  // A short page stays at the top left.
  EXPECT_EQ(tab.widget()->geometry().topLeft(), QPoint(0, 0));
}

TEST_F(OverviewTabTest, CopiedAndTheScrollPositionSurviveTheRefreshes) {
  fixture.showStatus(apptest::roleStatus(contributionBlock("NOT_JOINED"), ownerBlock("NOT_BOUND")));
  tab.resize(630, 200);
  tab.show();
  QApplication::processEvents();
  // A tab 200 high must scroll vertically, so the position set next can be checked after the
  // refreshes.
  ASSERT_GT(tab.verticalScrollBar()->maximum(), 40);
  tab.verticalScrollBar()->setValue(40);
  // Copying puts the full ID, not the shortened text, on the pasteboard, as the last check shows.
  tab.nodeID()->copyButton()->click();
  ASSERT_TRUE(tab.nodeID()->isCopied());
  // Three identical status documents, each followed by a turn of the event loop; the Copied state
  // and the scroll position must survive them all.
  for (int i = 0; i < 3; ++i) {
    fixture.showStatus(
        apptest::roleStatus(contributionBlock("NOT_JOINED"), ownerBlock("NOT_BOUND")));
    QApplication::processEvents();
  }
  EXPECT_TRUE(tab.nodeID()->isCopied());
  EXPECT_EQ(tab.nodeID()->copyButton()->text(), "Copied");
  EXPECT_EQ(tab.verticalScrollBar()->value(), 40);
  EXPECT_EQ(pasteboard.text(), apptest::kNodeID);
}

TEST_F(OverviewTabTest, OutsideWordsAreShownAsWritten) {
  ASSERT_TRUE(fixture.bootstrap()) << fixture.model().fatal().value_or("");
  // Text from the status document with markup and an ampersand must show character for character.
  auto doc = apptest::roleStatus(contributionBlock("<b>x</b> <img src=x> A&B"), nullptr);
  doc["state"] = "error";
  doc["error"] = "<b>x</b> <img src=x> A&B";
  fixture.showStatus(doc);
  EXPECT_EQ(tab.nodeLine()->label()->text(), "Error: <b>x</b> <img src=x> A&B");
  EXPECT_EQ(tab.contributionLine()->label()->text(), "<b>x</b> <img src=x> A&B");
  // Every label uses the plain text format, so no status text is read as rich text.
  for (const QLabel* label : tab.findChildren<QLabel*>()) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }
}

TEST(LegacyCard, WalletRowOnlyWithAWalletAndDismissCallsBack) {
  int dismissed = 0;
  // Built alone, outside any tab, with a callback that counts dismissals.
  LegacyCardView card([&] { ++dismissed; });
  card.show();
  EXPECT_FALSE(card.walletRow()->isVisible());
  // The wallet row follows setPreviousWallet: shown for a value, hidden for nullopt.
  card.setPreviousWallet(QStringLiteral("0xabcd…1234"));
  EXPECT_TRUE(card.walletRow()->isVisible());
  card.setPreviousWallet(std::nullopt);
  EXPECT_FALSE(card.walletRow()->isVisible());
  card.dismissButton()->click();
  EXPECT_EQ(dismissed, 1);
  // The words name the platform the app runs on.
  bool found = false;
  for (const QLabel* label : card.findChildren<QLabel*>()) {
    if (label->text().contains("Mac")) ADD_FAILURE() << label->text().toStdString();
    found = found || label->text() ==
                         "This computer previously participated in the legacy "
                         "Velmo Korvex network.";
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace vk
