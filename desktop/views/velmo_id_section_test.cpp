// The Velmo ID section in both forms: the block each owner state shows, the binding actions
// it asks of the model, the checking and busy rows, the messages, and the typed request
// that survives the refreshes.
#include "desktop/views/velmo_id_section.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <fstream>
#include <string>

#include "desktop/core/velmo_id_card.h"
#include "desktop/platform/pasteboard.h"
#include "desktop/testing/app_font.h"
#include "desktop/testing/binding_flow.h"
#include "desktop/testing/model_fixture.h"
#include "desktop/testing/qt_printers.h"
#include "desktop/views/components/advanced.h"
#include "desktop/views/components/copyable_id.h"
#include "desktop/views/components/field.h"
#include "desktop/views/components/growing_text_edit.h"
#include "desktop/views/components/notes.h"
#include "desktop/views/components/spinner.h"
#include "desktop/views/components/status_line.h"
#include "desktop/views/components/typography.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using apptest::actionRecord;
using apptest::contributionBlock;
using apptest::ModelFixture;
using apptest::ownerBlock;
using apptest::roleStatus;
using Form = VelmoIDSection::Form;
using std::chrono::seconds;

// Holds tags, an image element and a bare ampersand, so any label that read it as rich text would
// show something other than these exact characters; the tests compare shown text against it
// unchanged.
const QString kMarkup = QStringLiteral("<b>x</b> <img src=x> A&B");

// Each test gets its own temporary folder, a model driven by the fake daemon, an in-memory
// pasteboard and both forms of the section on the same model, so one status change reaches the
// compact and the full form together.
class VelmoIDSectionTest : public ::testing::Test {
 protected:
  // The scenario is handed to the fixture's bootstrap in SetUp; subclasses pass a daemon script,
  // and the default empty one runs the daemon with no special behaviour. The members are built in
  // declaration order, so the folder exists before the fixture takes its path, and the fixture
  // exists before the sections take its model.
  explicit VelmoIDSectionTest(std::string scenario = "")
      : scenario(std::move(scenario)), fixture(dir.path(), {.daemon = VK_FAKE_DAEMON}) {}

  void SetUp() override {
    // ASSERT stops the test here, so no later check runs against a model that never started.
    ASSERT_TRUE(fixture.bootstrap(scenario));
    full.resize(600, 800);
    compact.resize(300, 600);
    // Both sections are shown as top-level windows because QWidget::isVisible is false for any
    // widget whose window is not shown, and most checks below rely on isVisible.
    full.show();
    compact.show();
  }

  // Wraps an owner block, or null for none, in a full role status and feeds it to the model; the
  // sections pick it up through the model's change notice, not through a direct refresh call.
  void showOwner(nlohmann::json owner,
                 nlohmann::json contribution = contributionBlock("NOT_JOINED")) {
    fixture.showStatus(roleStatus(std::move(contribution), std::move(owner)));
  }

  std::string scenario;
  testsupport::TempDir dir;
  ModelFixture fixture;
  MemoryPasteboard pasteboard;
  VelmoIDSection full{fixture.model(), pasteboard, Form::full};
  VelmoIDSection compact{fixture.model(), pasteboard, Form::compact};
};

// What each owner state shows, in both forms.
TEST_F(VelmoIDSectionTest, TheBlockOfEachOwnerState) {
  // A bound owner that carries a binding ID, so the ID row appears; boundWithoutID checks that the
  // row stays hidden when the field is absent.
  auto bound = ownerBlock("BOUND");
  bound["binding"] = "bnd_88f567fed72cfa2c98dcfbe1d6be0a04";
  auto boundWithoutID = ownerBlock("BOUND");
  auto notReady = ownerBlock("NOT_READY");
  auto plainHttp = ownerBlock("NOT_BOUND");
  // The same not-bound state with a plain http binding link: the table expects the binding block
  // but no offer, so the section hides the bind offer for this link.
  plainHttp["binding_link"] = "http://127.0.0.1:8446/bind";
  // One row per owner state: the status title and the visibility of each block that both forms
  // must show.
  const struct {
    const char* name;
    nlohmann::json owner;
    QString title;
    bool verified, unavailable, binding, attention, offer, bindingID;
  } rows[] = {
      {"no owner block", nullptr, "Starts with the node", false, true, false, false, false, false},
      {"bound", bound, "Verified", true, false, false, false, false, true},
      {"bound, no binding id", boundWithoutID, "Verified", true, false, false, false, false, false},
      {"not bound", ownerBlock("NOT_BOUND"), "Not connected", false, false, true, false, true,
       false},
      {"not ready", notReady, "Bound — needs attention", false, false, true, true, true, false},
      {"not bound, http link", plainHttp, "Not connected", false, false, true, false, false, false},
      {"waiting",
       [] {
         // An unknown state with a registry reason reads as Checking… yet still shows the binding
         // block and the offer.
         auto o = ownerBlock("UNKNOWN");
         o["reason"] = "REGISTRY_UNAVAILABLE";
         return o;
       }(),
       "Checking…", false, false, true, false, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row's status replaces the previous one, so every row is checked after a refresh and not
    // on a freshly built section.
    showOwner(row.owner);
    for (VelmoIDSection* section : {&full, &compact}) {
      EXPECT_EQ(section->status()->text(), row.title);
      EXPECT_EQ(section->verifiedBlock()->isVisible(), row.verified);
      EXPECT_EQ(section->unavailableNote()->isVisible(), row.unavailable);
      EXPECT_EQ(section->bindingBlock()->isVisible(), row.binding);
      EXPECT_EQ(section->attentionNote()->isVisible(), row.attention);
      EXPECT_EQ(section->offer()->isVisible(), row.offer);
      // The ID row is shown only for a bound owner whose block has a binding field.
      EXPECT_EQ(section->bindingIDRow()->isVisible(), row.bindingID);
    }
    // Only the full form is checked for the wording; its detail must be exactly what VelmoIDCard
    // derives from the model's owner, so the section keeps no wording of its own for this state.
    if (row.attention) {
      EXPECT_EQ(full.attentionNote()->value().toStdString(),
                VelmoIDCard::derive(fixture.model().owner()).detail);
    }
  }
  // The shown ID keeps its first six and last four characters: bnd_88f567…0a04 becomes
  // bnd_88…0a04, while value still holds the whole ID for copying.
  showOwner(bound);
  EXPECT_EQ(full.bindingID()->shownText(), "bnd_88…0a04");
  EXPECT_EQ(full.bindingID()->value(), "bnd_88f567fed72cfa2c98dcfbe1d6be0a04");
}

// The compact form never builds the steps, the diagnostics or the entry, so their accessors return
// null rather than hidden widgets.
TEST_F(VelmoIDSectionTest, TheCompactFormNeverShowsTheStepsOrTheEntry) {
  showOwner(ownerBlock("NOT_BOUND"));
  EXPECT_EQ(compact.steps(), nullptr);
  EXPECT_EQ(compact.diagnostics(), nullptr);
  EXPECT_EQ(compact.entry(), nullptr);
  EXPECT_EQ(compact.walletNote()->value(),
            "Your wallet is used only to sign in to Velmo ID in your browser.");
  // The full form shows the steps and the diagnostics disclosure, which starts closed.
  ASSERT_NE(full.steps(), nullptr);
  EXPECT_TRUE(full.steps()->isVisible());
  EXPECT_TRUE(full.diagnostics()->isVisible());
  EXPECT_FALSE(full.diagnostics()->isOpen());
  EXPECT_EQ(full.walletNote()->value(),
            "Your browser will open Velmo ID. Sign in with your wallet there. The wallet remains "
            "in your browser and is never stored by this app.");
  // The six steps, numbered, with their titles and details as the guide gives them.
  QStringList texts;
  // The test relies on findChildren giving the labels in the order the steps were built.
  for (const TextLabel* label : full.steps()->findChildren<TextLabel*>()) texts << label->value();
  // Six steps with three labels each (number, title, detail) make 18; an extra label anywhere
  // under the steps would shift every index below.
  ASSERT_EQ(texts.size(), 18);
  const auto steps = OwnerPanel::steps();
  for (int i = 0; i < 6; ++i) {
    // Step i's labels sit at 3i, 3i+1 and 3i+2; for i = 2 these are texts[6] = "3", texts[7] = its
    // title and texts[8] = its detail.
    EXPECT_EQ(texts[3 * i], QString::number(i + 1));
    EXPECT_EQ(texts[3 * i + 1].toStdString(), steps[i].title);
    EXPECT_EQ(texts[3 * i + 2].toStdString(), steps[i].detail);
  }
  EXPECT_EQ(full.bindButton()->text(), "Bind this computer to my Velmo ID");
}

// The step numbers stand in a column: in a face whose digits differ in width they still line
// up.
TEST(VelmoIDSectionDigits, StepNumbersHaveDigitsOfOneWidthInEveryFace) {
  // Runs once per font face that forEachDigitFace offers, with a fresh model and section each
  // time; there is no bootstrap, because the steps are built when the section is constructed.
  apptest::AppFont::forEachDigitFace([](const QString& family) {
    testsupport::TempDir dir;
    ModelFixture fixture{dir.path(), {}};
    MemoryPasteboard pasteboard;
    VelmoIDSection full{fixture.model(), pasteboard, Form::full};
    ASSERT_NE(full.steps(), nullptr);
    int numbers = 0;
    for (const TextLabel* label : full.steps()->findChildren<TextLabel*>()) {
      // Step numbers are told apart from titles and details by their accessible name, which starts
      // with "Step ".
      if (!label->accessibleName().startsWith(QStringLiteral("Step "))) continue;
      ++numbers;
      EXPECT_TRUE(hasEvenDigits(label->font())) << family.toStdString();
    }
    // Exactly six labels must match the prefix, so a check that skipped every label could not
    // pass.
    EXPECT_EQ(numbers, 6) << family.toStdString();
  });
}

// The bind button opens the binding page through the workspace, with this node's ID appended to
// the link as the node parameter.
TEST_F(VelmoIDSectionTest, BindManageAndPasteAskTheModel) {
  showOwner(ownerBlock("NOT_BOUND"));
  ASSERT_TRUE(compact.bindButton()->isEnabled());
  compact.bindButton()->click();
  ASSERT_EQ(fixture.workspace().requests().size(), 1u);
  EXPECT_EQ(fixture.workspace().requests()[0].target,
            std::string("https://127.0.0.1:8446/bind?node=") + apptest::kNodeID);

  // An empty clipboard: the model's message, and nothing is checked.
  full.pasteButton()->click();
  // The clipboard read can finish after click returns, so the test waits for the message; no
  // binding request is then pending inspection.
  ASSERT_TRUE(apptest::waitFor([&] { return full.message()->isVisible(); }, seconds(5)));
  EXPECT_FALSE(fixture.model().pendingInspect());
  EXPECT_EQ(full.message()->text(),
            "The clipboard holds no binding request. Choose Copy binding request on your binding "
            "page, then Paste binding request here.");

  // While the clipboard has not answered, both sections show the checking row and take no
  // second paste; an owner that never answers gets the model's message.
  pasteboard.setText(apptest::kStatement);
  // hold keeps the next clipboard read unanswered until answer is called, which leaves the section
  // in its waiting state.
  pasteboard.hold();
  compact.pasteButton()->click();
  // One section started the read, yet both show the checking row and disable paste, because the
  // waiting state comes from the shared model.
  for (VelmoIDSection* section : {&full, &compact}) {
    EXPECT_TRUE(section->checkingRow()->isVisible());
    EXPECT_FALSE(section->pasteButton()->isEnabled());
  }
  EXPECT_FALSE(full.reviewButton()->isEnabled());
  full.pasteButton()->click();
  // Two reads: the empty-clipboard paste above and the held one; the full form's click while paste
  // is disabled starts none.
  EXPECT_EQ(pasteboard.reads(), 2);
  // noAnswer wins over the text it carries: the request is not inspected, paste is enabled again
  // and the model's no-answer message is shown.
  pasteboard.answer({ClipboardText::Outcome::noAnswer, apptest::kStatement});
  ASSERT_TRUE(apptest::waitFor([&] { return full.pasteButton()->isEnabled(); }, seconds(5)));
  EXPECT_FALSE(fixture.model().pendingInspect());
  EXPECT_FALSE(full.checkingRow()->isVisible());
  EXPECT_EQ(compact.message()->text(),
            "The clipboard did not answer. Choose Copy binding request on your binding page "
            "again, then Paste binding request here.");

  // A request on the clipboard is checked; the section shows it and locks its controls.
  compact.pasteButton()->click();
  // A real answer with a request on it makes the model hold a pending inspection.
  ASSERT_TRUE(
      apptest::waitFor([&] { return fixture.model().pendingInspect().has_value(); }, seconds(5)));
  for (VelmoIDSection* section : {&full, &compact}) {
    EXPECT_TRUE(section->checkingRow()->isVisible());
    EXPECT_EQ(section->checkingRow()->text(), "Checking the binding request…");
    EXPECT_TRUE(section->checkingRow()->spinner()->isTurning());
    EXPECT_FALSE(section->pasteButton()->isEnabled());
    // The earlier no-answer message is cleared once a request is being checked.
    EXPECT_FALSE(section->message()->isVisible());
  }
  // The typed entry and review are locked too, so a second request cannot be sent while one is
  // checked.
  EXPECT_FALSE(full.entry()->isEnabled());
  EXPECT_FALSE(full.reviewButton()->isEnabled());

  auto bound = ownerBlock("BOUND");
  // Cancelling the pending check before the bound status arrives makes the checking row and its
  // spinner stop.
  fixture.model().cancelBinding();
  showOwner(bound);
  EXPECT_FALSE(full.checkingRow()->isVisible());
  EXPECT_FALSE(full.checkingRow()->spinner()->isTurning());
  ASSERT_TRUE(full.manageButton()->isEnabled());
  full.manageButton()->click();
  // For a bound owner, manage opens the nodes page on the same host as the binding link.
  EXPECT_EQ(fixture.workspace().requests().back().target, "https://127.0.0.1:8446/nodes/");
}

TEST_F(VelmoIDSectionTest, ManageIsDisabledWithoutAManagePage) {
  auto bound = ownerBlock("BOUND");
  // Without a binding link, the bound block is still shown but manage has no page to open, so it
  // stays disabled.
  bound.erase("binding_link");
  showOwner(bound);
  EXPECT_TRUE(full.verifiedBlock()->isVisible());
  EXPECT_FALSE(full.manageButton()->isEnabled());
}

TEST_F(VelmoIDSectionTest, TheManualEntryIsReviewedAsTypedAndClearedOnlyWhenSent) {
  showOwner(ownerBlock("NOT_BOUND"));
  GrowingTextEdit* entry = full.entry();
  EXPECT_EQ(entry->placeholderText(), "Paste the binding request from your binding page");
  EXPECT_FALSE(full.reviewButton()->isEnabled());
  // Text of only blanks and line breaks does not enable review.
  entry->setPlainText("   \n  ");
  EXPECT_FALSE(full.reviewButton()->isEnabled()) << "only blanks";
  // 3501 characters is over the limit, so review stays disabled; the limit is therefore below
  // 3501.
  entry->setPlainText(QString(3501, QLatin1Char('a')));
  EXPECT_FALSE(full.reviewButton()->isEnabled()) << "over the limit";
  // The request padded with leading spaces and a trailing newline still enables review.
  const QString typed = QStringLiteral("  ") + apptest::kStatement + QStringLiteral("\n");
  entry->setPlainText(typed);
  ASSERT_TRUE(full.reviewButton()->isEnabled());
  full.reviewButton()->click();
  ASSERT_TRUE(fixture.model().pendingInspect());
  // The model gets the text exactly as typed, padding included, and the entry is emptied only
  // after the model accepted it.
  EXPECT_EQ(fixture.model().pendingInspect()->statement, typed.toStdString());
  EXPECT_TRUE(entry->text().isEmpty());
}

// A node that does not read its commands: the review cannot be handed over.
class VelmoIDSectionDeafNode : public VelmoIDSectionTest {
 protected:
  // The fake daemon's script closes its command input and records each start in a file, so the
  // model cannot hand it a review.
  VelmoIDSectionDeafNode() : VelmoIDSectionTest("close-stdin\nrecord started\n") {}
};

TEST_F(VelmoIDSectionDeafNode, ARefusedReviewKeepsTheTextForCorrection) {
  using namespace std::chrono_literals;
  // The identity run records its start too; the long run's record is the second.
  ASSERT_TRUE(apptest::waitFor(
      [&] {
        // Counts lines that begin with "pid " (rfind at position 0 is a prefix test); the second
        // such line marks the long run's start, since the identity run writes the first.
        std::ifstream in(fixture.nodeDir() + "/started");
        int starts = 0;
        for (std::string line; std::getline(in, line);) starts += line.rfind("pid ", 0) == 0;
        return starts >= 2;
      },
      10s));
  showOwner(ownerBlock("NOT_BOUND"));
  // The entry sits under the diagnostics disclosure, which is opened first.
  full.diagnostics()->setOpen(true);
  full.entry()->setPlainText(apptest::kStatement);
  full.reviewButton()->click();
  // The model refuses the review: nothing is pending, the text stays, the entry stays enabled and
  // the model's message explains why.
  EXPECT_FALSE(fixture.model().pendingInspect());
  EXPECT_EQ(full.entry()->text(), apptest::kStatement);
  EXPECT_TRUE(full.entry()->isEnabled());
  EXPECT_TRUE(full.message()->isVisible());
  EXPECT_EQ(full.message()->text(),
            "Review binding request: the node is not running right now. Try again in a moment.");
}

TEST_F(VelmoIDSectionTest, TheTypedTextAndTheOpenDiagnosticsSurviveTheRefreshes) {
  showOwner(ownerBlock("NOT_BOUND"));
  // The disclosure is opened through its own toggle, the way a user would, before the refreshes.
  full.diagnostics()->toggle()->click();
  ASSERT_TRUE(full.diagnostics()->isOpen());
  full.entry()->setPlainText("velmo-bind-v1.partly typed");
  full.entry()->moveCursor(QTextCursor::End);
  // The widget count is taken before the refreshes; an equal count afterwards shows the section
  // updated its widgets rather than rebuilding them.
  const auto widgets = full.findChildren<QWidget*>().size();
  for (int i = 0; i < 3; ++i) {
    // Each pass pushes a new status and reads the daemon's status again, so the section goes
    // through several model changes.
    showOwner(ownerBlock("NOT_BOUND"));
    fixture.readStatus();
  }
  EXPECT_TRUE(full.diagnostics()->isOpen());
  EXPECT_EQ(full.entry()->text(), "velmo-bind-v1.partly typed");
  // The cursor left at the end of the text is still there, so a refresh did not reset the entry's
  // text.
  EXPECT_EQ(full.entry()->textCursor().position(), full.entry()->text().size());
  EXPECT_EQ(full.findChildren<QWidget*>().size(), widgets);
}

TEST_F(VelmoIDSectionTest, TheEntryGrowsFromOneToThreeLines) {
  showOwner(ownerBlock("NOT_BOUND"));
  full.diagnostics()->setOpen(true);
  // Processing events lets the opened disclosure lay out the entry before its height is measured.
  QApplication::processEvents();
  GrowingTextEdit* entry = full.entry();
  EXPECT_EQ(entry->shownLines(), 1);
  const int one = entry->height();
  entry->setPlainText("a\nb");
  EXPECT_EQ(entry->shownLines(), 2);
  EXPECT_GT(entry->height(), one);
  // 2000 characters on one line wrap past three lines but the entry shows three.
  entry->setPlainText(QString(2000, QLatin1Char('x')));
  EXPECT_EQ(entry->shownLines(), 3);
  const int three = entry->height();
  entry->setPlainText("a\nb\nc\nd\ne");
  // Five lines keep the three-line height; the entry grows no further.
  EXPECT_EQ(entry->height(), three);
  entry->clear();
  // Clearing the entry brings it back to exactly its one-line height.
  EXPECT_EQ(entry->height(), one);
}

TEST_F(VelmoIDSectionTest, ABindInFlightShowsBusyAndAFailureComesWithTheMessage) {
  showOwner(ownerBlock("NOT_BOUND"));
  // reachConfirmation brings the model to the point where a bind can be confirmed; confirming with
  // the fixture clock's time starts a pending bind.
  ASSERT_TRUE(apptest::reachConfirmation(fixture));
  fixture.model().confirmBinding(fixture.clock().now());
  ASSERT_TRUE(fixture.model().pendingBind());
  // While the bind is in flight, both forms show Binding… and refuse a new bind or paste.
  for (VelmoIDSection* section : {&full, &compact}) {
    EXPECT_TRUE(section->busyRow()->isVisible());
    EXPECT_EQ(section->busyRow()->text(), "Binding…");
    EXPECT_FALSE(section->bindButton()->isEnabled());
    EXPECT_FALSE(section->pasteButton()->isEnabled());
  }
  EXPECT_FALSE(full.entry()->isEnabled());

  // The daemon's failed bind, and a message of the model's at the same time: both, the
  // failure first, after the progress rows.
  const std::string id = fixture.model().pendingBind()->id;
  showOwner(
      ownerBlock("NOT_BOUND", nullptr, actionRecord(id, "bind", "failed", kMarkup.toStdString())));
  // An empty clipboard adds the model's message while the bind failure is shown, so both must
  // appear together.
  full.pasteButton()->click();  // the clipboard is empty
  ASSERT_TRUE(apptest::waitFor([&] { return full.message()->isVisible(); }, seconds(5)));
  ASSERT_FALSE(full.busyRow()->isVisible());
  ASSERT_TRUE(full.failure()->isVisible());
  ASSERT_TRUE(full.message()->isVisible());
  // The daemon's words come after the model's prefix exactly as sent, markup included.
  EXPECT_EQ(full.failure()->text(), QStringLiteral("Confirm binding did not complete: ") + kMarkup);
  EXPECT_EQ(full.failure()->label()->text(),
            QStringLiteral("Confirm binding did not complete: ") + kMarkup);
  // The section's own vertical layout fixes the order: checking row, busy row, failure, message.
  auto* layout = qobject_cast<QVBoxLayout*>(full.layout());
  EXPECT_LT(layout->indexOf(full.checkingRow()), layout->indexOf(full.busyRow()));
  EXPECT_LT(layout->indexOf(full.busyRow()), layout->indexOf(full.failure()));
  EXPECT_LT(layout->indexOf(full.failure()), layout->indexOf(full.message()));
}

TEST_F(VelmoIDSectionTest, OutsideWordsAreShownAsWritten) {
  // An unknown state name and reason, both markup, are shown verbatim as the title and the
  // unavailable note.
  auto odd = ownerBlock(kMarkup.toStdString());
  odd["reason"] = kMarkup.toStdString();
  showOwner(odd);
  EXPECT_EQ(full.status()->text(), kMarkup);
  EXPECT_EQ(full.unavailableNote()->value(), kMarkup);
  // Every label in the section must be plain text, so no outside string can be read as markup.
  for (const QLabel* label : full.findChildren<QLabel*>()) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
  }
}

TEST_F(VelmoIDSectionTest, ControlsAndValuesHaveNames) {
  auto bound = ownerBlock("BOUND");
  // A short binding ID is named in full after the Binding ID prefix.
  bound["binding"] = "bnd_1";
  showOwner(bound);
  EXPECT_EQ(full.bindingID()->textLabel()->accessibleName(), "Binding ID: bnd_1");
  EXPECT_EQ(full.status()->label()->accessibleName(), "Verified");
  EXPECT_EQ(full.manageButton()->accessibleName(), "Manage Velmo ID");
  // The binding controls are checked after a not-bound status, where they are shown.
  showOwner(ownerBlock("NOT_BOUND"));
  EXPECT_EQ(full.bindButton()->accessibleName(), "Bind this computer to my Velmo ID");
  EXPECT_EQ(full.pasteButton()->accessibleName(), "Paste binding request");
  EXPECT_EQ(full.reviewButton()->accessibleName(), "Review binding request");
  EXPECT_EQ(full.entry()->accessibleName(), "Binding request");
}

}  // namespace
}  // namespace vk
