/*
 * Builds a card saying that legacy data was found on this machine, that this proves no ownership
 * of the node, and offering Dismiss. The previous wallet row stays hidden until setPreviousWallet
 * gives a value. Pressing Dismiss calls the callback passed in at construction.
 */
#include "desktop/views/legacy_card_view.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "desktop/core/platform_words.h"
#include "desktop/views/components/colors.h"
#include "desktop/views/components/field.h"
#include "desktop/views/components/text_label.h"
#include "desktop/views/components/typography.h"
#include "desktop/views/components/view_text.h"

namespace vk {
LegacyCardView::LegacyCardView(std::function<void()> onDismiss, QWidget* parent)
    : Card(QStringLiteral("Legacy Velmo Korvex data detected"), Symbol::clockArrowCirclepath,
           parent),
      m_onDismiss(std::move(onDismiss)),
      m_wallet(new FieldText(QString(), true)) {
  auto* found =
      new TextLabel(words("{This Mac} previously participated in the legacy Velmo Korvex network."),
                    TextLabel::Layout::wrap, this);
  found->setFont(textFont(TextStyle::body));
  addWidget(found);

  // The row's label column is 170 wide, and the row starts hidden because no wallet is known yet.
  m_walletRow = new Field(QStringLiteral("Previous wallet record"), 170, m_wallet, this);
  m_walletRow->setVisible(false);
  addWidget(m_walletRow);

  auto* noOwnership =
      new TextLabel(QStringLiteral("This does not establish ownership of this V2 node."),
                    TextLabel::Layout::wrap, this);
  noOwnership->setFont(textFont(TextStyle::body, QFont::Medium));
  addWidget(noOwnership);

  auto* row = new QWidget(this);
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  auto* bind = new TextLabel(words("Bind {this Mac} to your Velmo ID to manage it."),
                             TextLabel::Layout::wrap, row);
  bind->setFont(textFont(TextStyle::body));
  followForeground(bind, secondaryLabelColor);
  m_dismiss = new QPushButton(QStringLiteral("Dismiss"), row);
  m_dismiss->setAccessibleName(QStringLiteral("Dismiss"));
  // The text takes the spare width and wraps, while the button keeps its own size and stays
  // centred.
  rowLayout->addWidget(bind, 1);
  rowLayout->addWidget(m_dismiss, 0, Qt::AlignVCenter);
  addWidget(row);

  connect(m_dismiss, &QPushButton::clicked, this, [this] {
    // An empty callback makes the press do nothing.
    if (m_onDismiss) m_onDismiss();
  });
}

void LegacyCardView::setPreviousWallet(const std::optional<QString>& wallet) {
  // An empty optional clears the shown text and hides the row.
  m_wallet->setValue(wallet.value_or(QString()));
  m_walletRow->setVisible(wallet.has_value());
}

}  // namespace vk
