// Renders the app in the states a person meets (before the first status, running and
// connected, the daemon's error, a restart after an exit, a start-up that failed, the
// diagnostics open, both tiers, narrow and wide windows, long and hostile texts, dialogs and
// the tray menu, a node gone quiet, a restart loop that says why) to PNG files:
//   app_screenshots <folder> [name prefix]
// (with a prefix, only the pictures whose names begin with it)
// The states are real: a real app model over a temporary install tree whose daemon is the
// fake daemon, shown status documents as the daemon would write them. Exits non-zero only
// when a picture cannot be rendered or written.
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPixmap>
#include <QScrollArea>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/views/app_actions.h"
#include "desktop/views/components/advanced.h"
#include "desktop/views/components/app_style.h"
#include "desktop/views/components/typography.h"
#include "tests/screenshots/shot.h"
#include "testsupport/temp_dir.h"

namespace vkshots {

QWidget* wholePage(Scene& scene, vk::AppTab tab) {
  auto* page = qobject_cast<QScrollArea*>(scene.window.page(tab));
  return page ? page->widget() : scene.window.page(tab);
}

namespace {

using namespace std::chrono_literals;

QPalette darkPalette(bool stockLink) {
  QPalette p;
  const QColor window(45, 45, 48), base(30, 30, 32), text(232, 232, 235);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor(60, 60, 64));
  p.setColor(QPalette::ButtonText, text);
  if (!stockLink) p.setColor(QPalette::Link, QColor(100, 170, 255));
  p.setColor(QPalette::Highlight, QColor(40, 110, 200));
  p.setColor(QPalette::HighlightedText, Qt::white);
  // A dark theme greys out what is disabled, as a desktop's own dark theme does.
  const QColor disabled(128, 128, 132);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, role, disabled);
  }
  return p;
}

bool save(QWidget* widget, const QString& path) {
  const QPixmap picture = widget->grab();
  if (picture.isNull() || !picture.save(path, "PNG")) {
    std::fprintf(stderr, "app_screenshots: cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

bool render(const Shot& shot, const QDir& out) {
  const QPalette before = QApplication::palette();
  if (shot.dark) QApplication::setPalette(darkPalette(shot.stockLink));
  struct RestorePalette {
    QPalette palette;
    ~RestorePalette() { QApplication::setPalette(palette); }
  } restore{before};
  // The views read the font as they are built, so it is set before the window is made.
  const QFont font = QApplication::font();
  struct RestoreFont {
    QFont font;
    ~RestoreFont() { QApplication::setFont(font); }
  } restoreFont{font};
  if (shot.fontPoints > 0 || !shot.fontFamily.empty()) {
    QFont desktop = font;
    if (shot.fontPoints > 0) desktop.setPointSizeF(shot.fontPoints);
    if (!shot.fontFamily.empty()) desktop.setFamily(QString::fromStdString(shot.fontFamily));
    QApplication::setFont(desktop);
  }
  testsupport::TempDir dir;
  vk::apptest::ModelFixture::Setup setup{
      .tier = shot.tier, .info = shot.info, .daemon = shot.installDaemon ? VK_FAKE_DAEMON : ""};
  // A daemon told to ignore SIGTERM holds up the quit only briefly.
  setup.periods.supervisor.stopLimit = 500ms;
  setup.locale = shot.locale;
  vk::apptest::ModelFixture fixture(dir.path(), std::move(setup));
  vk::MemoryPasteboard pasteboard;
  vk::AppActions actions(fixture.model(), pasteboard);
  vk::MainWindow window(fixture.model(), pasteboard, actions,
                        {.trayAvailable = [] { return true; }});
  vk::TrayIcon tray(fixture.model(), actions);
  if (shot.bootstrap) {
    vk::apptest::writeText(fixture.nodeDir() + "/fake-daemon.scenario", shot.scenario);
    fixture.model().bootstrap();
    const bool reached = vk::apptest::waitFor(
        [&] { return fixture.model().fatal() || shot.until(fixture.model().supervisor().state()); },
        20s);
    if (!reached) {
      std::fprintf(stderr, "app_screenshots: %s: the daemon did not reach its state\n",
                   shot.name.c_str());
    }
  }
  Scene scene{fixture, window, tray, pasteboard};
  fixture.model().setTab(shot.tab);
  const int menu = window.menuBar()->isNativeMenuBar() ? 0 : window.menuBar()->sizeHint().height();
  const QSize room(shot.screen.width(), shot.screen.height() - menu);
  switch (shot.fit) {
    case Shot::Fit::size:
      window.resizeContent(shot.size);
      break;
    case Shot::Fit::screen:
      window.resizeContent(room);
      break;
    case Shot::Fit::smallest:
      window.resizeContent(vk::MainWindow::contentMinimum(vk::textFont(vk::TextStyle::body), room));
      break;
    case Shot::Fit::opening:
      window.placeIn(QRect(QPoint(), shot.screen));
      break;
  }
  window.show();
  if (shot.setUp) shot.setUp(scene);
  if (shot.diagnosticsOpen) {
    for (auto* section : window.page(shot.tab)->findChildren<vk::Advanced*>()) {
      section->setOpen(true);
    }
  }
  vk::apptest::waitFor([] { return false; }, 150ms);
  QWidget* target = shot.target ? shot.target(scene) : &window;
  if (auto* menu = qobject_cast<QMenu*>(target)) {
    // As a menu pops up: at its whole width (adjustSize would hold a top-level window to
    // two thirds of the screen, and cut a long first line).
    menu->resize(menu->sizeHint());
    menu->show();
    vk::apptest::waitFor([] { return false; }, 50ms);
  }
  const bool ok =
      save(target, out.filePath(QString::fromStdString(shot.name) + QStringLiteral(".png")));
  if (auto* menu = qobject_cast<QMenu*>(target)) menu->hide();
  fixture.model().stopForQuit();
  return ok;
}

}  // namespace
}  // namespace vkshots

int main(int argc, char** argv) {
  // Offscreen (as ctest asks too), on a screen with room for the largest window pictured (a
  // tall one shows a whole tab): a window never reaches past its screen, and the platform's
  // own is 800x800.
  testsupport::TempDir screenDir;
  const std::string screens = screenDir.path() + "/screens.json";
  testsupport::WriteFile(screens,
                         R"({"screens": [{"name": "shots", "x": 0, "y": 0, "width": 1920,)"
                         R"( "height": 1800, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform == nullptr || std::string_view(platform) == "offscreen") {
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).c_str(), 1);
  }
  QApplication application(argc, argv);
  // The app's own look, as its entry sets it up.
  vk::installAppStyle();
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: app_screenshots <folder> [name prefix]\n");
    return 2;
  }
  // Only the pictures whose names start so, when given.
  const std::string only = argc == 3 ? argv[2] : "";
  QDir out(QString::fromLocal8Bit(argv[1]));
  if (!out.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "app_screenshots: cannot create %s\n", argv[1]);
    return 1;
  }
  std::vector<vkshots::Shot> shots;
  vkshots::addWindowShots(shots);
  vkshots::addBindingShots(shots);
  vkshots::addFailureShots(shots);
  vkshots::addLayoutShots(shots);
  vkshots::addFontShots(shots);
  vkshots::addLocaleShots(shots);
  vkshots::addHonestyShots(shots);
  bool ok = true;
  for (const vkshots::Shot& shot : shots) {
    if (!shot.name.starts_with(only)) continue;
    ok = vkshots::render(shot, out) && ok;
  }
  return ok ? 0 : 1;
}
