/*
 * A frameless scroll area holds resizable content whose vertical layout ends in a stretch.
 * addWidget inserts before that stretch, so widgets stack from the top and spare height stays
 * below them. The label column is created on the first share and gathers from the content widget
 * on every call.
 */
#include "desktop/views/components/page.h"

#include <QVBoxLayout>

#include "desktop/views/components/label_column.h"

namespace vk {

Page::Page(QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The page shows the window's background, not a list's.
  viewport()->setAutoFillBackground(false);

  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  m_layout = new QVBoxLayout(content);
  m_layout->setContentsMargins(12, 12, 12, 12);
  m_layout->setSpacing(14);
  m_layout->addStretch(1);
  setWidget(content);
}

void Page::addWidget(QWidget* widget) { m_layout->insertWidget(m_layout->count() - 1, widget); }

LabelColumn* Page::shareLabelColumn() {
  if (!m_column) m_column = new LabelColumn(this);
  m_column->gather(widget());
  return m_column;
}

}  // namespace vk
