/*
 * Checks RefreshGate first on its own, with a bare window whose view is never shown, shown, hidden
 * with its window, or hidden behind a sibling, counting refreshes for three model changes. It then
 * checks the main window, where a tab that is not in front, or a window closed to the tray, keeps
 * its old rows and header badge until it is shown. Each case builds its widgets fresh inside the
 * loop, so no visibility carries over between cases.
 */
#include "desktop/views/refresh_gate.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>
#include <QVBoxLayout>

#include "desktop/model/peer_rows.h"
#include "desktop/platform/pasteboard.h"
#include "desktop/testing/model_fixture.h"
#include "desktop/views/app_actions.h"
#include "desktop/views/components/capsule.h"
#include "desktop/views/main_window.h"
#include "desktop/views/network_tab.h"
#include "desktop/views/window_header.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

TEST(RefreshGate, AViewOutOfSightWaitsForItsShowingAndRefreshesOnceThen) {
  enum class Place { neverShown, shown, closedToTray, behindASibling };
  const struct {
    Place place;
    int atOnce;  // refreshes for three model changes while in that place
  } cases[] = {
      {Place::neverShown, 3},
      {Place::shown, 3},
      {Place::closedToTray, 0},
      {Place::behindASibling, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.place));
    QWidget window;
    auto* view = new QWidget(&window);
    auto* sibling = new QWidget(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(view);
    layout->addWidget(sibling);
    int refreshes = 0;
    RefreshGate gate(*view, [&] { ++refreshes; });
    // Showing and then hiding the window marks it explicitly shown or hidden, which makes the gate
    // defer instead of refreshing at once.
    if (c.place != Place::neverShown) window.show();
    if (c.place == Place::closedToTray) window.hide();
    if (c.place == Place::behindASibling) view->hide();
    // A visible or never-shown view refreshes for each of the three requests; a hidden one only
    // marks itself stale.
    for (int i = 0; i < 3; ++i) gate.request();
    EXPECT_EQ(refreshes, c.atOnce);
    EXPECT_EQ(gate.isStale(), c.atOnce == 0);
    // The Show event lets a stale gate refresh exactly once, however many requests waited, so 0
    // becomes 1, while the cases that refreshed at once stay at 3.
    window.show();
    view->show();
    EXPECT_EQ(refreshes, c.atOnce == 0 ? 1 : c.atOnce);
    EXPECT_FALSE(gate.isStale());
  }
}

// Gives the status `count` copies of the fixture's first peer, each with its own node id, so a
// tab's row count shows which status it last drew.
nlohmann::json withPeers(int count) {
  nlohmann::json document = apptest::runningStatus();
  nlohmann::json peers = nlohmann::json::array();
  for (int i = 0; i < count; ++i) {
    nlohmann::json peer = document["peers"][0];
    // For example, count 3 gives the ids 0x1000, 0x1001 and 0x1002.
    peer["node_id"] = "0x" + std::to_string(1000 + i);
    peers.push_back(peer);
  }
  document["peers"] = peers;
  return document;
}

TEST(RefreshGate, TheWindowRefreshesTheTabInFrontAndTheOthersWhenTheyAreShown) {
  testsupport::TempDir dir;
  apptest::ModelFixture fixture(dir.path(), {});
  MemoryPasteboard pasteboard;
  AppActions actions(fixture.model(), pasteboard);
  MainWindow window(fixture.model(), pasteboard, actions, {.trayAvailable = [] { return true; }});
  window.show();
  // Lets the first showing's events run before any status arrives.
  QApplication::processEvents();
  auto* network = qobject_cast<NetworkTab*>(window.page(AppTab::network));
  ASSERT_NE(network, nullptr);

  // The Overview in front: the Network tab waits.
  fixture.showStatus(withPeers(3));
  // Still zero: the Network tab was behind the Overview when the status came, so its gate only
  // went stale.
  EXPECT_EQ(network->peers()->rowCount(), 0);
  fixture.model().setTab(AppTab::network);
  // Bringing the tab to the front shows it, and the stale gate refreshes it with the three peers.
  EXPECT_EQ(network->peers()->rowCount(), 3);

  // Closed to the tray, the tab in front waits too, and so does the header.
  window.close();
  ASSERT_FALSE(window.isVisible());
  nlohmann::json renamed = withPeers(5);
  renamed["network"]["name"] = "Velmo Elsewhere";
  fixture.showStatus(renamed);
  EXPECT_EQ(network->peers()->rowCount(), 3);
  // The header still reads the old name while its window is hidden.
  EXPECT_EQ(window.header()->environmentBadge()->value(), "VELMO DEVNET");
  window.showAndRaise();
  // Showing the window lets both waiting gates refresh, to five rows and the new name.
  EXPECT_EQ(network->peers()->rowCount(), 5);
  EXPECT_EQ(window.header()->environmentBadge()->value(), "VELMO ELSEWHERE");
}

}  // namespace
}  // namespace vk
