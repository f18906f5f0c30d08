#include "desktop/views/components/prominent_button.h"

#include <QApplication>
#include <QEvent>

#include "desktop/views/components/colors.h"

namespace vk {

ProminentButton::ProminentButton(const QString& text, Size size, QWidget* parent)
    : QPushButton(text, parent), m_size(size) {
  setAccessibleName(text);
  // A main action is pressed on purpose, never by a Return meant for something else.
  setAutoDefault(false);
  setDefault(false);
  setCursor(Qt::PointingHandCursor);
  restyle();
}

void ProminentButton::changeEvent(QEvent* event) {
  QPushButton::changeEvent(event);
  // The button's own palette is the sheet's doing; only its surroundings' matter.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::ApplicationPaletteChange) {
    restyle();
  }
}

void ProminentButton::restyle() {
  if (m_restyling) return;
  m_restyling = true;
  const QPalette p = parentWidget() ? parentWidget()->palette() : QApplication::palette();
  const QColor accent = p.color(QPalette::Active, QPalette::Highlight);
  const QColor text = p.color(QPalette::Active, QPalette::HighlightedText);
  QColor disabled = secondaryLabelColor(p);
  disabled.setAlphaF(0.22f);
  const QColor disabledText = secondaryLabelColor(p);
  const bool large = m_size == Size::large;
  const QString sheet =
      QStringLiteral(
          "QPushButton { background-color: %1; color: %2; border: 2px solid transparent;"
          " border-radius: %3px; padding: %4px %5px; font-weight: 600; }"
          "QPushButton:hover { background-color: %6; }"
          "QPushButton:pressed { background-color: %7; }"
          "QPushButton:focus { border-color: %8; }"
          "QPushButton:disabled { background-color: %9; color: %10; }")
          .arg(accent.name(QColor::HexArgb), text.name(QColor::HexArgb))
          .arg(large ? 7 : 6)
          .arg(large ? 6 : 3)
          .arg(large ? 18 : 12)
          .arg(accent.lighter(110).name(QColor::HexArgb), accent.darker(115).name(QColor::HexArgb),
               accent.darker(150).name(QColor::HexArgb), disabled.name(QColor::HexArgb),
               disabledText.name(QColor::HexArgb));
  if (styleSheet() != sheet) setStyleSheet(sheet);
  m_restyling = false;
}

}  // namespace vk
