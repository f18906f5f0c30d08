// The app's tray icon: its picture follows the node's and the network's tones (a warning
// triangle when either is bad, the filled hexagon grid when both are good, the plain grid
// otherwise), and its menu opens the window or quits. What the menu's items do is the
// entry's: they are asked through signals. GUI thread only.
#ifndef DESKTOP_VIEWS_TRAY_ICON_H_
#define DESKTOP_VIEWS_TRAY_ICON_H_

#include <QIcon>
#include <QObject>

#include "desktop/core/tone.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace vk {

class AppModel;

enum class TraySymbol {
  attention,  // exclamationmark.triangle
  connected,  // circle.hexagongrid.circle.fill
  plain,      // circle.hexagongrid.circle
};

TraySymbol traySymbolFor(Tone nodeTone, Tone networkTone);
// The symbol's picture from the app's resources, at the tray's sizes.
QIcon trayIconFor(TraySymbol symbol);
// The app's own icon, for its windows.
QIcon appIcon();

class TrayIcon : public QObject {
  Q_OBJECT

 public:
  // The model outlives the tray icon. The icon is shown at once where a tray exists.
  explicit TrayIcon(AppModel& model, QObject* parent = nullptr);
  ~TrayIcon() override;

  TraySymbol symbol() const { return m_symbol; }
  QMenu* menu() const { return m_menu; }
  QAction* openAction() const { return m_open; }
  QAction* quitAction() const { return m_quit; }
  QSystemTrayIcon* systemTrayIcon() const { return m_tray; }

 Q_SIGNALS:
  // "Open Velmo Korvex", or a click on the icon.
  void openRequested();
  // "Quit Velmo Korvex (stops your node)".
  void quitRequested();

 private:
  void refresh();

  AppModel& m_model;
  QMenu* m_menu;
  QAction* m_open;
  QAction* m_quit;
  QSystemTrayIcon* m_tray;
  TraySymbol m_symbol = TraySymbol::plain;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_TRAY_ICON_H_
