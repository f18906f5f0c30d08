#include "desktop/views/lazy_page.h"

#include <QVBoxLayout>
#include <utility>

namespace vk {

LazyPage::LazyPage(std::function<QWidget*()> make, QWidget* parent)
    : QWidget(parent), m_make(std::move(make)) {
  auto* fill = new QVBoxLayout(this);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->setSpacing(0);
}

QWidget* LazyPage::content() {
  if (m_content) return m_content;
  m_content = m_make();
  m_make = nullptr;
  layout()->addWidget(m_content);
  // A layout shows a widget added to a shown parent only on the next turn of the event loop:
  // the place would be drawn empty first.
  if (isVisible()) m_content->show();
  return m_content;
}

void LazyPage::showEvent(QShowEvent* event) {
  content();
  QWidget::showEvent(event);
}

}  // namespace vk
