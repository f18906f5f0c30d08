// Where the desktop has no tray the window must offer what the tray menu does: its app menu
// copies the Node ID and restarts the node, and its Overview shows the tray's lines.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "desktop/core/velmo_id_card.h"
#include "desktop/platform/pasteboard.h"
#include "desktop/testing/binding_flow.h"
#include "desktop/testing/model_fixture.h"
#include "desktop/testing/qt_printers.h"
#include "desktop/views/components/copyable_id.h"
#include "desktop/views/components/status_line.h"
#include "desktop/views/contribution_tab.h"
#include "desktop/views/main_window.h"
#include "desktop/views/overview_tab.h"
#include "desktop/views/tray_icon.h"
#include "desktop/views/velmo_id_section.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

class WindowCommandsTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  apptest::ModelFixture fixture{dir.path(), {.daemon = VK_FAKE_DAEMON}};
  MemoryPasteboard pasteboard;
  MainWindow window{fixture.model(), pasteboard,
                    MainWindow::Options{.trayAvailable = [] { return false; }}};
  TrayIcon tray{fixture.model(), pasteboard};
};

TEST_F(WindowCommandsTest, TheOverviewAndContributionTabsAreInTheirPlaces) {
  EXPECT_EQ(window.page(AppTab::overview), window.overviewTab());
  EXPECT_EQ(window.page(AppTab::contribution), window.contributionTab());
  EXPECT_NE(window.bindingSheet(), nullptr);
}

TEST_F(WindowCommandsTest, TheAppMenuCopiesTheNodeIDAndRestartsTheNode) {
  QMenu* menu = window.menuBar()->actions().at(0)->menu();
  QStringList texts;
  for (const QAction* action : menu->actions())
    texts << (action->isSeparator() ? "—" : action->text());
  EXPECT_EQ(texts, QStringList({"Copy Node ID", "Restart node", "—",
                                "Quit Velmo Korvex (stops your node)"}));
  EXPECT_FALSE(window.copyNodeIDAction()->isEnabled());
  window.copyNodeIDAction()->trigger();
  EXPECT_EQ(pasteboard.writes(), 0);

  ASSERT_TRUE(fixture.bootstrap());
  ASSERT_TRUE(window.copyNodeIDAction()->isEnabled());
  window.copyNodeIDAction()->trigger();
  EXPECT_EQ(pasteboard.text(), fixture.model().nodeID().value());

  window.restartAction()->trigger();
  EXPECT_EQ(fixture.model().busy(), std::optional<std::string>("Restarting the node…"));
  using namespace std::chrono_literals;
  EXPECT_TRUE(apptest::waitFor([&] { return !fixture.model().busy(); }, 20s));
}

TEST_F(WindowCommandsTest, TheOverviewShowsWhatTheTrayMenuSays) {
  ASSERT_TRUE(fixture.bootstrap());
  fixture.showStatus(
      apptest::roleStatus(apptest::contributionBlock("PAUSED"), apptest::ownerBlock("NOT_BOUND")));
  const OverviewTab* overview = window.overviewTab();
  EXPECT_EQ(tray.titleLine()->text(), "Velmo Korvex V2 — " + overview->nodeLine()->text());
  EXPECT_EQ(tray.networkLine()->text(), overview->networkLine()->text());
  EXPECT_EQ(tray.velmoIDLine()->text(), "Velmo ID: " + overview->velmoID()->status()->text());
  EXPECT_EQ(tray.contributionLine()->text(),
            "Contribution: probe.v1 · " + overview->contributionLine()->text());
  EXPECT_EQ(tray.nodeIDLine()->text(), "Node ID " + overview->nodeID()->shownText());
}

}  // namespace
}  // namespace vk
