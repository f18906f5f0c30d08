/*
 * Builds a disclosure control: a flat tool button whose chevron and accessible description follow
 * m_open, above a content widget shown only while open. A click flips the state through setOpen,
 * which emits openChanged only when the state really changes.
 */
#include "desktop/views/components/advanced.h"

#include <QToolButton>
#include <QVBoxLayout>

#include "desktop/views/components/colors.h"
#include "desktop/views/components/symbols.h"
#include "desktop/views/components/typography.h"

namespace vk {

Advanced::Advanced(const QString& title, bool startOpen, QWidget* parent)
    : QWidget(parent),
      m_toggle(new QToolButton(this)),
      m_content(new QWidget(this)),
      m_layout(new QVBoxLayout(m_content)) {
  m_toggle->setText(title);
  m_toggle->setAccessibleName(title);
  m_toggle->setAutoRaise(true);
  m_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  m_toggle->setFont(textFont(TextStyle::callout, QFont::Medium));
  followPalette(m_toggle, [this](const QPalette& palette) {
    setForeground(m_toggle, secondaryLabelColor(palette));
    showChevron();
  });
  // Two pixels under the font's line height keeps the chevron within the title's text.
  const int iconSize = QFontMetrics(m_toggle->font()).height() - 2;
  m_toggle->setIconSize({iconSize, iconSize});

  // The 8-pixel top margin separates the first content row from the title.
  m_layout->setContentsMargins(0, 8, 0, 0);
  m_layout->setSpacing(8);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(m_toggle, 0, Qt::AlignLeft);
  column->addWidget(m_content);

  // reflect rather than setOpen: m_open starts false, so setOpen(false) would return early and
  // leave the content showing, and the constructor emits no signal.
  reflect(startOpen);
  connect(m_toggle, &QToolButton::clicked, this, [this] { setOpen(!m_open); });
}

void Advanced::showChevron() {
  const QColor color = secondaryLabelColor(surroundingPalette(m_toggle));
  m_toggle->setIcon(symbolIcon(m_open ? Symbol::chevronDown : Symbol::chevronRight, color));
}

void Advanced::addWidget(QWidget* widget) { m_layout->addWidget(widget); }

void Advanced::setOpen(bool open) {
  if (open == m_open) return;
  reflect(open);
  Q_EMIT openChanged(open);
}

void Advanced::reflect(bool open) {
  m_open = open;
  m_content->setVisible(open);
  showChevron();
  m_toggle->setAccessibleDescription(open ? QStringLiteral("Expanded")
                                          : QStringLiteral("Collapsed"));
}

}  // namespace vk
