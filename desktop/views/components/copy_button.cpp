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
  setAccessibleName(label);
  setIcon(symbolIcon(copied ? Symbol::checkmark : Symbol::docOnDoc, actionColor(palette())));
}

}  // namespace vk
