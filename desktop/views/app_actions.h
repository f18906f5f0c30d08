// The app's commands that more than one place offers: copy the Node ID, restart the node and
// quit. Each is one QAction, made once by the entry and added as it is to the tray menu, the
// window's menu and the Settings tab, so its text, its handler and its enabling are the same
// everywhere. Quitting is the entry's, asked through `quitRequested`. GUI thread only.
#ifndef DESKTOP_VIEWS_APP_ACTIONS_H_
#define DESKTOP_VIEWS_APP_ACTIONS_H_

#include <QList>
#include <QObject>

class QAction;

namespace vk {

class AppModel;
class Pasteboard;

class AppActions : public QObject {
  Q_OBJECT

 public:
  // The model and the pasteboard outlive the actions, and the actions every menu and button
  // that shows them.
  AppActions(AppModel& model, Pasteboard& pasteboard, QObject* parent = nullptr);

  // "Copy Node ID", enabled while the model knows the Node ID.
  QAction* copyNodeID() const { return m_copyNodeID; }
  // "Restart node", never disabled: a second press starts a second restart.
  QAction* restartNode() const { return m_restartNode; }
  // "Quit Velmo Korvex (stops your node)", Ctrl+Q anywhere in the app.
  QAction* quit() const { return m_quit; }
  // The commands every menu lists, in their order, above its quit.
  QList<QAction*> commands() const { return {m_copyNodeID, m_restartNode}; }

 Q_SIGNALS:
  void quitRequested();

 private:
  void refresh();

  AppModel& m_model;
  QAction* m_copyNodeID;
  QAction* m_restartNode;
  QAction* m_quit;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_APP_ACTIONS_H_
