// The titled panel every screen is built from: an optional header row (symbol, upper-case
// title and, when set, a short note in a capsule at its end), then its content one under the
// other, on a rounded control-coloured panel with a hairline border, as wide as its place.
// GUI thread only.
#ifndef DESKTOP_VIEWS_COMPONENTS_CARD_H_
#define DESKTOP_VIEWS_COMPONENTS_CARD_H_

#include <QFrame>
#include <QString>
#include <optional>

#include "desktop/core/tone.h"
#include "desktop/views/components/symbols.h"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace vk {

class Pill;

class Card : public QFrame {
  Q_OBJECT

 public:
  // Without a title there is no header row (a symbol alone is not shown).
  explicit Card(std::optional<QString> title, std::optional<Symbol> symbol = std::nullopt,
                QWidget* parent = nullptr);

  // The content, one under the other, 10 apart.
  void addWidget(QWidget* widget);
  QVBoxLayout* contentLayout() const { return m_layout; }
  // The header's title label, or null without a title.
  QLabel* titleLabel() const { return m_title; }
  // A few words on the whole card at the header's end, also its accessible description;
  // empty hides them. A card without a title has no header to show them in.
  void setNote(const QString& text, Tone tone);
  // The note's capsule, once one was shown.
  Pill* note() const { return m_note; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVBoxLayout* m_layout;
  QLabel* m_title = nullptr;
  QHBoxLayout* m_header = nullptr;
  Pill* m_note = nullptr;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_CARD_H_
