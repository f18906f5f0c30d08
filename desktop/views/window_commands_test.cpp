// Where the desktop has no tray the window must offer what the tray menu does: its app menu
// holds the tray's commands, the very same objects (AppActions), which the Settings tab's
// button presses too, and its Overview shows the tray's lines. What the
// desktop cannot open, the tab whose button asked for it shows, with the address to copy.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include "desktop/core/velmo_id_card.h"
#include "desktop/platform/pasteboard.h"
#include "desktop/testing/binding_flow.h"
#include "desktop/testing/model_fixture.h"
#include "desktop/testing/qt_printers.h"
#include "desktop/views/app_actions.h"
#include "desktop/views/components/copy_button.h"
#include "desktop/views/components/copyable_id.h"
#include "desktop/views/components/notes.h"
#include "desktop/views/components/open_failure_note.h"
#include "desktop/views/components/selectable_text.h"
#include "desktop/views/components/status_line.h"
#include "desktop/views/contribution_tab.h"
#include "desktop/views/main_window.h"
#include "desktop/views/overview_tab.h"
#include "desktop/views/settings_tab.h"
#include "desktop/views/tray_icon.h"
#include "desktop/views/velmo_id_section.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

// The window is told that no tray is available, while a tray icon is still built; both share one
// AppActions, so the menus can be compared action by action.
class WindowCommandsTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  apptest::ModelFixture fixture{dir.path(), {.daemon = VK_FAKE_DAEMON}};
  MemoryPasteboard pasteboard;
  AppActions actions{fixture.model(), pasteboard};
  MainWindow window{fixture.model(), pasteboard, actions,
                    MainWindow::Options{.trayAvailable = [] { return false; }}};
  TrayIcon tray{fixture.model(), actions};
};

using namespace std::chrono_literals;

TEST_F(WindowCommandsTest, TheOverviewAndContributionTabsAreInTheirPlaces) {
  // The overview and contribution pages are the window's own tab objects, and the window holds a
  // binding sheet.
  EXPECT_EQ(window.page(AppTab::overview), window.overviewTab());
  EXPECT_EQ(window.page(AppTab::contribution), window.contributionTab());
  EXPECT_NE(window.bindingSheet(), nullptr);
}

// Turns a menu into its entry texts, with a separator written as an em dash, so a whole menu
// compares as one list.
QStringList texts(const QList<QAction*>& actions) {
  QStringList out;
  for (const QAction* action : actions) out << (action->isSeparator() ? "—" : action->text());
  return out;
}

TEST_F(WindowCommandsTest, TheWindowsMenuAndTheTrayMenuHoldTheSameCommands) {
  // The first menu of the window's menu bar is the app menu holding the tray's commands.
  const QList<QAction*> windowMenu = window.menuBar()->actions().at(0)->menu()->actions();
  EXPECT_EQ(texts(windowMenu), QStringList({"Copy Node ID", "Restart node", "—",
                                            "Quit Velmo Korvex (stops your node)"}));
  // The shared list is the commands followed by quit; contains compares pointers, so each menu
  // must hold these very objects and not copies with the same text.
  const QList<QAction*> shared = actions.commands() << actions.quit();
  for (QAction* action : shared) {
    EXPECT_TRUE(windowMenu.contains(action)) << action->text().toStdString();
    EXPECT_TRUE(tray.menu()->actions().contains(action)) << action->text().toStdString();
  }
  EXPECT_EQ(actions.quit()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  // Named in the window's menu, not in the tray's (a context menu).
  EXPECT_FALSE(actions.quit()->isShortcutVisibleInContextMenu());
}

TEST_F(WindowCommandsTest, CopyFollowsTheNodeIDAndRestartAsksTheModel) {
  // Before bootstrap the model has no node ID, so copy is disabled and triggering it writes
  // nothing to the pasteboard.
  EXPECT_FALSE(actions.copyNodeID()->isEnabled());
  EXPECT_TRUE(actions.restartNode()->isEnabled());
  actions.copyNodeID()->trigger();
  EXPECT_EQ(pasteboard.writes(), 0);

  ASSERT_TRUE(fixture.bootstrap());
  ASSERT_TRUE(actions.copyNodeID()->isEnabled());
  actions.copyNodeID()->trigger();
  // After bootstrap copy puts the model's node ID on the pasteboard.
  EXPECT_EQ(pasteboard.text(), fixture.model().nodeID().value());

  actions.restartNode()->trigger();
  // Restart sets the model's busy text; the test then waits up to 20 seconds for the fake daemon
  // to come back before going on.
  EXPECT_EQ(fixture.model().busy(), std::optional<std::string>("Restarting the node…"));
  // The menus' entry is never disabled, not even while the model is busy.
  EXPECT_TRUE(actions.restartNode()->isEnabled());
  EXPECT_TRUE(apptest::waitFor([&] { return !fixture.model().busy(); }, 20s));

  int asked = 0;
  // Quit only emits quitRequested, once per trigger, and leaves stopping the app to whoever
  // listens.
  QObject::connect(&actions, &AppActions::quitRequested, [&] { ++asked; });
  actions.quit()->trigger();
  EXPECT_EQ(asked, 1);
}

TEST_F(WindowCommandsTest, TheSettingsButtonPressesTheSharedRestart) {
  ASSERT_TRUE(fixture.bootstrap());
  SettingsTab* settings = window.settingsTab();
  QPushButton* button = settings->restartButton();
  EXPECT_EQ(button->text(), "Restart node");
  EXPECT_EQ(button->accessibleName(), "Restart node");
  int pressed = 0;
  // Counting the shared action's triggered signal shows the Settings button presses that action
  // rather than calling the model itself.
  QObject::connect(actions.restartNode(), &QAction::triggered, [&] { ++pressed; });
  button->click();
  EXPECT_EQ(pressed, 1);
  EXPECT_TRUE(fixture.model().busy().has_value());
  ASSERT_TRUE(apptest::waitFor([&] { return !fixture.model().busy(); }, 20s));

  // The button is enabled only where the action is.
  actions.restartNode()->setEnabled(false);
  EXPECT_FALSE(button->isEnabled());
  actions.restartNode()->setEnabled(true);
  EXPECT_TRUE(button->isEnabled());
}

TEST_F(WindowCommandsTest, TheOverviewShowsWhatTheTrayMenuSays) {
  ASSERT_TRUE(fixture.bootstrap());
  // A paused contribution and a not-bound owner give each line some state text to compare.
  fixture.showStatus(
      apptest::roleStatus(apptest::contributionBlock("PAUSED"), apptest::ownerBlock("NOT_BOUND")));
  const OverviewTab* overview = window.overviewTab();
  // Each tray line is the overview's text behind a fixed prefix, so the two cannot say different
  // things.
  EXPECT_EQ(tray.titleLine()->text(), "Velmo Korvex V2 — " + overview->nodeLine()->text());
  EXPECT_EQ(tray.networkLine()->text(), overview->networkLine()->text());
  EXPECT_EQ(tray.velmoIDLine()->text(), "Velmo ID: " + overview->velmoID()->status()->text());
  EXPECT_EQ(tray.contributionLine()->text(),
            "Contribution: probe.v1 · " + overview->contributionLine()->text());
  EXPECT_EQ(tray.nodeIDLine()->text(), "Node ID " + overview->nodeID()->shownText());
}

// The tab's button with this text.
QPushButton* button(QWidget* page, const QString& text) {
  // Returns the first push button on the page whose text matches exactly, or null so the caller's
  // ASSERT reports a missing button.
  for (QPushButton* b : page->findChildren<QPushButton*>()) {
    if (b->text() == text) return b;
  }
  return nullptr;
}

// The failure notes the tab shows (where its pressed button is: perhaps under a disclosure).
std::vector<OpenFailureNote*> shownNotes(QWidget* page) {
  std::vector<OpenFailureNote*> shown;
  for (OpenFailureNote* note : page->findChildren<OpenFailureNote*>()) {
    // isHidden is false for a note that was not hidden itself even when its parent is closed, so a
    // note under a closed disclosure still counts as shown.
    if (!note->isHidden()) shown.push_back(note);
  }
  return shown;
}

TEST_F(WindowCommandsTest, WhatTheDesktopCannotOpenTheTabShowsWithItsAddress) {
  ASSERT_TRUE(fixture.bootstrap());
  // The node log and folder live under the fixture's data folder; these paths are what the notes
  // must offer for copying.
  const std::string log = fixture.data() + "/node/v2/node.log";
  const std::string folder = fixture.data() + "/node/v2";
  const std::string bind = std::string("https://127.0.0.1:8446/bind?node=") + apptest::kNodeID;
  const std::string manage = "https://127.0.0.1:8446/nodes/";
  const char* const browser = "Could not open your browser. Open this address yourself:";
  const char* const logLine = "Could not open the node log. Open this file yourself:";
  const char* const folderLine = "Could not open the node folder. Open this folder yourself:";
  // One case per tab and button that opens something outside the app: the owner state that enables
  // the button, the headline and address expected when opening fails, and the copy button's
  // accessible name.
  struct Case {
    AppTab tab;
    const char* owner;
    const char* button;
    const char* headline;
    std::string address;
    const char* copyName;
  } const cases[] = {
      {AppTab::overview, "NOT_BOUND", "Bind this computer to my Velmo ID", browser, bind,
       "Copy address"},
      {AppTab::contribution, "NOT_BOUND", "Bind this computer to my Velmo ID", browser, bind,
       "Copy address"},
      {AppTab::overview, "BOUND", "Manage Velmo ID", browser, manage, "Copy address"},
      {AppTab::contribution, "BOUND", "Manage Velmo ID", browser, manage, "Copy address"},
      {AppTab::node, "BOUND", "Open node log", logLine, log, "Copy file path"},
      {AppTab::node, "BOUND", "Show node folder", folderLine, folder, "Copy folder path"},
      {AppTab::activity, "BOUND", "Open node log", logLine, log, "Copy file path"},
      {AppTab::settings, "BOUND", "Open node log", logLine, log, "Copy file path"},
      {AppTab::settings, "BOUND", "Show node folder", folderLine, folder, "Copy folder path"},
  };
  for (const Case& c : cases) {
    // The trace names the button and the tab's enum number, since several tabs share a button
    // text.
    SCOPED_TRACE(std::string(c.button) + " on tab " + std::to_string(static_cast<int>(c.tab)));
    fixture.showStatus(
        apptest::roleStatus(apptest::contributionBlock("ACTIVE"), apptest::ownerBlock(c.owner)));
    QWidget* page = window.page(c.tab);
    QPushButton* pressed = button(page, c.button);
    ASSERT_NE(pressed, nullptr);
    ASSERT_TRUE(pressed->isEnabled());

    // With the fake workspace failing every open, the click must leave exactly one failure note
    // shown on the tab that asked.
    fixture.workspace().setMode(FakeWorkspace::Mode::fails);
    pressed->click();
    const std::vector<OpenFailureNote*> shown = shownNotes(page);
    ASSERT_EQ(shown.size(), 1u);
    const OpenFailureNote* note = shown[0];
    EXPECT_EQ(note->headline()->text(), c.headline);
    EXPECT_EQ(note->address()->value().toStdString(), c.address);
    EXPECT_EQ(note->address()->focusPolicy() & Qt::TabFocus, Qt::TabFocus)
        << "the address is reached by keyboard";
    EXPECT_EQ(note->copyButton()->accessibleName(), c.copyName);
    // The pasteboard is emptied first, so the check below proves this copy button wrote the
    // address.
    pasteboard.setText("");
    note->copyButton()->click();
    EXPECT_EQ(pasteboard.text(), c.address);

    fixture.workspace().setMode(FakeWorkspace::Mode::opens);
    // The same button with a workspace that opens succeeds and hides the tab's failure note again.
    pressed->click();
    EXPECT_TRUE(shownNotes(page).empty());
  }
}

}  // namespace
}  // namespace vk
