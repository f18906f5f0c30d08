#include "desktop/views/components/field_list.h"

#include <QEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "desktop/views/components/field.h"
#include "desktop/views/components/selectable_text.h"
#include "desktop/views/components/typography.h"

namespace vk {

FieldList::FieldList(int labelPoints, int spacing, QWidget* parent)
    : QWidget(parent), m_labelPoints(labelPoints), m_layout(new QVBoxLayout(this)) {
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(spacing);
}

FieldList::FieldList(Pasteboard& pasteboard, int labelPoints, int spacing, QWidget* parent)
    : FieldList(labelPoints, spacing, parent) {
  m_pasteboard = &pasteboard;
}

FieldList::Row FieldList::addRow() {
  TextLabel* value = m_pasteboard ? static_cast<TextLabel*>(new SelectableText(*m_pasteboard, {}))
                                  : new FieldText(QString(), false);
  auto* field = new Field(QString(), m_labelPoints, value, this);
  m_layout->addWidget(field);
  m_rows.push_back({field, value});
  return m_rows.back();
}

void FieldList::setLines(const std::vector<FieldLine>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Row row = i < m_rows.size() ? m_rows[i] : addRow();
    row.field->setLabel(QString::fromStdString(lines[i].label));
    row.value->setValue(QString::fromStdString(lines[i].value));
    row.field->show();
  }
  m_shown = lines.size();
  // Rows beyond a shorter list go, and their memory with them.
  for (std::size_t i = m_shown; i < m_rows.size(); ++i) delete m_rows[i].field;
  m_rows.resize(m_shown);
  alignLabels();
  showIfFilled();
}

int FieldList::ownLabelWidth() const {
  int width = labelColumnWidth(m_labelPoints, textFont(TextStyle::body), {});
  for (const Row& row : m_rows) width = std::max(width, row.field->ownLabelWidth());
  return width;
}

void FieldList::setLabelWidthFloor(int width) {
  m_labelWidthFloor = width;
  applyFloor();
}

void FieldList::alignLabels() {
  if (!realignColumn()) applyFloor();
}

void FieldList::applyFloor() {
  const int width = std::max(ownLabelWidth(), m_labelWidthFloor);
  for (const Row& row : m_rows) row.field->setLabelWidthFloor(width);
}

void FieldList::showIfFilled() {
  // A widget shown without a parent becomes a window of its own, which maps on the screen
  // until a parent takes it in; a list filled before it is placed shows with its parent.
  if (m_shown == 0 || parentWidget()) setVisible(m_shown > 0);
}

bool FieldList::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange) showIfFilled();
  if (event->type() == QEvent::ApplicationFontChange || event->type() == QEvent::FontChange) {
    // The rows may hear of the font after the list: each takes it up first.
    for (const Row& row : m_rows) row.field->followApplicationFont();
    alignLabels();
  }
  return QWidget::event(event);
}

QStringList FieldList::labels() const {
  QStringList out;
  for (std::size_t i = 0; i < m_shown; ++i) out << m_rows[i].field->label();
  return out;
}

FieldText* FieldList::value(const QString& label) const {
  for (std::size_t i = 0; i < m_shown; ++i) {
    if (m_rows[i].field->label() == label) return qobject_cast<FieldText*>(m_rows[i].value);
  }
  return nullptr;
}

std::vector<Field*> FieldList::fields() const {
  std::vector<Field*> out;
  for (std::size_t i = 0; i < m_shown; ++i) out.push_back(m_rows[i].field);
  return out;
}

}  // namespace vk
