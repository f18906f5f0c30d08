#include "desktop/views/app_entry.h"

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/build_settings.h"
#include "desktop/model/app_model.h"
#include "desktop/model/launch_control.h"
#include "desktop/model/maintenance_flags.h"
#include "desktop/platform/bundle.h"
#include "desktop/platform/clock.h"
#include "desktop/platform/data_paths.h"
#include "desktop/platform/exit_guard.h"
#include "desktop/platform/instance_registry.h"
#include "desktop/platform/locale_time_format.h"
#include "desktop/platform/login_item_service.h"
#include "desktop/platform/pasteboard.h"
#include "desktop/platform/process_table.h"
#include "desktop/platform/quit_signals.h"
#include "desktop/platform/session_bus.h"
#include "desktop/platform/signing_assessment.h"
#include "desktop/platform/system_log.h"
#include "desktop/platform/thread_budget.h"
#include "desktop/platform/user_defaults.h"
#include "desktop/platform/workspace.h"
#include "desktop/views/app_actions.h"
#include "desktop/views/components/app_style.h"
#include "desktop/views/install_alert.h"
#include "desktop/views/main_window.h"
#include "desktop/views/tray_icon.h"

namespace vk {
namespace {

// How long the session bus may take to answer before the app goes on without it.
constexpr std::chrono::milliseconds kSessionBusLimit(2000);
// How long a fatal exit on another thread waits for the main thread to stop the daemon: the
// stop's own limits (SIGTERM, 5 s, SIGKILL, 1 s) and some to spare.
constexpr std::chrono::milliseconds kExitPatience(10000);

}  // namespace

int AppEntry::run() {
  applyThreadBudget();
  // A write to a daemon that has gone is an error to report, not the end of the app.
  ignoreSigpipe();
  // Dates and times in the user's own form.
  std::setlocale(LC_ALL, "");

  Bundle bundle = Bundle::locate();
  const BundleIdentifiers ids{std::string(build::kProductBundleId),
                              std::string(build::kPreviewBundleId)};
  const ReleaseTier tier = releaseTierFrom(bundle.info);
  const std::string settingsId = bundle.identifier().value_or(
      std::string(tier == ReleaseTier::product ? ids.product : ids.preview));
  auto defaults = openUserDefaults(settingsId);
  auto loginItems = systemLoginItemService(settingsId, bundle.appPath());

  // The maintenance flags come before anything that needs a display.
  const std::vector<std::string> arguments(m_argv + (m_argc > 0 ? 1 : 0), m_argv + m_argc);
  if (const auto answer = answerMaintenanceFlags(arguments, bundle, *loginItems, *defaults)) {
    std::fputs(answer->out.c_str(), stdout);
    std::fputs(answer->err.c_str(), stderr);
    std::fflush(stdout);
    return answer->exitCode;
  }

  // Before Qt can use it: Qt's first call on a session bus that accepts connections and
  // never answers (its accessibility bridge, at the first text a widget gets) never returns.
  const bool busHidden = hideSilentSessionBus(kSessionBusLimit);
  QApplication app(m_argc, m_argv);
  QApplication::setApplicationName("Velmo Korvex");
  QApplication::setDesktopFileName("velmo-korvex");
  // The app lives on in the tray when its window closes.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(appIcon());
  installAppStyle();

  auto processes = systemProcessTable();
  Syslog log;
  if (busHidden) log.log("velmo-korvex: the session bus does not answer; going on without it");
  RealClock clock;
  const std::string installRoot(build::kInstallRoot);

  // Without a bundle identifier there is nothing to tell copies of this app by: no guard.
  // Made before the model and so gone after it: the lock goes only once the daemon has.
  LocalInstanceRegistry::Options copies;
  copies.bundleId = bundle.identifier().value_or("");
  copies.root = bundle.root;
  copies.folder = registryFolder();
  LocalInstanceRegistry registry(std::move(copies), *processes);
  LaunchControl launch(
      LaunchControl::Deps{registry, log, clock,
                          [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
                          // Nothing has started yet that an ordinary quit would have to stop.
                          [](int code) {
                            std::fflush(nullptr);
                            std::exit(code);
                          }},
      LaunchControl::Settings{installRoot});
  if (!launch.enforceSingleInstance()) return 0;

  DesktopWorkspace workspace;
  SystemPasteboard pasteboard;
  const SigningAssessment signing(SigningAssessment::systemTool());
  const LocaleTimeFormat times(LocaleTimeFormat::systemLocaleName());
  const std::string root = bundle.root;
  AppModel model(AppModel::Deps{std::move(bundle), ids, DataPaths::forTier(tier, ids), *defaults,
                                *processes, log, clock, workspace, *loginItems, signing, times},
                 AppModel::Periods{});

  // Every way of quitting comes here once: the daemon is stopped before the event loop ends.
  // The exits that skip the event loop's end (Qt's own exit when the display goes, a fatal
  // Qt message, an uncaught exception) do the same stop through the guard.
  ExitGuard stopBeforeExit(
      [&] {
        // The views show nothing more from here on; from inside exit() what they draw with
        // may be gone already (Qt's own exit handlers come first).
        model.blockSignals(true);
        // A copy started from here on waits for the lock, which goes only once the daemon has.
        registry.stopListening();
        model.stopForQuit();
      },
      kExitPatience);
  bool quitting = false;
  auto quit = [&] {
    if (quitting) return;
    quitting = true;
    stopBeforeExit.run();
    QApplication::quit();
  };
  QObject::connect(&app, &QCoreApplication::aboutToQuit, quit);
  QObject::connect(&registry, &InstanceRegistry::quitRequested, quit);

  // One set of commands for the window's menu, the tray menu and the Settings tab.
  AppActions actions(model, pasteboard);
  QObject::connect(&actions, &AppActions::quitRequested, quit);
  MainWindow window(model, pasteboard, actions);
  // A second launch is how a person reopens the app here: it asks this copy to come forward.
  QObject::connect(&registry, &InstanceRegistry::activateRequested, &window,
                   &MainWindow::showAndRaise);

  std::unique_ptr<TrayIcon> tray;
  std::unique_ptr<QuitSignals> quitSignals;
  const auto launchFinished = [&] {
    if (bundleOnReadOnlyVolume(root, installRoot)) {
      // Not a copy that runs the node: it lets the lock go, so others neither wait for it
      // nor hand over to it.
      registry.withdraw();
      makeInstallAlert(installRoot)->exec();
      quit();
      return;
    }
    window.show();
    tray = std::make_unique<TrayIcon>(model, actions);
    QObject::connect(tray.get(), &TrayIcon::openRequested, &window, &MainWindow::showAndRaise);
    launch.watchForOtherCopies();
    registry.listen();
    // Before the daemon can start: a signal from here on waits for the event loop and takes
    // the ordinary quit path, which stops it.
    quitSignals = std::make_unique<QuitSignals>();
    QObject::connect(quitSignals.get(), &QuitSignals::quitRequested, quit);
    // On the next turn, so the window is up first.
    QTimer::singleShot(0, &model, [&] {
      model.bootstrap();
      model.enableLoginItemOnFirstRun();
      model.reconcileLoginItem();
    });
  };
  QTimer::singleShot(0, &app, launchFinished);
  return QApplication::exec();
}

}  // namespace vk
