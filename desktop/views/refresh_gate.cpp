#include "desktop/views/refresh_gate.h"

#include <QEvent>
#include <QWidget>

#include "desktop/model/app_model.h"

namespace vk {

RefreshGate::RefreshGate(QWidget& view, std::function<void()> refresh)
    : QObject(&view), m_view(view), m_refresh(std::move(refresh)) {
  view.installEventFilter(this);
}

void RefreshGate::request() {
  // A window that was shown or hidden once is the app's on the screen, or closed to the tray.
  const bool windowShownBefore = m_view.window()->testAttribute(Qt::WA_WState_ExplicitShowHide);
  if (!m_view.isVisible() && windowShownBefore) {
    m_stale = true;
    return;
  }
  m_stale = false;
  m_refresh();
}

bool RefreshGate::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &m_view && event->type() == QEvent::Show && m_stale) {
    m_stale = false;
    m_refresh();
  }
  return QObject::eventFilter(watched, event);
}

RefreshGate* followModel(AppModel& model, QWidget& view, std::function<void()> refresh) {
  auto* gate = new RefreshGate(view, std::move(refresh));
  QObject::connect(&model, &AppModel::changed, gate, &RefreshGate::request);
  return gate;
}

}  // namespace vk
