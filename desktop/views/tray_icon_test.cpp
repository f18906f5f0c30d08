#include "desktop/views/tray_icon.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "desktop/testing/model_fixture.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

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
  EXPECT_EQ(traySymbolFor(Tone::warning, Tone::good), TraySymbol::plain);
  EXPECT_EQ(traySymbolFor(Tone::good, Tone::working), TraySymbol::plain);
}

TEST(TraySymbols, EveryPictureIsInTheResourcesAtTheTraySizes) {
  for (TraySymbol symbol : {TraySymbol::attention, TraySymbol::connected, TraySymbol::plain}) {
    const QIcon icon = trayIconFor(symbol);
    for (int size : {16, 22, 32, 64}) {
      const QPixmap pixmap = icon.pixmap(size, size);
      ASSERT_FALSE(pixmap.isNull()) << size;
      EXPECT_EQ(pixmap.width(), size);
    }
  }
  EXPECT_FALSE(appIcon().pixmap(256, 256).isNull());
}

TEST(TrayMenu, OpenAndQuitAreAskedOfTheEntryAndFollowTheModel) {
  testsupport::TempDir dir;
  apptest::ModelFixture fixture(dir.path(), {});
  TrayIcon tray(fixture.model());
  // Stopped, no status: the node line is bad.
  EXPECT_EQ(tray.symbol(), TraySymbol::attention);
  int opened = 0, quit = 0;
  QObject::connect(&tray, &TrayIcon::openRequested, [&] { ++opened; });
  QObject::connect(&tray, &TrayIcon::quitRequested, [&] { ++quit; });
  QStringList texts;
  for (QAction* action : tray.menu()->actions()) {
    if (!action->isSeparator()) texts << action->text();
  }
  EXPECT_EQ(texts, QStringList({"Open Velmo Korvex", "Quit Velmo Korvex (stops your node)"}));
  tray.openAction()->trigger();
  tray.quitAction()->trigger();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(quit, 1);
}

TEST(TrayMenu, IconFollowsTheToneOfARunningNode) {
  testsupport::TempDir dir;
  apptest::ModelFixture fixture(dir.path(), {.daemon = VK_FAKE_DAEMON});
  TrayIcon tray(fixture.model());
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
