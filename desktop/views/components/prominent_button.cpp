/*
 * pushButtonHeight takes the application style's height for a one-line push button.
 * ProminentButton fixes itself to that height and rebuilds its style sheet from the palette's
 * prominent colours on each palette change. A font change refits only the height, so the button
 * stays as tall as a standard button in its current font.
 */
#include "desktop/views/components/prominent_button.h"

#include <QApplication>
#include <QEvent>
#include <QStyle>
#include <QStyleOptionButton>

#include "desktop/views/components/colors.h"

namespace vk {

// The style is asked for a push button around one line of "X", so the height comes from the
// style's padding and the font's line height, not from any button's actual label.
int pushButtonHeight(const QFont& font) {
  QStyleOptionButton option;
  option.fontMetrics = QFontMetrics(font);
  option.text = QStringLiteral("X");
  const QSize text = option.fontMetrics.size(Qt::TextShowMnemonic, option.text);
  option.rect = QRect(QPoint(), text);
  return QApplication::style()
      ->sizeFromContents(QStyle::CT_PushButton, &option, text, nullptr)
      .height();
}

ProminentButton::ProminentButton(const QString& text, Size size, QWidget* parent)
    : QPushButton(text, parent), m_size(size) {
  setAccessibleName(text);
  // A main action is pressed on purpose, never by a Return meant for something else.
  setAutoDefault(false);
  setDefault(false);
  setCursor(Qt::PointingHandCursor);
  followPalette(this, [this](const QPalette& palette) { restyle(palette); });
}

void ProminentButton::changeEvent(QEvent* event) {
  QPushButton::changeEvent(event);
  if (event->type() == QEvent::FontChange) fitHeight();
}

void ProminentButton::fitHeight() {
  const int height = pushButtonHeight(font());
  // The height is set only when either bound differs, so repeated palette or font events change
  // nothing.
  if (minimumHeight() != height || maximumHeight() != height) setFixedHeight(height);
}

void ProminentButton::restyle(const QPalette& palette) {
  const ButtonColors colors = prominentColors(palette);
  // A large button gets a 7 px corner radius and 18 px side padding; a regular one gets 6 and 12.
  const bool large = m_size == Size::large;
  // No padding above and below: the height is every push button's, the label centred in it.
  const QString sheet =
      QStringLiteral(
          "QPushButton { background-color: %1; color: %2; border: 2px solid transparent;"
          " border-radius: %3px; padding: 0px %4px; font-weight: 600; }"
          "QPushButton:hover { background-color: %5; }"
          "QPushButton:pressed { background-color: %6; }"
          "QPushButton:focus { border-color: %7; }"
          "QPushButton:disabled { background-color: %8; color: %9; }")
          .arg(colors.fill.name(QColor::HexArgb), colors.text.name(QColor::HexArgb))
          .arg(large ? 7 : 6)
          .arg(large ? 18 : 12)
          .arg(colors.hover.name(QColor::HexArgb), colors.pressed.name(QColor::HexArgb),
               colors.focus.name(QColor::HexArgb), colors.disabledFill.name(QColor::HexArgb),
               colors.disabledText.name(QColor::HexArgb));
  // Only a changed sheet is set, so a palette event that leaves the colours as they were does not
  // restyle the button.
  if (styleSheet() != sheet) setStyleSheet(sheet);
  fitHeight();
}

}  // namespace vk
