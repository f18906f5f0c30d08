#include "desktop/views/components/copy_button.h"

#include "desktop/views/components/colors.h"
#include "desktop/views/components/symbols.h"
#include "desktop/views/components/typography.h"

namespace vk {
namespace {

QColor actionColor(const QPalette& palette) { return palette.color(QPalette::Link); }

}  // namespace

CopyButton::CopyButton(QWidget* parent) : QToolButton(parent) {
  setAutoRaise(true);
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setFont(textFont(TextStyle::caption));
  setCursor(Qt::PointingHandCursor);
  setForeground(this, actionColor(palette()));
  const int iconSize = QFontMetrics(font()).height();
  setIconSize({iconSize, iconSize});
  setCopied(false);
}

void CopyButton::setCopied(bool copied) {
  if (copied == m_copied) return;
  m_copied = copied;
  const QString label = copied ? QStringLiteral("Copied") : QStringLiteral("Copy");
  setText(label);
  nameForAccessibility();
  setIcon(symbolIcon(copied ? Symbol::checkmark : Symbol::docOnDoc, actionColor(palette())));
}

void CopyButton::setSubject(const QString& subject) {
  if (subject == m_subject) return;
  m_subject = subject;
  nameForAccessibility();
}

void CopyButton::nameForAccessibility() {
  const QString name = m_subject.isEmpty() ? text() : text() + QLatin1Char(' ') + m_subject;
  if (name != accessibleName()) setAccessibleName(name);
}

}  // namespace vk
