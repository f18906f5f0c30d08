// The app's tray icon: its picture follows the node's and the network's tones (a warning
// triangle when either is bad, the filled hexagon grid when both are good, the plain grid
// otherwise), and its menu gives the state at a glance (the node, the network, the Velmo ID,
// the contribution and the Node ID) with the command to open the window and the app's shared
// commands (copy the Node ID, restart the node, quit). Opening is the entry's, asked through
// a signal. The menu's items are made once and their texts follow every model change. GUI
// thread only.
#ifndef DESKTOP_VIEWS_TRAY_ICON_H_
#define DESKTOP_VIEWS_TRAY_ICON_H_

#include <QIcon>
#include <QObject>
#include <QString>

#include "desktop/core/tone.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace vk {

class AppActions;
class AppModel;

enum class TraySymbol {
  attention,  // exclamationmark.triangle
  connected,  // circle.hexagongrid.circle.fill
  plain,      // circle.hexagongrid.circle
};

TraySymbol traySymbolFor(Tone nodeTone, Tone networkTone);
// The symbol's picture from the app's resources, at the tray's sizes.
QIcon trayIconFor(TraySymbol symbol);
// The app's own icon, for its windows, at the sizes a window's frame and task list show.
QIcon appIcon();
// How much of a line the menu shows: a menu item never wraps, so a longer one (a daemon's
// error of kilobytes) would make the menu wider than the screen.
inline constexpr qsizetype kMenuLineBound = 160;
// `text` as a menu item shows it: up to the menu's bound, then "…"; "&" doubled (a single
// one would mark a shortcut letter) and control characters as blanks (a tab would push the
// rest to the shortcut column).
QString menuItemText(const QString& text);

class TrayIcon : public QObject {
  Q_OBJECT

 public:
  // The model and the actions outlive the tray icon. The icon is shown at once where a tray
  // exists.
  TrayIcon(AppModel& model, AppActions& actions, QObject* parent = nullptr);
  ~TrayIcon() override;

  TraySymbol symbol() const { return m_symbol; }
  QMenu* menu() const { return m_menu; }
  // The five lines of state, as inactive items (the Node ID line hidden while unknown).
  QAction* titleLine() const { return m_title; }
  QAction* networkLine() const { return m_network; }
  QAction* velmoIDLine() const { return m_velmoID; }
  QAction* contributionLine() const { return m_contribution; }
  QAction* nodeIDLine() const { return m_nodeID; }
  QAction* openAction() const { return m_open; }
  QSystemTrayIcon* systemTrayIcon() const { return m_tray; }

 Q_SIGNALS:
  // "Open Velmo Korvex", or a click on the icon.
  void openRequested();

 private:
  void refresh();

  AppModel& m_model;
  QMenu* m_menu;
  QAction* m_title;
  QAction* m_network;
  QAction* m_velmoID;
  QAction* m_contribution;
  QAction* m_nodeID;
  QAction* m_open;
  QSystemTrayIcon* m_tray;
  TraySymbol m_symbol = TraySymbol::plain;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_TRAY_ICON_H_
