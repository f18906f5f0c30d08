// The app's main window: the header over the seven tabs, whose selection follows the model's
// `tab` both ways, the app menu with the tray's commands (copy the Node ID, restart the node,
// quit), and the binding confirmation sheet while the model holds a checked request.
// Closing the window only hides it (the app and its node keep running in the tray), or
// minimises it where the desktop has no tray, so the app stays reachable. The window never
// stops a process itself: quitting is asked of the entry through `quitRequested`. GUI
// thread only.
#ifndef DESKTOP_VIEWS_MAIN_WINDOW_H_
#define DESKTOP_VIEWS_MAIN_WINDOW_H_

#include <QMainWindow>
#include <QSize>
#include <array>
#include <functional>

#include "desktop/core/tone.h"

class QAction;
class QTabWidget;

namespace vk {

class AppModel;
class BindingConfirmationSheet;
class ContributionTab;
class LazyPage;
class OverviewTab;
class NodeTab;
class Pasteboard;
class SettingsTab;
class WindowHeader;

// What a close of the window does.
enum class CloseAction { close, hide, minimize };
// While the application quits, its windows close; any other close (the window's close
// button, the desktop's shortcut) keeps the app running: hidden while a tray can bring it
// back, minimised otherwise.
CloseAction closeActionFor(bool applicationQuitting, bool trayAvailable);

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  struct Options {
    // Whether the desktop shows tray icons now; asked at every close.
    std::function<bool()> trayAvailable;
  };

  // The model and the pasteboard outlive the window.
  MainWindow(AppModel& model, Pasteboard& pasteboard, Options options = {},
             QWidget* parent = nullptr);

  QTabWidget* tabs() const { return m_tabs; }
  WindowHeader* header() const { return m_header; }
  // Each tab is made when it first comes to the front, or when asked for here.
  NodeTab* nodeTab() const;
  OverviewTab* overviewTab() const;
  ContributionTab* contributionTab() const;
  SettingsTab* settingsTab() const;
  // Made when first asked for, or with the model's first binding request.
  BindingConfirmationSheet* bindingSheet();
  QAction* copyNodeIDAction() const { return m_copyNodeID; }
  QAction* restartAction() const { return m_restart; }
  QAction* quitAction() const { return m_quit; }
  // The tab's page (inside its place in the tab widget).
  QWidget* page(AppTab tab) const;

  // The window's content (header and tabs) at its smallest and as it opens, on the design's
  // scale.
  static constexpr QSize kContentMinimum{680, 560};
  static constexpr QSize kContentSize{720, 600};
  // The content's smallest size with body text in `body` where the screen leaves `available`
  // for it: the design's minimum, wider in proportion with a larger font (designPixels) so
  // the label columns and the cards beside them keep their room, but no wider than
  // `available`, where a window would reach off the screen. The pages scroll down, so the
  // design's height holds at every font (a laptop's screen has no more).
  static QSize contentMinimum(const QFont& body, const QSize& available);
  // Sizes the window so that its content gets `content`.
  void resizeContent(const QSize& content);

 public Q_SLOTS:
  // Brings the window back: shown, not minimised, in front and focused.
  void showAndRaise();

 Q_SIGNALS:
  // "Quit Velmo Korvex (stops your node)" was chosen.
  void quitRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  QWidget* makeTab(AppTab tab);
  // The content's minimum for the application's font on the window's screen.
  void followFont();

  AppModel& m_model;
  Options m_options;
  Pasteboard& m_pasteboard;
  WindowHeader* m_header;
  QTabWidget* m_tabs;
  std::array<LazyPage*, kAllTabs.size()> m_pages{};
  BindingConfirmationSheet* m_bindingSheet = nullptr;
  QAction* m_copyNodeID = nullptr;
  QAction* m_restart = nullptr;
  QAction* m_quit;
  bool m_quitting = false;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_MAIN_WINDOW_H_
