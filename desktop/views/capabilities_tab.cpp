#include "desktop/views/capabilities_tab.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "desktop/core/cards.h"
#include "desktop/model/app_model.h"
#include "desktop/platform/platform_words.h"
#include "desktop/views/advanced.h"
#include "desktop/views/capsule.h"
#include "desktop/views/card.h"
#include "desktop/views/colors.h"
#include "desktop/views/field.h"
#include "desktop/views/notes.h"
#include "desktop/views/text_label.h"
#include "desktop/views/typography.h"

namespace vk {
namespace {

constexpr int kLabelWidth = 130;

QString qs(const std::string& text) { return QString::fromStdString(text); }
QString words(std::string_view text) { return qs(platformText(text)); }

// A hairline across the card, in the separator colour.
QWidget* divider() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::NoFrame);
  line->setFixedHeight(1);
  line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, separatorColor(palette));
  line->setPalette(palette);
  return line;
}

}  // namespace

QString capabilityLine(std::int64_t networkNodes) {
  return QString::number(networkNodes) +
         QStringLiteral(" relay node(s) on the network · not served here");
}

CapabilitiesTab::CapabilitiesTab(AppModel& model, QWidget* parent) : Page(parent), m_model(model) {
  m_contribution = new Card(QStringLiteral("Contribution"), Symbol::checkmarkSeal);
  auto* roleRow = new QWidget;
  auto* roleLine = new QHBoxLayout(roleRow);
  roleLine->setContentsMargins(0, 0, 0, 0);
  m_role = new TextLabel(TextLabel::Layout::wrap, roleRow);
  QFont roleFont = monoFont(TextStyle::title3);
  roleFont.setWeight(QFont::DemiBold);
  m_role->setFont(roleFont);
  m_role->setAccessibleLabel(QStringLiteral("Role"));
  m_pill = new Pill(QString(), Tone::working, roleRow);
  roleLine->addWidget(m_role, 0, Qt::AlignVCenter);
  roleLine->addStretch(1);
  roleLine->addWidget(m_pill, 0, Qt::AlignVCenter);
  m_contribution->addWidget(roleRow);
  m_contribution->addWidget(
      new Note(words("{This Mac} verifies work assigned by the network and reports signed "
                     "results.")));
  addWidget(m_contribution);

  m_serving = new Card(QStringLiteral("Serving"), Symbol::serverRack);
  auto* none = new TextLabel(QStringLiteral("None"), TextLabel::Layout::wrap);
  none->setFont(textFont(TextStyle::title3, QFont::DemiBold));
  none->setAccessibleLabel(QStringLiteral("Serving"));
  m_serving->addWidget(none);
  m_serving->addWidget(new Note(words("{This Mac} is not configured as a public relay/server.")));
  m_serving->addWidget(divider());
  auto* nothing = new TextLabel(words("No serving capabilities are enabled on {this Mac}."),
                                TextLabel::Layout::wrap);
  nothing->setFont(textFont(TextStyle::body, QFont::Medium));
  m_serving->addWidget(nothing);
  m_serving->addWidget(new Note(words("This is expected for the current {macOS} probe role.")));
  addWidget(m_serving);

  m_advanced = new Advanced(QStringLiteral("Advanced / Diagnostics"));
  m_advanced->addWidget(
      new Note(words("Network capabilities are served by relay nodes, never by {this Mac}.")));
  auto* box = new QWidget;
  m_capabilityList = new QVBoxLayout(box);
  m_capabilityList->setContentsMargins(0, 0, 0, 0);
  // The section's own spacing between its rows.
  m_capabilityList->setSpacing(8);
  m_advanced->addWidget(box);
  addWidget(m_advanced);

  connect(&m_model, &AppModel::changed, this, &CapabilitiesTab::refresh);
  refresh();
}

void CapabilitiesTab::refresh() {
  const auto& status = m_model.status();
  const CapabilityCard card = CapabilityCard::derive(status, m_model.tier());
  m_role->setValue(qs(card.role));
  m_pill->setPill(qs(card.state), card.tone);
  const QString heard = QStringLiteral("Contribution: ") + m_pill->value();
  if (m_pill->accessibleName() != heard) m_pill->setAccessibleName(heard);

  const std::vector<NodeStatus::Capability> none;
  const std::vector<NodeStatus::Capability>& capabilities =
      status ? status->node.capabilities : none;
  for (std::size_t i = 0; i < capabilities.size(); ++i) {
    if (i == m_fields.size()) {
      m_fields.push_back(new Field(QString(), kLabelWidth, new FieldText(QString(), false)));
      m_capabilityList->addWidget(m_fields.back());
    }
    Field* field = m_fields[i];
    field->setLabel(qs(capabilities[i].id));
    static_cast<FieldText*>(field->value())->setValue(capabilityLine(capabilities[i].networkNodes));
    field->show();
  }
  m_shown = capabilities.size();
  for (std::size_t i = m_shown; i < m_fields.size(); ++i) m_fields[i]->hide();
  m_capabilityList->parentWidget()->setVisible(m_shown > 0);
}

std::vector<Field*> CapabilitiesTab::capabilityFields() const {
  return {m_fields.begin(), m_fields.begin() + static_cast<std::ptrdiff_t>(m_shown)};
}

}  // namespace vk
