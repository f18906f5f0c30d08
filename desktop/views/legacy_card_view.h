// The card about an earlier install of the legacy network on this computer: what was found,
// the previous wallet record when one is known, that it proves no ownership, and a Dismiss
// button whose effect (remembering the dismissal) is the caller's. GUI thread only.
#ifndef DESKTOP_VIEWS_LEGACY_CARD_VIEW_H_
#define DESKTOP_VIEWS_LEGACY_CARD_VIEW_H_

#include <QString>
#include <functional>
#include <optional>

#include "desktop/views/components/card.h"

class QPushButton;

namespace vk {

class Field;
class FieldText;

class LegacyCardView : public Card {
  Q_OBJECT

 public:
  // `onDismiss` runs on a press of Dismiss; it may hide this card but must not delete it.
  explicit LegacyCardView(std::function<void()> onDismiss, QWidget* parent = nullptr);

  // The shortened owner address of the earlier install, or none (then its row is hidden).
  void setPreviousWallet(const std::optional<QString>& wallet);
  Field* walletRow() const { return m_walletRow; }
  QPushButton* dismissButton() const { return m_dismiss; }

 private:
  std::function<void()> m_onDismiss;
  Field* m_walletRow;
  FieldText* m_wallet;
  QPushButton* m_dismiss;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_LEGACY_CARD_VIEW_H_
