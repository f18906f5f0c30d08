#include "desktop/views/app_actions.h"

#include <QAction>
#include <QKeySequence>

#include "desktop/model/app_model.h"
#include "desktop/platform/pasteboard.h"

namespace vk {

AppActions::AppActions(AppModel& model, Pasteboard& pasteboard, QObject* parent)
    : QObject(parent),
      m_model(model),
      m_copyNodeID(new QAction(QStringLiteral("Copy Node ID"), this)),
      m_restartNode(new QAction(QStringLiteral("Restart node"), this)),
      m_quit(new QAction(QStringLiteral("Quit Velmo Korvex (stops your node)"), this)) {
  m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  m_quit->setShortcutContext(Qt::ApplicationShortcut);
  m_quit->setMenuRole(QAction::QuitRole);
  // The window's menu names the shortcut; the tray menu, a context menu, never has.
  m_quit->setShortcutVisibleInContextMenu(false);

  connect(m_copyNodeID, &QAction::triggered, this, [this, &pasteboard] {
    // The Node ID as it is at the press; it may have gone since the menu was drawn.
    if (const auto id = m_model.nodeID()) pasteboard.setText(*id);
  });
  connect(m_restartNode, &QAction::triggered, this, [this] { m_model.restartNode(); });
  connect(m_quit, &QAction::triggered, this, &AppActions::quitRequested);
  connect(&m_model, &AppModel::changed, this, &AppActions::refresh);
  refresh();
}

void AppActions::refresh() { m_copyNodeID->setEnabled(m_model.nodeID().has_value()); }

}  // namespace vk
