// The entry of "Velmo Korvex": builds the platform services, the one app model, the main
// window and the tray icon, bootstraps the model once the event loop runs, and routes every
// way of quitting (the menus, Ctrl+Q, SIGTERM, SIGINT, SIGHUP, the session ending) through
// one path that stops the daemon before the app exits. Closing the window keeps the app and
// its daemon running.
#include <QApplication>
#include <QTimer>
#include <clocale>
#include <memory>
#include <string>

#include "desktop/build_settings.h"
#include "desktop/model/app_model.h"
#include "desktop/platform/bundle.h"
#include "desktop/platform/clock.h"
#include "desktop/platform/data_paths.h"
#include "desktop/platform/pasteboard.h"
#include "desktop/platform/process_table.h"
#include "desktop/platform/quit_signals.h"
#include "desktop/platform/system_log.h"
#include "desktop/platform/user_defaults.h"
#include "desktop/platform/workspace.h"
#include "desktop/views/main_window.h"
#include "desktop/views/tray_icon.h"

int main(int argc, char** argv) {
  // A write to a daemon that has gone is an error to report, not the end of the app.
  vk::ignoreSigpipe();
  // Dates and times in the user's own form.
  std::setlocale(LC_ALL, "");

  QApplication app(argc, argv);
  QApplication::setApplicationName("Velmo Korvex");
  QApplication::setDesktopFileName("velmo-korvex");
  // The app lives on in the tray when its window closes.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(vk::appIcon());
  // From here on a signal to quit waits for the event loop and takes the ordinary path.
  vk::QuitSignals quitSignals;

  vk::Bundle bundle = vk::Bundle::locate();
  const vk::BundleIdentifiers ids{std::string(vk::build::kProductBundleId),
                                  std::string(vk::build::kPreviewBundleId)};
  const vk::ReleaseTier tier = vk::releaseTierFrom(bundle.info);
  auto defaults = vk::openUserDefaults(bundle.identifier().value_or(
      std::string(tier == vk::ReleaseTier::product ? ids.product : ids.preview)));
  auto processes = vk::systemProcessTable();
  vk::Syslog log;
  vk::RealClock clock;
  vk::DesktopWorkspace workspace;
  vk::SystemPasteboard pasteboard;

  vk::AppModel model(vk::AppModel::Deps{std::move(bundle), ids, vk::DataPaths::forTier(tier, ids),
                                        *defaults, *processes, log, clock, workspace},
                     vk::AppModel::Periods{});

  // Every way of quitting comes here once: the daemon is stopped before the event loop ends.
  bool quitting = false;
  auto quit = [&] {
    if (quitting) return;
    quitting = true;
    model.stopForQuit();
    QApplication::quit();
  };
  QObject::connect(&app, &QCoreApplication::aboutToQuit, quit);
  QObject::connect(&quitSignals, &vk::QuitSignals::quitRequested, quit);

  vk::MainWindow window(model, pasteboard);
  vk::TrayIcon tray(model);
  QObject::connect(&window, &vk::MainWindow::quitRequested, quit);
  QObject::connect(&tray, &vk::TrayIcon::quitRequested, quit);
  QObject::connect(&tray, &vk::TrayIcon::openRequested, &window, &vk::MainWindow::showAndRaise);
  window.show();

  // Once launching has finished: the window is up before the identity run blocks.
  QTimer::singleShot(0, &model, [&] { model.bootstrap(); });
  return QApplication::exec();
}
