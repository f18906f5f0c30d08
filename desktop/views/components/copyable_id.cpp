#include "desktop/views/components/copyable_id.h"

#include <QHBoxLayout>
#include <QToolButton>

#include "desktop/platform/pasteboard.h"
#include "desktop/views/components/copy_button.h"
#include "desktop/views/components/text_label.h"
#include "desktop/views/components/typography.h"

namespace vk {

CopyableID::CopyableID(Pasteboard& pasteboard, const QString& placeholder,
                       std::chrono::milliseconds copiedFor, QWidget* parent)
    : QWidget(parent),
      m_pasteboard(pasteboard),
      m_placeholder(placeholder),
      m_copied(copiedFor),
      m_text(new TextLabel(QString(), TextLabel::Layout::selectable, pasteboard, this)),
      m_button(new CopyButton(this)) {
  m_text->setWordWrap(false);
  m_text->setFont(monoFont(TextStyle::body));

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(m_text, 0, Qt::AlignVCenter);
  row->addWidget(m_button, 0, Qt::AlignVCenter);
  row->addStretch(1);

  connect(&m_copied, &CopiedMoment::ended, this, &CopyableID::refresh);
  connect(m_button, &QToolButton::clicked, this, &CopyableID::copy);
  refresh();
}

void CopyableID::setValue(const std::optional<QString>& value) {
  if (value == m_value) return;
  m_value = value;
  // "Copied" was about the value that was copied, not this one.
  m_copied.clear();
  refresh();
}

void CopyableID::setPlaceholder(const QString& placeholder) {
  if (placeholder == m_placeholder) return;
  m_placeholder = placeholder;
  refresh();
}

QString CopyableID::shownText() const { return m_value ? shortID(*m_value) : m_placeholder; }

void CopyableID::setAccessibleLabel(const QString& label) {
  m_text->setAccessibleLabel(label);
  m_button->setSubject(label);
}

int CopyableID::firstBaseline() const {
  // The text is centred on the row, which the button makes taller.
  const int text = m_text->sizeHint().height();
  const int row = m_button->isHidden() ? text : std::max(text, m_button->sizeHint().height());
  return (row - text) / 2 + m_text->firstBaseline();
}

void CopyableID::copy() {
  if (!m_value) return;
  m_pasteboard.setText(m_value->toStdString());
  // The first press's time ends "Copied"; later presses copy again but restart nothing.
  if (m_copied.start(*m_value)) refresh();
}

void CopyableID::refresh() {
  // A selection of the short form copies the whole id, as the button does.
  m_text->setShortFormOf(m_value.value_or(QString()));
  m_text->setValue(shownText());
  if (m_button->isHidden() == m_value.has_value()) {
    m_button->setVisible(m_value.has_value());
    // The row's height changed, so the label beside it moves to the new baseline.
    updateGeometry();
  }
  m_button->setCopied(isCopied());
}

}  // namespace vk
