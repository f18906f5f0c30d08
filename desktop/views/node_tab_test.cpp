/*
 * Checks the Node tab against a model fixture in a temporary directory: its rows before any
 * status, after a failed start and after a status document, the platform wording, the fold staying
 * open across refreshes, the buttons' requests and accessible names, and the wrapping of the full
 * Node ID at the narrowest width. Each test gets a fresh fixture, a memory pasteboard and the tab,
 * and reads rows by their labels through NodeTab::value().
 */
#include "desktop/views/node_tab.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include "desktop/core/platform_words.h"
#include "desktop/platform/pasteboard.h"
#include "desktop/testing/model_fixture.h"
#include "desktop/views/components/advanced.h"
#include "desktop/views/components/copyable_id.h"
#include "desktop/views/components/field.h"
#include "desktop/views/components/status_line.h"
#include "desktop/views/components/text_label.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using apptest::ModelFixture;

// Member order matters: the directory, fixture and pasteboard are built before the tab that takes
// references to them, and are destroyed after it.
class NodeTabTest : public ::testing::Test {
 protected:
  // Subclasses pass a Setup to change the fixture; the default is empty.
  explicit NodeTabTest(ModelFixture::Setup setup = {}) : fixture(dir.path(), std::move(setup)) {}

  // Records a failure when the label has no FieldText but returns an empty string, so the test
  // keeps going.
  QString shown(const char* label) {
    FieldText* value = tab.value(label);
    EXPECT_NE(value, nullptr) << label;
    return value ? value->value() : QString();
  }

  testsupport::TempDir dir;
  ModelFixture fixture;
  MemoryPasteboard pasteboard;
  NodeTab tab{fixture.model(), pasteboard};
};

TEST_F(NodeTabTest, AFailedStartShowsItsTextUnderTheStateAndNothingIsGenerating) {
  // With no node to start, the model holds a fatal text; the tab must show it under the state and
  // switch the Node ID placeholder from "Generating…" to "—".
  ASSERT_FALSE(fixture.bootstrap());  // no node in the bundle
  const std::string fatal = fixture.model().fatal().value_or("");
  EXPECT_EQ(tab.state()->text(), "Cannot start:");
  EXPECT_EQ(tab.state()->detail()->value().toStdString(), fatal);
  EXPECT_EQ(tab.nodeID()->shownText(), "—");
}

TEST_F(NodeTabTest, BeforeTheFirstStatus) {
  EXPECT_EQ(tab.nodeID()->shownText(), "Generating…");
  EXPECT_EQ(shown("Node software"), "dev");
  EXPECT_EQ(shown("Software"), "dev");
  EXPECT_EQ(shown("Started"), "—");
  EXPECT_EQ(shown("Identity created"), "—");
  EXPECT_EQ(shown("Status updated"), "—");
  EXPECT_EQ(shown("Full Node ID"), "—");
  EXPECT_EQ(shown("Legacy data"), "None");
  // The start-up follows the model's creation: nothing has stopped.
  EXPECT_EQ(shown("Process"), "starting…");
  EXPECT_EQ(tab.state()->text(), "Starting…");
  EXPECT_EQ(tab.state()->tone(), Tone::working);
}

TEST_F(NodeTabTest, TheLinuxWordsOfThisComputer) {
  EXPECT_EQ(shown("Identity"), "Stored securely on this computer");
  EXPECT_EQ(shown("Platform"),
            QString::fromStdString(product::platformName(std::string(kBuildPlatform))));
  EXPECT_EQ(shown("Architecture"),
            QString::fromUtf8(kBuildPlatform.data(), static_cast<int>(kBuildPlatform.size())));
  EXPECT_EQ(shown("Data directory").toStdString(), fixture.model().paths().displayPath());
  // Every QLabel is scanned: none may mention "Mac", and one must be the note with "this computer"
  // in both places.
  bool note = false;
  for (const QLabel* label : tab.findChildren<QLabel*>()) {
    EXPECT_FALSE(label->text().contains("Mac")) << label->text().toStdString();
    note = note || label->text() ==
                       "The Node ID is this computer's own public identity. Its private key "
                       "never leaves this computer and is never shown.";
  }
  EXPECT_TRUE(note);
}

TEST_F(NodeTabTest, FromAStatus) {
  auto document = apptest::runningStatus();
  // The Platform row still comes from the build constant, as the last check shows.
  document["software"]["platform"] = "darwin/arm64";  // never shown as the platform
  fixture.showStatus(document);
  // The shortened form of apptest::kNodeID; the diagnostics row holds it whole.
  EXPECT_EQ(tab.nodeID()->shownText(), "0x885a…7846");
  EXPECT_EQ(shown("Full Node ID"), apptest::kNodeID);
  EXPECT_EQ(shown("Node software"), "1.0.0");
  EXPECT_EQ(shown("Software"), "velmo-desktop-node 1.0.0 · commit c0ffee123456");
  // Times are compared through localTime with the model's own times(), so the check does not
  // depend on the machine's zone.
  EXPECT_EQ(shown("Started").toStdString(), localTime(1700000000, fixture.model().times()));
  EXPECT_EQ(shown("Identity created").toStdString(),
            localTime(1690000000, fixture.model().times()));
  EXPECT_EQ(shown("Status updated").toStdString(), localTime(1700000100, fixture.model().times()));
  EXPECT_EQ(shown("Platform"),
            QString::fromStdString(product::platformName(std::string(kBuildPlatform))));
}

TEST_F(NodeTabTest, CommitsShorterThanTwelveAndEmpty) {
  // Each pair is a commit and the whole line expected; the empty commit still leaves "commit "
  // with its trailing space.
  for (const auto& [commit, line] : {std::pair{"abc", "velmo-desktop-node 1.0.0 · commit abc"},
                                     std::pair{"", "velmo-desktop-node 1.0.0 · commit "}}) {
    auto document = apptest::runningStatus();
    document["software"]["commit"] = commit;
    fixture.showStatus(document);
    EXPECT_EQ(shown("Software"), QString::fromUtf8(line));
  }
}

TEST_F(NodeTabTest, DiagnosticsStayOpenAcrossRefreshesAndNothingIsRebuilt) {
  tab.show();
  EXPECT_FALSE(tab.diagnostics()->isOpen());
  tab.diagnostics()->toggle()->click();
  FieldText* process = tab.value("Process");
  // The widget count taken here must be the same after the refreshes, which shows refresh() edits
  // texts in place.
  const auto widgets = tab.findChildren<QWidget*>().size();
  // Three rounds of a status followed by no status, each of which triggers a refresh.
  for (int i = 0; i < 3; ++i) {
    fixture.showStatus(apptest::runningStatus());
    fixture.clearStatus();
  }
  EXPECT_TRUE(tab.diagnostics()->isOpen());
  EXPECT_TRUE(tab.openLogButton()->isVisible());
  EXPECT_EQ(tab.value("Process"), process);
  EXPECT_EQ(tab.findChildren<QWidget*>().size(), widgets);
}

TEST_F(NodeTabTest, ButtonsAskTheModelToOpenTheLogAndTheFolder) {
  tab.openLogButton()->click();
  tab.showFolderButton()->click();
  const auto& requests = fixture.workspace().requests();
  // One request per click, in click order: a file for the node log, then a folder.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].kind, FakeWorkspace::Request::Kind::file);
  EXPECT_EQ(requests[0].target, fixture.model().paths().nodeLog());
  EXPECT_EQ(requests[1].kind, FakeWorkspace::Request::Kind::folder);
  EXPECT_EQ(tab.openLogButton()->accessibleName(), "Open node log");
  EXPECT_EQ(tab.showFolderButton()->accessibleName(), "Show node folder");
}

TEST_F(NodeTabTest, AccessibleNamesCarryTheValuesAndFollowThem) {
  EXPECT_EQ(tab.nodeID()->textLabel()->accessibleName(), "Node ID: Generating…");
  EXPECT_EQ(tab.value("Started")->accessibleName(), "Started: —");
  fixture.showStatus(apptest::runningStatus());
  EXPECT_EQ(tab.nodeID()->textLabel()->accessibleName(), "Node ID: 0x885a…7846");
  EXPECT_EQ(tab.value("Full Node ID")->accessibleName(),
            QStringLiteral("Full Node ID: ") + apptest::kNodeID);
  EXPECT_EQ(tab.value("Node software")->accessibleName(), "Node software: 1.0.0");
}

TEST_F(NodeTabTest, TheFullNodeIDIsShownWholeAtTheNarrowestWidthAndSelectedWhole) {
  fixture.showStatus(apptest::runningStatus());
  // The narrowest window (680) leaves its tab about 630 wide.
  tab.resize(630, 700);
  tab.show();
  tab.diagnostics()->setOpen(true);
  QApplication::processEvents();
  FieldText* id = tab.value("Full Node ID");
  ASSERT_NE(id, nullptr);
  EXPECT_TRUE(id->isMono());
  EXPECT_FALSE(id->isShortened());
  EXPECT_FALSE(id->text().contains(QChar(0x2026)));
  // The text carries zero-width spaces as break points; with them removed it is the whole ID, and
  // the missing ellipsis shows nothing was cut.
  EXPECT_EQ(QString(id->text()).remove(QChar(0x200B)).toStdString(), apptest::kNodeID);
  // It wraps onto a second line rather than widening the page.
  EXPECT_GT(id->height(), id->fontMetrics().height());
  // Taller than one line and at least its height-for-width: the ID wraps instead of being clipped.
  EXPECT_GE(id->height(), id->heightForWidth(id->width()));
  EXPECT_LE(id->mapTo(tab.widget(), QPoint(id->width(), 0)).x(), tab.viewport()->width());
  EXPECT_EQ(tab.horizontalScrollBar()->maximum(), 0);
  // Selecting the whole text must give back the ID without the break marks.
  id->setSelection(0, static_cast<int>(id->text().size()));
  EXPECT_EQ(id->selectedValue().toStdString(), apptest::kNodeID);
}

class NodeTabWithVersion : public NodeTabTest {
 protected:
  // Puts a bundled node version into the fixture's info, so the software rows show something other
  // than "dev" before any status.
  NodeTabWithVersion() : NodeTabTest({.info = {{"VelmoNodeBinaryVersion", "2.3.4"}}}) {}
};

TEST_F(NodeTabWithVersion, SoftwareWithoutStatusIsTheBundledVersion) {
  EXPECT_EQ(shown("Node software"), "2.3.4");
  EXPECT_EQ(shown("Software"), "2.3.4");
}

}  // namespace
}  // namespace vk
