/*
 * Builds the main window's header row: a title and a one-line subtitle stacked on the left, then
 * the orange network badge and, outside the product tier, a fixed-size purple preview badge, both
 * centred vertically. Only setEnvironmentName changes the header after construction, and it does
 * nothing when the name is unchanged.
 */
#include "desktop/views/window_header.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "desktop/core/platform_words.h"
#include "desktop/views/components/capsule.h"
#include "desktop/views/components/colors.h"
#include "desktop/views/components/text_label.h"
#include "desktop/views/components/typography.h"

namespace vk {

// The title comes from productTitle(tier), and the badge starts with empty text until
// setEnvironmentName is first called.
WindowHeader::WindowHeader(ReleaseTier tier, QWidget* parent)
    : QWidget(parent),
      m_title(
          new TextLabel(QString::fromStdString(productTitle(tier)), TextLabel::Layout::wrap, this)),
      m_subtitle(new TextLabel(
          QString::fromStdString(platformText("{This Mac's} node in the Velmo Korvex network.")),
          TextLabel::Layout::wrap, this)),
      m_environment(new Badge(QString(), NamedColor::orange, this)) {
  m_title->setFont(scaledFont(22, QFont::DemiBold));
  m_subtitle->setFont(textFont(TextStyle::callout));
  // The product's name and the subtitle keep their lines; a long network name gives way.
  m_title->setWordWrap(false);
  m_subtitle->setWordWrap(false);
  followForeground(m_subtitle, secondaryLabelColor);

  auto* names = new QVBoxLayout;
  names->setContentsMargins(0, 0, 0, 0);
  names->setSpacing(2);
  names->addWidget(m_title);
  names->addWidget(m_subtitle);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(20, 16, 20, 10);
  row->setSpacing(10);
  // Stretch 1 gives all spare width to the name column, so the badges keep their natural size at
  // the right edge.
  row->addLayout(names, 1);
  row->addWidget(m_environment, 0, Qt::AlignVCenter);
  if (tier != ReleaseTier::product) {
    m_preview = new Badge(QStringLiteral("DEVELOPER PREVIEW"), NamedColor::purple, this);
    m_preview->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(m_preview, 0, Qt::AlignVCenter);
  }
}

// m_environmentName starts as an empty optional, which never equals a QString, so the first call
// always sets the badge, even for an empty name. After that, a repeated name returns before
// setValue, so a poll that brings the same network causes no layout or paint.
void WindowHeader::setEnvironmentName(const QString& name) {
  if (name == m_environmentName) return;
  m_environmentName = name;
  const QString upper = name.toUpper();
  m_environment->setValue(upper);
  // The badge shows the full upper-cased name, while the accessible name passes it through
  // boundedText after a fixed "Network: " prefix.
  m_environment->setAccessibleName(QStringLiteral("Network: ") + boundedText(upper));
}

}  // namespace vk
