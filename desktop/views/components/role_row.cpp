/*
 * Builds the top row of a contribution card: a wrapping role label in a semibold monospaced
 * title-3 font at the left, a stretch, and the state pill at the right. setRole updates both parts
 * and keeps the pill's accessible name in step with what the pill shows.
 */
#include "desktop/views/components/role_row.h"

#include <QHBoxLayout>

#include "desktop/views/components/capsule.h"
#include "desktop/views/components/text_label.h"
#include "desktop/views/components/typography.h"

namespace vk {

RoleRow::RoleRow(QWidget* parent)
    : QWidget(parent),
      m_role(new TextLabel(TextLabel::Layout::wrap, this)),
      m_pill(new Pill(QString(), Tone::working, this)) {
  QFont roleFont = monoFont(TextStyle::title3);
  roleFont.setWeight(QFont::DemiBold);
  m_role->setFont(roleFont);
  m_role->setAccessibleLabel(QStringLiteral("Role"));
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(0, 0, 0, 0);
  line->addWidget(m_role, 0, Qt::AlignVCenter);
  line->addStretch(1);
  line->addWidget(m_pill, 0, Qt::AlignVCenter);
}

// The name heard is built from the pill's value after setPill, not from the raw state, so what is
// heard matches what the pill shows.
void RoleRow::setRole(const QString& role, const QString& state, Tone tone) {
  m_role->setValue(role);
  m_pill->setPill(state, tone);
  // Set only on a change: each setting is announced to assistive technology.
  const QString heard = QStringLiteral("Contribution: ") + m_pill->value();
  if (m_pill->accessibleName() != heard) m_pill->setAccessibleName(heard);
}

}  // namespace vk
