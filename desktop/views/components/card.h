// The titled panel every screen is built from: an optional header row (symbol and upper-case
// title), then its content one under the other, on a rounded control-coloured panel with a
// hairline border, as wide as its place. GUI thread only.
#ifndef DESKTOP_VIEWS_COMPONENTS_CARD_H_
#define DESKTOP_VIEWS_COMPONENTS_CARD_H_

#include <QFrame>
#include <QString>
#include <optional>

#include "desktop/views/components/symbols.h"

class QLabel;
class QVBoxLayout;

namespace vk {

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

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVBoxLayout* m_layout;
  QLabel* m_title = nullptr;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_CARD_H_
