/*
 * Tests for the tray: traySymbolFor over every pair of tones, the tray pictures and the app icon
 * in the resources, menuItemText on outside words, and the tray menu on a model fixture before the
 * node runs, in the product tier and as a fake daemon's status changes. Each menu test declares
 * the fixture, a memory pasteboard, the AppActions and the TrayIcon in that order, so the tray is
 * destroyed first and the model and actions outlive it as the header asks.
 */
#include "desktop/views/tray_icon.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "desktop/platform/pasteboard.h"
#include "desktop/testing/binding_flow.h"
#include "desktop/testing/model_fixture.h"
#include "desktop/testing/qt_printers.h"
#include "desktop/views/app_actions.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

// All sixteen pairs of the four tones, checked against the rule restated here: a bad tone on
// either side wins over everything, and only good with good is connected.
TEST(TraySymbols, TheTableOfTones) {
  constexpr Tone tones[] = {Tone::good, Tone::working, Tone::warning, Tone::bad};
  for (Tone node : tones) {
    for (Tone network : tones) {
      TraySymbol expected = TraySymbol::plain;
      if (node == Tone::bad || network == Tone::bad) {
        expected = TraySymbol::attention;
      } else if (node == Tone::good && network == Tone::good) {
        expected = TraySymbol::connected;
      }
      EXPECT_EQ(traySymbolFor(node, network), expected)
          << static_cast<int>(node) << "/" << static_cast<int>(network);
    }
  }
  // One good side is not enough: warning or working beside good still gives the plain grid.
  EXPECT_EQ(traySymbolFor(Tone::warning, Tone::good), TraySymbol::plain);
  EXPECT_EQ(traySymbolFor(Tone::good, Tone::working), TraySymbol::plain);
}

// Each of the three pictures must give a non-null pixmap of the asked width at the four sizes
// trayIconFor loads.
TEST(TraySymbols, EveryPictureIsInTheResourcesAtTheTraySizes) {
  for (TraySymbol symbol : {TraySymbol::attention, TraySymbol::connected, TraySymbol::plain}) {
    const QIcon icon = trayIconFor(symbol);
    for (int size : {16, 22, 32, 64}) {
      const QPixmap pixmap = icon.pixmap(size, size);
      ASSERT_FALSE(pixmap.isNull()) << size;
      EXPECT_EQ(pixmap.width(), size);
    }
  }
  // appIcon loads files only up to 64 px, so at 256 this asks only that some pixmap comes back,
  // not one of that width.
  EXPECT_FALSE(appIcon().pixmap(256, 256).isNull());
}

// Flattens a menu for comparison: a separator becomes "—" and a hidden action is skipped, so a
// Node ID line hidden while unknown leaves no entry.
QStringList menuTexts(const QMenu* menu) {
  QStringList texts;
  for (const QAction* action : menu->actions()) {
    if (action->isSeparator()) {
      texts << "—";
    } else if (action->isVisible()) {
      texts << action->text();
    }
  }
  return texts;
}

// A fixture with no daemon: the model is starting and has no status, so neither tone is bad or
// both good.
TEST(TrayMenu, BeforeTheNodeRunsTheLinesAndTheCommands) {
  testsupport::TempDir dir;
  apptest::ModelFixture fixture(dir.path(), {});
  MemoryPasteboard pasteboard;
  AppActions actions(fixture.model(), pasteboard);
  TrayIcon tray(fixture.model(), actions);
  // Starting, no status: nothing is bad yet.
  EXPECT_EQ(tray.symbol(), TraySymbol::plain);
  // No Node ID yet: no Node ID line, the separator follows the contribution line.
  EXPECT_EQ(
      menuTexts(tray.menu()),
      QStringList({"Velmo Korvex V2 — Starting…",
                   QString::fromStdString(fixture.model().overview().networkLine),
                   "Velmo ID: Starts with the node",
                   "Contribution: probe.v1 · Starts with the node", "—", "Open Velmo Korvex",
                   "Copy Node ID", "Restart node", "—", "Quit Velmo Korvex (stops your node)"}));
  // All five state lines are inactive, the hidden Node ID line included.
  for (QAction* line : {tray.titleLine(), tray.networkLine(), tray.velmoIDLine(),
                        tray.contributionLine(), tray.nodeIDLine()}) {
    EXPECT_FALSE(line->isEnabled());
  }
  // The app's shared commands, the same objects the window's menu holds.
  const QList<QAction*> shared = actions.commands() << actions.quit();
  // The check is by pointer: the tray adds AppActions' own objects rather than copies of them.
  for (QAction* action : shared) {
    EXPECT_TRUE(tray.menu()->actions().contains(action)) << action->text().toStdString();
  }
  // With no Node ID the copy command is off and triggering it writes nothing to the pasteboard;
  // restarting is offered even before the node runs.
  EXPECT_FALSE(actions.copyNodeID()->isEnabled());
  EXPECT_TRUE(actions.restartNode()->isEnabled());
  int opened = 0, quit = 0;
  QObject::connect(&tray, &TrayIcon::openRequested, [&] { ++opened; });
  QObject::connect(&actions, &AppActions::quitRequested, [&] { ++quit; });
  // Open goes through the tray's signal, Quit through AppActions' own quitRequested, not through
  // the tray.
  tray.openAction()->trigger();
  actions.quit()->trigger();
  actions.copyNodeID()->trigger();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(quit, 1);
  EXPECT_EQ(pasteboard.writes(), 0);
}

// In the product tier the title has no "V2" before its dash.
TEST(TrayMenu, ProductTierTitle) {
  testsupport::TempDir dir;
  apptest::ModelFixture fixture(dir.path(), {.tier = ReleaseTier::product});
  MemoryPasteboard pasteboard;
  AppActions actions(fixture.model(), pasteboard);
  TrayIcon tray(fixture.model(), actions);
  EXPECT_TRUE(tray.titleLine()->text().startsWith(QStringLiteral("Velmo Korvex — ")));
}

// Markup passes through unchanged because only "&" and control characters are rewritten; the
// 400-character row comes back as kMenuLineBound (160) letters and one "…".
TEST(TrayMenu, MenuItemTextsShowOutsideWordsAsWritten) {
  const struct {
    QString in, out;
  } rows[] = {
      {"A&B", "A&&B"},
      {"&&", "&&&&"},
      {"<b>x</b> <img src=x>", "<b>x</b> <img src=x>"},
      {"a\tb", "a b"},
      {"x\ny\r", "x y "},
      {QString(QChar::LineSeparator) + "z", " z"},
      // A menu line never wraps: a daemon's error of kilobytes is cut short.
      {QString(400, 'e'), QString(kMenuLineBound, 'e') + QChar(0x2026)},
  };
  for (const auto& row : rows) EXPECT_EQ(menuItemText(row.in), row.out) << row.in.toStdString();
}

// The menu's actions are kept before the node starts, to show later that refreshes reuse the same
// items.
TEST(TrayMenu, FollowsARunningNodeAndCopiesTheWholeNodeID) {
  testsupport::TempDir dir;
  apptest::ModelFixture fixture(dir.path(), {.daemon = VK_FAKE_DAEMON});
  MemoryPasteboard pasteboard;
  AppActions actions(fixture.model(), pasteboard);
  TrayIcon tray(fixture.model(), actions);
  const QList<QAction*> items = tray.menu()->actions();
  ASSERT_TRUE(fixture.bootstrap());
  // With a status the Node ID line is visible, so the first six entries are the five lines and the
  // separator; the menu shows the ID shortened while the copy below writes the whole kNodeID.
  fixture.showStatus(
      apptest::roleStatus(apptest::contributionBlock("ACTIVE"), apptest::ownerBlock("BOUND")));
  EXPECT_EQ(
      menuTexts(tray.menu()).mid(0, 6),
      QStringList(
          {"Velmo Korvex V2 — " + QString::fromStdString(fixture.model().overview().nodeLine),
           QString::fromStdString(fixture.model().overview().networkLine), "Velmo ID: Verified",
           "Contribution: probe.v1 · Active", "Node ID 0x885a…7846", "—"}));
  ASSERT_TRUE(actions.copyNodeID()->isEnabled());
  actions.copyNodeID()->trigger();
  EXPECT_EQ(pasteboard.text(), apptest::kNodeID);

  // The daemon's own words, with markup characters and an ampersand, as written.
  auto failed = apptest::runningStatus();
  // An error state whose message has markup and an ampersand: the title shows it literally, with
  // only the "&" doubled.
  failed["state"] = "error";
  failed["error"] = "<b>x</b> <img src=x> A&B";
  fixture.showStatus(failed);
  EXPECT_EQ(tray.titleLine()->text(), "Velmo Korvex V2 — Error: <b>x</b> <img src=x> A&&B");
  // Refreshes update the items; none is made again.
  EXPECT_EQ(tray.menu()->actions(), items);

  // Restarting sets the model's busy text at once; the wait of up to 20 s lets the restart finish
  // before the fixture is torn down.
  actions.restartNode()->trigger();
  EXPECT_EQ(fixture.model().busy(), std::optional<std::string>("Restarting the node…"));
  using namespace std::chrono_literals;
  EXPECT_TRUE(apptest::waitFor([&] { return !fixture.model().busy(); }, 20s));
}

// A running status gives connected, a connecting network the plain grid, and an error state the
// warning triangle.
TEST(TrayMenu, IconFollowsTheToneOfARunningNode) {
  testsupport::TempDir dir;
  apptest::ModelFixture fixture(dir.path(), {.daemon = VK_FAKE_DAEMON});
  MemoryPasteboard pasteboard;
  AppActions actions(fixture.model(), pasteboard);
  TrayIcon tray(fixture.model(), actions);
  ASSERT_TRUE(fixture.bootstrap());
  fixture.showStatus(apptest::runningStatus());
  EXPECT_EQ(tray.symbol(), TraySymbol::connected);
  auto connecting = apptest::runningStatus();
  connecting["network"]["state"] = "connecting";
  fixture.showStatus(connecting);
  EXPECT_EQ(tray.symbol(), TraySymbol::plain);
  auto failed = apptest::runningStatus();
  failed["state"] = "error";
  fixture.showStatus(failed);
  EXPECT_EQ(tray.symbol(), TraySymbol::attention);
}

}  // namespace
}  // namespace vk
