/*
 * Keeps one Field per line, in the order given. setLines rebuilds the rows only when the ordered
 * labels differ, and otherwise writes just the values.
 */
#include "desktop/views/field_list.h"

#include <QVBoxLayout>

#include "desktop/views/field.h"

namespace vk {

FieldList::FieldList(int labelWidth, int spacing, QWidget* parent)
    : QWidget(parent), m_labelWidth(labelWidth), m_layout(new QVBoxLayout(this)) {
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(spacing);
}

void FieldList::setLines(const std::vector<ContributionPanel::Line>& lines) {
  // The rows count as the same only if the count and the label at every position match, so the
  // same labels in a new order count as different.
  bool same = lines.size() == m_rows.size();
  for (std::size_t i = 0; same && i < lines.size(); ++i) {
    same = m_rows[i].label == QString::fromStdString(lines[i].label);
  }
  if (!same) {
    // Rows hold only text, never a control, so none is deleted under a press.
    for (Row& row : m_rows) {
      m_layout->removeWidget(row.field);
      delete row.field;
    }
    m_rows.clear();
    for (const auto& line : lines) {
      const QString label = QString::fromStdString(line.label);
      auto* value = new FieldText(QString(), false);
      auto* field = new Field(label, m_labelWidth, value, this);
      m_layout->addWidget(field);
      m_rows.push_back({label, field, value});
    }
  }
  // After any rebuild there is one row per line, so every index is in range.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    m_rows[i].value->setValue(QString::fromStdString(lines[i].value));
  }
  // With no lines the list hides itself.
  setVisible(!m_rows.empty());
}

QStringList FieldList::labels() const {
  QStringList out;
  for (const Row& row : m_rows) out << row.label;
  return out;
}

FieldText* FieldList::value(const QString& label) const {
  for (const Row& row : m_rows) {
    // With repeated labels the first row wins.
    if (row.label == label) return row.value;
  }
  return nullptr;
}

}  // namespace vk
