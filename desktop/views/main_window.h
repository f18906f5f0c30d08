// The app's main window: the header over the seven tabs, whose selection follows the model's
// `tab` both ways, the app menu with the app's shared commands (copy the Node ID, restart the
// node, quit), and the binding confirmation sheet while the model holds a checked request.
// The window opens sized for the application's font and inside the screen's available area,
// and stays inside it when the font or the desktop's frame changes. Closing the window only
// hides it (the app and its node keep running in the tray), or
// minimises it where the desktop has no tray, so the app stays reachable. The window never
// stops a process itself: quitting is asked of the entry through the shared quit action. GUI
// thread only.
#ifndef DESKTOP_VIEWS_MAIN_WINDOW_H_
#define DESKTOP_VIEWS_MAIN_WINDOW_H_

#include <QMainWindow>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <array>
#include <functional>

#include "desktop/core/tone.h"

class QTabWidget;

namespace vk {

class AppActions;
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

  // The model, the pasteboard and the actions outlive the window.
  MainWindow(AppModel& model, Pasteboard& pasteboard, AppActions& actions, Options options = {},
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
  // The tab's page (inside its place in the tab widget).
  QWidget* page(AppTab tab) const;

  // The window's content (header and tabs) at its smallest and as it opens, on the design's
  // scale.
  static constexpr QSize kContentMinimum{680, 560};
  static constexpr QSize kContentSize{720, 600};
  // The content's smallest size with body text in `body` where the screen leaves `available`
  // for it: the design's minimum, wider in proportion with a larger font (designPixels) so
  // the label columns and the cards beside them keep their room, but no larger than
  // `available`, where a window would reach off the screen. The pages scroll down, so the
  // design's height holds at every font where the screen has it.
  static QSize contentMinimum(const QFont& body, const QSize& available);
  // The content's size as the window opens: the design's, as much wider as the minimum is,
  // no larger than `available` and no smaller than the minimum there.
  static QSize contentSize(const QFont& body, const QSize& available);
  // Sizes the window so that its content gets `content`.
  void resizeContent(const QSize& content);
  // Sizes the window for the application's font where a screen's panels leave `available`
  // (in the screen's coordinates, for the window and its frame) and centres it there.
  void placeIn(const QRect& available);

 public Q_SLOTS:
  // Brings the window back: shown, not minimised, in front and focused.
  void showAndRaise();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  QWidget* makeTab(AppTab tab);
  // The content's minimum for the application's font on the window's screen.
  void followFont();
  // The content's minimum, and the window's with it at once.
  void setContentMinimum(const QSize& minimum);
  // The part of the window's screen that its panels leave (a pixel less on each side where
  // the screen is scaled by a fraction); empty without a screen.
  QRect availableArea() const;
  // What the window's content may take of `available`: less the frame and the menu bar.
  QSize contentRoom(const QRect& available) const;
  // The desktop's frame around the window, as far as it is known yet.
  QMargins frameMargins() const;
  // Shrinks and moves the window back inside the available area where it reaches out.
  void keepInside();

  AppModel& m_model;
  Options m_options;
  Pasteboard& m_pasteboard;
  AppActions& m_actions;
  WindowHeader* m_header;
  QTabWidget* m_tabs;
  std::array<LazyPage*, kAllTabs.size()> m_pages{};
  BindingConfirmationSheet* m_bindingSheet = nullptr;
  bool m_quitting = false;
  // The frame the window was last fitted with: a frame the desktop adds after the window is
  // shown makes it taller than the area it was fitted to.
  QMargins m_fittedFrame;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_MAIN_WINDOW_H_
