/*
 * Builds the Overview tab once: the legacy notice above a two-by-two grid of cards for the node,
 * the Velmo ID, the network and the contribution. The constructor creates every value widget in
 * its initializer list, places them in Fields inside the cards, then gives the grid equal columns.
 * refresh() rereads the model's legacy card, overview, Node ID, network card and contribution
 * card, and rewrites texts and visibility in place. It is tied to model changes and also run once
 * at the end of construction, so the cards are filled at once.
 */
#include "desktop/views/overview_tab.h"

#include <QGridLayout>
#include <QVBoxLayout>

#include "desktop/core/cards.h"
#include "desktop/model/app_model.h"
#include "desktop/views/components/card.h"
#include "desktop/views/components/copyable_id.h"
#include "desktop/views/components/field.h"
#include "desktop/views/components/status_line.h"
#include "desktop/views/components/view_text.h"
#include "desktop/views/last_known.h"
#include "desktop/views/legacy_card_view.h"
#include "desktop/views/refresh_gate.h"
#include "desktop/views/velmo_id_section.h"

namespace vk {
namespace {

// Label width of every Field on this tab, narrower than the Node tab's 130.
constexpr int kLabelWidth = 110;

}  // namespace

// The dismiss lambda reaches the model only when the card's button is clicked, by which time
// m_model is set.
OverviewTab::OverviewTab(AppModel& model, Pasteboard& pasteboard, QWidget* parent)
    : Page(parent),
      m_model(model),
      m_legacy(new LegacyCardView([this] { m_model.dismissLegacyCard(); })),
      m_nodeCard(new Card(QStringLiteral("Node"), Symbol::desktopComputer)),
      m_velmoCard(new Card(QStringLiteral("Velmo ID"), Symbol::personBadgeCheckmark)),
      m_networkCard(new Card(QStringLiteral("Network"), Symbol::network)),
      m_contributionCard(new Card(QStringLiteral("Contribution"), Symbol::checkmarkSeal)),
      m_nodeLine(new StatusLine),
      m_nodeID(new CopyableID(pasteboard, kGenerating)),
      m_velmoID(new VelmoIDSection(model, pasteboard, VelmoIDSection::Form::compact)),
      m_networkLine(new StatusLine),
      m_membership(new FieldText(QString(), false)),
      m_manualApproval(new FieldText(QString(), false)),
      m_contributionLine(new StatusLine),
      m_role(new FieldText(QString(), true)),
      m_verifiedWork(new FieldText(QString(), false)),
      m_payout(new FieldText(QString(), false)) {
  addWidget(m_legacy);

  m_nodeCard->addWidget(m_nodeLine);
  m_nodeCard->addWidget(new Field(QStringLiteral("Node ID"), kLabelWidth, m_nodeID));
  m_velmoCard->addWidget(m_velmoID);
  m_networkCard->addWidget(m_networkLine);
  m_networkCard->addWidget(new Field(QStringLiteral("Membership"), kLabelWidth, m_membership));
  m_networkCard->addWidget(
      new Field(QStringLiteral("Manual approval"), kLabelWidth, m_manualApproval));
  m_contributionCard->addWidget(m_contributionLine);
  m_contributionCard->addWidget(new Field(QStringLiteral("Role"), kLabelWidth, m_role));
  m_contributionCard->addWidget(
      new Field(QStringLiteral("Verified work"), kLabelWidth, m_verifiedWork));
  m_contributionCard->addWidget(new Field(QStringLiteral("Payout"), kLabelWidth, m_payout));

  auto* grid = new QWidget;
  auto* layout = new QGridLayout(grid);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setHorizontalSpacing(14);
  layout->setVerticalSpacing(14);
  // Rows and columns of the grid; the node and Velmo ID cards form the top row.
  Card* const cards[2][2] = {{m_nodeCard, m_velmoCard}, {m_networkCard, m_contributionCard}};
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 2; ++col) {
      Card* card = cards[row][col];
      // A card of a row shorter than its neighbour keeps its content at the top.
      card->contentLayout()->addStretch(1);
      layout->addWidget(card, row, col);
    }
  }
  // Both columns share the width equally, however wide the window grows.
  layout->setColumnStretch(0, 1);
  layout->setColumnStretch(1, 1);
  addWidget(grid);

  followModel(m_model, *this, [this] { refresh(); });
  refresh();
}

void OverviewTab::refresh() {
  const auto legacy = m_model.legacyCard();
  // Hidden whenever the model offers no legacy card, which is also the case once it has been
  // dismissed.
  m_legacy->setVisible(legacy.has_value());
  if (legacy) {
    // With no previous wallet, passing nullopt hides the wallet row.
    m_legacy->setPreviousWallet(legacy->previousWallet ? std::optional(qs(*legacy->previousWallet))
                                                       : std::nullopt);
  }

  const Overview overview = m_model.overview();
  m_nodeLine->setStatus(qs(overview.nodeHeadline()), overview.nodeTone, qs(overview.nodeDetail));
  const auto nodeID = m_model.nodeID();
  // A node that cannot start generates nothing.
  m_nodeID->setPlaceholder(m_model.fatal() ? kDash : kGenerating);
  m_nodeID->setValue(nodeID ? std::optional(qs(*nodeID)) : std::nullopt);

  // Applies the model's last-known flag to three of the four cards; the node card is left out.
  showLastKnown({m_velmoCard, m_networkCard, m_contributionCard}, m_model.showsLastKnown());
  const NetworkCard network = m_model.networkCard();
  // Only a headline and a tone here; unlike the node line, no detail is passed.
  m_networkLine->setStatus(qs(overview.networkLine), overview.networkTone);
  m_membership->setValue(qs(network.thisNode));
  m_manualApproval->setValue(qs(network.manualApproval));

  const ContributionCard contribution = m_model.contributionCard();
  m_contributionLine->setStatus(qs(contribution.state), contribution.tone);
  m_role->setValue(qs(contribution.role));
  m_verifiedWork->setValue(qs(contribution.verifiedWork));
  m_payout->setValue(qs(contribution.payout));
}

}  // namespace vk
