// What the window and the tray menu say when the node is not as it seems: a daemon that has
// written nothing new for a while (the node line says how long, the cards built from its
// document say they show the last known state), a daemon that writes why it cannot run and
// exits (the reason under the node line of the Overview and the Node tab, and on the tray's
// first line), and Restart node after a start-up that failed (from the window and the tray).
// The real app model, window and tray over the fake daemon; the fake clock for the waits.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <filesystem>

#include "desktop/platform/pasteboard.h"
#include "desktop/testing/binding_flow.h"
#include "desktop/testing/model_fixture.h"
#include "desktop/views/activity_tab.h"
#include "desktop/views/app_actions.h"
#include "desktop/views/capabilities_tab.h"
#include "desktop/views/components/capsule.h"
#include "desktop/views/components/card.h"
#include "desktop/views/components/status_line.h"
#include "desktop/views/components/text_label.h"
#include "desktop/views/contribution_tab.h"
#include "desktop/views/main_window.h"
#include "desktop/views/network_tab.h"
#include "desktop/views/node_tab.h"
#include "desktop/views/overview_tab.h"
#include "desktop/views/tray_icon.h"
#include "testsupport/fake_daemon/fake_daemon.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using namespace std::chrono_literals;

class NodeHonestyTest : public ::testing::Test {
 protected:
  static apptest::ModelFixture::Setup setup() {
    apptest::ModelFixture::Setup s{.daemon = VK_FAKE_DAEMON};
    // Only the test reads, and a daemon that exits waits an hour to be started again.
    s.periods.statusPoll = 1h;
    s.periods.supervisor.firstRestartDelay = 1h;
    return s;
  }
  // Every card built from the status document, with its tab.
  std::vector<std::pair<AppTab, Card*>> documentCards() {
    auto* network = static_cast<NetworkTab*>(window.page(AppTab::network));
    auto* capabilities = static_cast<CapabilitiesTab*>(window.page(AppTab::capabilities));
    auto* activity = static_cast<ActivityTab*>(window.page(AppTab::activity));
    return {{AppTab::overview, window.overviewTab()->velmoIDCard()},
            {AppTab::overview, window.overviewTab()->networkCard()},
            {AppTab::overview, window.overviewTab()->contributionCard()},
            {AppTab::network, network->networkCard()},
            {AppTab::network, network->membersCard()},
            {AppTab::capabilities, capabilities->contributionCard()},
            {AppTab::contribution, window.contributionTab()->velmoIDCard()},
            {AppTab::contribution, window.contributionTab()->contributionCard()},
            {AppTab::activity, activity->activityCard()}};
  }
  // The cards that say "Last known state", each by its title, as a person finds them on
  // each tab (a tab refreshes as it shows).
  std::vector<std::string> lastKnownCards() {
    std::vector<std::string> titles;
    for (const auto& [tab, card] : documentCards()) {
      fixture.model().setTab(tab);
      apptest::waitFor([] { return false; }, 20ms);
      const bool shown = card->note() && card->note()->isVisibleTo(card);
      if (shown) {
        EXPECT_EQ(card->note()->value(), "Last known state");
        EXPECT_EQ(card->note()->accessibleName(), "Last known state");
        EXPECT_EQ(card->accessibleDescription(), "Last known state");
        EXPECT_EQ(card->note()->tone(), Tone::warning);
        titles.push_back(card->accessibleName().toStdString());
      } else {
        EXPECT_EQ(card->accessibleDescription(), "");
      }
    }
    fixture.model().setTab(AppTab::overview);
    return titles;
  }

  void restartAfterAFailedStartUp(QAction* restart);

  testsupport::TempDir dir;
  apptest::ModelFixture fixture{dir.path(), setup()};
  MemoryPasteboard pasteboard;
  AppActions actions{fixture.model(), pasteboard};
  MainWindow window{fixture.model(), pasteboard, actions,
                    MainWindow::Options{.trayAvailable = [] { return true; }}};
  TrayIcon tray{fixture.model(), actions};
};

TEST_F(NodeHonestyTest, AQuietNodeIsShownAsOldAndEveryCardOfItsDocumentSaysSo) {
  ASSERT_TRUE(fixture.bootstrap());
  window.show();
  const auto document =
      apptest::roleStatus(apptest::contributionBlock("ACTIVE"), apptest::ownerBlock("BOUND"));
  fixture.showStatus(document);
  EXPECT_EQ(window.overviewTab()->nodeLine()->text(), "Running");
  EXPECT_TRUE(lastKnownCards().empty());

  fixture.clock().advance(2min + 5s);
  fixture.readStatus();
  EXPECT_EQ(window.overviewTab()->nodeLine()->text(), "Running — no status for 2 min");
  EXPECT_EQ(window.overviewTab()->nodeLine()->tone(), Tone::warning);
  EXPECT_EQ(window.nodeTab()->state()->text(), "Running — no status for 2 min");
  EXPECT_EQ(tray.titleLine()->text(), "Velmo Korvex V2 — Running — no status for 2 min");
  EXPECT_EQ(
      lastKnownCards(),
      (std::vector<std::string>{"Velmo ID", "Network", "Contribution", "Network", "Network members",
                                "Contribution", "Velmo ID", "Contribution", "Activity"}));
  // The tray's lines built from the document say what the cards say.
  EXPECT_EQ(tray.networkLine()->text(), "Connected to Velmo Devnet (last known)");
  EXPECT_EQ(tray.velmoIDLine()->text(), "Velmo ID: Verified (last known)");
  EXPECT_EQ(tray.contributionLine()->text(), "Contribution: probe.v1 · Active (last known)");

  // A new document and all of it goes by itself.
  auto next = document;
  next["updated_at"] = 1700000105;
  fixture.showStatus(next);
  EXPECT_EQ(window.overviewTab()->nodeLine()->text(), "Running");
  EXPECT_EQ(tray.titleLine()->text(), "Velmo Korvex V2 — Running");
  EXPECT_EQ(tray.networkLine()->text(), "Connected to Velmo Devnet");
  EXPECT_TRUE(lastKnownCards().empty());
}

TEST_F(NodeHonestyTest, ARestartLoopShowsTheDaemonsReasonOnTheOverviewTheNodeTabAndTheTray) {
  fixture.bootstrap("status " +
                    apptest::errorDocumentLine(
                        "identity: wallet is readable by other users (mode 644); it must be 0600") +
                    "\nexit 1 100\n");
  ASSERT_TRUE(apptest::waitFor(
      [&] { return fixture.model().supervisor().state().kind == SupervisorState::Kind::backoff; },
      20s));
  ASSERT_TRUE(apptest::waitFor(
      [&] { return window.overviewTab()->nodeLine()->detail()->isVisibleTo(&window); }, 5s));
  const QString reason = "identity: wallet is readable by other users (mode 644); it must be 0600";
  for (StatusLine* line : {window.overviewTab()->nodeLine(), window.nodeTab()->state()}) {
    EXPECT_EQ(line->text(), "Restarting in 3600 s:");
    EXPECT_EQ(line->detail()->value(), reason);
    EXPECT_EQ(line->tone(), Tone::warning);
  }
  EXPECT_EQ(tray.titleLine()->text(), "Velmo Korvex V2 — Restarting in 3600 s: " + reason);
}

// A data folder that cannot be made, then made possible again; the press starts the node.
void NodeHonestyTest::restartAfterAFailedStartUp(QAction* restart) {
  std::filesystem::remove_all(fixture.data());
  apptest::writeText(fixture.data(), "a file, not a folder");
  fixture.model().bootstrap();
  ASSERT_TRUE(fixture.model().fatal());
  EXPECT_EQ(window.overviewTab()->nodeLine()->text(), "Cannot start:");

  std::filesystem::remove(fixture.data());
  restart->trigger();
  ASSERT_TRUE(
      apptest::waitFor([&] { return fixture.model().supervisor().state().isRunning(); }, 20s));
  ASSERT_TRUE(apptest::waitFor([&] { return !fixture.model().busy(); }, 20s));
  EXPECT_FALSE(fixture.model().fatal());
  EXPECT_EQ(window.overviewTab()->nodeLine()->text(), "Starting…");
  EXPECT_EQ(window.overviewTab()->nodeLine()->detail()->isVisibleTo(&window), false);
  EXPECT_EQ(tray.titleLine()->text(), "Velmo Korvex V2 — Starting…");
  fixture.showStatus(apptest::runningStatus());
  EXPECT_EQ(window.overviewTab()->nodeLine()->text(), "Running");
}

// The menu's entry with this text, or null.
QAction* entry(const QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}

TEST_F(NodeHonestyTest, RestartNodeInTheWindowAfterAFailedStartUpStartsTheNode) {
  QAction* restart = entry(window.menuBar()->actions().at(0)->menu(), "Restart node");
  ASSERT_NE(restart, nullptr);
  restartAfterAFailedStartUp(restart);
}

TEST_F(NodeHonestyTest, RestartNodeInTheTrayAfterAFailedStartUpStartsTheNode) {
  QAction* restart = entry(tray.menu(), "Restart node");
  ASSERT_NE(restart, nullptr);
  restartAfterAFailedStartUp(restart);
}

}  // namespace
}  // namespace vk
