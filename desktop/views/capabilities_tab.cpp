/*
 * Builds the Capabilities page from three sections made once in the constructor. A contribution
 * card holds a role row that follows the model. A serving card has fixed text. A folded
 * diagnostics section holds one field row per capability the status lists. The constructor ties
 * refresh to the model and calls it once, so the page is filled before the first change arrives.
 */
#include "desktop/views/capabilities_tab.h"

#include <QFrame>

#include "desktop/core/cards.h"
#include "desktop/core/platform_words.h"
#include "desktop/model/app_model.h"
#include "desktop/views/components/advanced.h"
#include "desktop/views/components/capsule.h"
#include "desktop/views/components/card.h"
#include "desktop/views/components/colors.h"
#include "desktop/views/components/field_list.h"
#include "desktop/views/components/notes.h"
#include "desktop/views/components/role_row.h"
#include "desktop/views/components/text_label.h"
#include "desktop/views/components/typography.h"
#include "desktop/views/components/view_text.h"
#include "desktop/views/last_known.h"
#include "desktop/views/refresh_gate.h"

namespace vk {
namespace {

constexpr int kLabelWidth = 130;

// A hairline across the card, in the separator colour.
QWidget* divider() {
  // A one-pixel-high frame that stretches only sideways. With autoFillBackground on, its Window
  // colour is what shows as the line, and the followPalette callback takes that colour from
  // separatorColor of the surrounding palette.
  auto* line = new QFrame;
  line->setFrameShape(QFrame::NoFrame);
  line->setFixedHeight(1);
  line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  line->setAutoFillBackground(true);
  followPalette(line, [line](const QPalette& surrounding) {
    QPalette own = line->palette();
    own.setColor(QPalette::Window, separatorColor(surrounding));
    line->setPalette(own);
  });
  return line;
}

}  // namespace

// Joins the count and a fixed phrase: 3 gives "3 relay node(s) on the network · not served here".
// QString::number adds no digit grouping, so 1234567 stays as written.
QString capabilityLine(std::int64_t networkNodes) {
  return QString::number(networkNodes) +
         QStringLiteral(" relay node(s) on the network · not served here");
}

CapabilitiesTab::CapabilitiesTab(AppModel& model, QWidget* parent) : Page(parent), m_model(model) {
  m_contribution = new Card(QStringLiteral("Contribution"), Symbol::checkmarkSeal);
  m_roleRow = new RoleRow;
  m_contribution->addWidget(m_roleRow);
  // The braced phrases go through words(); the tab's test expects this one to read "This computer
  // verifies…" and no label anywhere to keep "Mac".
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
  // The section's own spacing between its rows.
  m_capabilities = new FieldList(kLabelWidth, 8);
  m_advanced->addWidget(m_capabilities);
  addWidget(m_advanced);

  shareLabelColumn();
  followModel(m_model, *this, [this] { refresh(); });
  refresh();
}

void CapabilitiesTab::refresh() {
  const auto& status = m_model.cardStatus();
  const CapabilityCard card = m_model.capabilityCard();
  // Only the contribution card is passed to showLastKnown; the serving card's text is the same
  // whatever the status.
  showLastKnown({m_contribution}, m_model.showsLastKnown());
  m_roleRow->setRole(qs(card.role), qs(card.state), card.tone);

  std::vector<FieldLine> lines;
  // With no status yet the list stays empty, so setLines clears every row. A later status fills
  // them in its own order, and the test shows rows reused by position and the surplus deleted.
  if (status) {
    for (const NodeStatus::Capability& capability : status->node.capabilities) {
      lines.push_back({capability.id, capabilityLine(capability.networkNodes).toStdString()});
    }
  }
  m_capabilities->setLines(lines);
}

std::vector<Field*> CapabilitiesTab::capabilityFields() const { return m_capabilities->fields(); }

}  // namespace vk
