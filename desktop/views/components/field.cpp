/*
 * Value text and label-and-value rows. FieldText picks a one-line or selectable layout and a
 * monospaced or proportional font. A Field sets its label's width to the larger of the label's own
 * need and any floor from a shared column. It moves the label down to its value's first baseline
 * and reapplies both on layout requests and font changes. Values that are LabelledValue are told
 * the label.
 */
#include "desktop/views/components/field.h"

#include <QEvent>
#include <QHBoxLayout>
#include <algorithm>

#include "desktop/views/components/colors.h"
#include "desktop/views/components/typography.h"

namespace vk {

FieldText::FieldText(const QString& value, bool mono, QWidget* parent)
    : TextLabel(value, mono ? Layout::elidedLine : Layout::selectable, parent), m_mono(mono) {
  setFont(mono ? monoFont(TextStyle::body) : textFont(TextStyle::body));
}

// Always monospaced; only Mono::line keeps it on one line.
FieldText::FieldText(const QString& value, Mono mono, QWidget* parent)
    : TextLabel(value, mono == Mono::line ? Layout::elidedLine : Layout::selectable, parent),
      m_mono(true) {
  setFont(monoFont(TextStyle::body));
}

Field::Field(const QString& label, int labelPoints, QWidget* value, QWidget* parent)
    : QWidget(parent),
      m_label(new TextLabel(label, TextLabel::Layout::wrap, this)),
      m_value(value),
      m_labelPoints(labelPoints) {
  m_label->setFont(textFont(TextStyle::body));
  followForeground(m_label, secondaryLabelColor);
  // Width is fixed before the label enters the layout, so the first layout uses it.
  updateLabelWidth();

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  row->addWidget(m_label, 0, Qt::AlignTop);
  value->setParent(this);
  row->addWidget(value, 1, Qt::AlignTop);
  // Only a value that is a LabelledValue learns the label; any other widget is left alone.
  if (auto* labelled = dynamic_cast<LabelledValue*>(value)) labelled->setAccessibleLabel(label);
  alignBaselines();
}

bool Field::event(QEvent* event) {
  // A layout request may move the value's first baseline, so the label is lined up again.
  if (event->type() == QEvent::LayoutRequest) alignBaselines();
  if (event->type() == QEvent::ApplicationFontChange || event->type() == QEvent::FontChange) {
    followApplicationFont();
  }
  return QWidget::event(event);
}

int Field::ownLabelWidth() const {
  return labelColumnWidth(m_labelPoints, m_label->font(), {m_label->value()});
}

void Field::setLabelWidthFloor(int width) {
  if (width == m_labelWidthFloor) return;
  m_labelWidthFloor = width;
  updateLabelWidth();
}

void Field::followApplicationFont() {
  const QFont body = textFont(TextStyle::body);
  if (m_label->font() != body) m_label->setFont(body);
  // In a column, the column recomputes and sets each floor itself; otherwise the row sizes alone.
  if (!realignColumn()) updateLabelWidth();
  alignBaselines();
}

void Field::updateLabelWidth() {
  // Example: own need 90 and floor 120 give 120.
  const int width = std::max(ownLabelWidth(), m_labelWidthFloor);
  if (m_label->minimumWidth() != width || m_label->maximumWidth() != width) {
    m_label->setFixedWidth(width);
  }
}

void Field::alignBaselines() {
  const auto* labelled = dynamic_cast<const LabelledValue*>(m_value);
  if (labelled == nullptr) return;
  // Example: value baseline at 14 and label ascent 11 give a top margin of 3; a negative
  // difference stays 0.
  const int offset = std::max(0, labelled->firstBaseline() - m_label->fontMetrics().ascent());
  if (m_label->contentsMargins().top() != offset) m_label->setContentsMargins(0, offset, 0, 0);
}

QString Field::label() const { return m_label->value(); }

void Field::setLabel(const QString& label) {
  if (label == m_label->value()) return;
  m_label->setValue(label);
  if (!realignColumn()) updateLabelWidth();
  if (auto* labelled = dynamic_cast<LabelledValue*>(m_value)) labelled->setAccessibleLabel(label);
}

}  // namespace vk
