/*
 * Builds the Copy tool button: caption font, pointing cursor, and text beside an icon sized to the
 * font's line height, in the palette's link colour. setCopied swaps text and symbol, and
 * nameForAccessibility joins that text with the subject for screen readers. changeEvent re-runs
 * recolor on each widget or application palette change.
 */
#include "desktop/views/components/copy_button.h"

#include <QEvent>

#include "desktop/views/components/colors.h"
#include "desktop/views/components/symbols.h"
#include "desktop/views/components/typography.h"

namespace vk {

CopyButton::CopyButton(QWidget* parent) : QToolButton(parent) {
  setAutoRaise(true);
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setFont(textFont(TextStyle::caption));
  setCursor(Qt::PointingHandCursor);
  recolor();
  const int iconSize = QFontMetrics(font()).height();
  setIconSize({iconSize, iconSize});
  // m_copied starts true, so this call gets past the equality guard and sets the first text, name
  // and icon.
  setCopied(false);
}

void CopyButton::setCopied(bool copied) {
  if (copied == m_copied) return;
  m_copied = copied;
  const QString label = copied ? QStringLiteral("Copied") : QStringLiteral("Copy");
  setText(label);
  nameForAccessibility();
  setIcon(symbolIcon(copied ? Symbol::checkmark : Symbol::docOnDoc, linkColor(palette())));
}

void CopyButton::recolor() {
  // Its own colours are the only change of palette that leaves the colour as it is.
  const QColor color = linkColor(palette());
  if (palette().color(QPalette::Active, QPalette::ButtonText) == color) return;
  setForeground(this, color);
  setIcon(symbolIcon(m_copied ? Symbol::checkmark : Symbol::docOnDoc, color));
}

void CopyButton::changeEvent(QEvent* event) {
  QToolButton::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
    recolor();
  }
}

void CopyButton::setSubject(const QString& subject) {
  if (subject == m_subject) return;
  m_subject = subject;
  nameForAccessibility();
}

void CopyButton::nameForAccessibility() {
  // For example, text "Copy" and subject "Node ID" give "Copy Node ID"; with no subject the name
  // is just "Copy".
  const QString name = m_subject.isEmpty() ? text() : text() + QLatin1Char(' ') + m_subject;
  if (name != accessibleName()) setAccessibleName(name);
}

}  // namespace vk
