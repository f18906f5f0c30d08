/*
 * Stacks the given lines as wrapping body-text labels, one per line, 3 pixels apart. Labels are
 * made on demand, reused across calls and hidden when surplus, so a shorter list keeps its labels
 * for a later, longer one; every label, hidden or not, carries the accessible label.
 */
#include "desktop/views/components/text_lines.h"

#include <QVBoxLayout>

#include "desktop/views/components/text_label.h"
#include "desktop/views/components/typography.h"

namespace vk {

TextLines::TextLines(QWidget* parent) : QWidget(parent), m_layout(new QVBoxLayout(this)) {
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(3);
}

void TextLines::setLines(const QStringList& lines) {
  if (lines == m_lines && !m_labels.empty()) return;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const auto at = static_cast<std::size_t>(i);
    // Labels are added in order, so the index reaches the pool's size exactly when one more is
    // needed.
    if (at == m_labels.size()) {
      auto* label = new TextLabel(TextLabel::Layout::wrap, this);
      label->setFont(textFont(TextStyle::body));
      label->setAccessibleLabel(m_accessibleLabel);
      m_layout->addWidget(label);
      m_labels.push_back(label);
    }
    m_labels[at]->setValue(lines[i]);
    m_labels[at]->show();
  }
  for (std::size_t i = static_cast<std::size_t>(lines.size()); i < m_labels.size(); ++i) {
    m_labels[i]->hide();
  }
  m_lines = lines;
}

std::vector<TextLabel*> TextLines::labels() const {
  // Safe slice: the pool always grew to the current list's length, so it is at least that long.
  return {m_labels.begin(), m_labels.begin() + m_lines.size()};
}

void TextLines::setAccessibleLabel(const QString& label) {
  m_accessibleLabel = label;
  for (TextLabel* line : m_labels) line->setAccessibleLabel(label);
}

int TextLines::firstBaseline() const {
  // With no label yet, the widget's own font gives the baseline.
  return m_labels.empty() ? fontMetrics().ascent() : m_labels.front()->firstBaseline();
}

}  // namespace vk
