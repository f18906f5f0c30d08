// The app's colours: the tone scale (green, the secondary label colour, orange, red) with
// the pills' fills and the status dots, the badges, the main buttons' fill, the links and the
// neutral colours of panels and secondary text. Each is worked out from the palette in use,
// keeping its hue but made light or dark enough to read on what it is drawn on, so every text
// keeps 4.5:1 and every dot 3:1 on light, dark and high-contrast themes alike; the widgets that
// use them take them up again at every change of palette (followPalette). GUI thread.
#ifndef DESKTOP_VIEWS_COMPONENTS_COLORS_H_
#define DESKTOP_VIEWS_COMPONENTS_COLORS_H_

#include <QColor>
#include <QPalette>
#include <QString>
#include <functional>
#include <initializer_list>

#include "desktop/core/tone.h"

class QWidget;

namespace vk {

enum class NamedColor { green, orange, red, purple, gray };

// The least contrast that text keeps against its background, and that a status dot or another
// graphic a person must make out keeps against its card.
inline constexpr double kTextContrast = 4.5;
inline constexpr double kGraphicContrast = 3.0;

// The contrast ratio of two opaque colours, as the web's accessibility guidelines measure it
// (1 for equal colours up to 21 for black on white).
double contrastRatio(const QColor& a, const QColor& b);
// `top` painted over the opaque `bottom`, as the screen shows it.
QColor composite(const QColor& top, const QColor& bottom);
// `color` made darker or lighter, towards whichever of black and white stands out more from
// the backgrounds, in small steps until it keeps `ratio` against all of them: as much of its
// hue as the contrast allows. `color` itself when it already does.
QColor readableColor(const QColor& color, std::initializer_list<QColor> backgrounds,
                     double ratio = kTextContrast);

// The named colour in the variant for this palette's lightness, as fills use it.
QColor namedColor(NamedColor color, const QPalette& palette);
// Dimmed text: less prominent than the window text, readable on the panels and the window.
QColor secondaryLabelColor(const QPalette& palette);
// The panels' fill and the hairline around them.
QColor controlBackgroundColor(const QPalette& palette);
QColor separatorColor(const QPalette& palette);

// A tone's pill text, also the text of its warning lines: readable on the tone's fill over the
// panels and the window, and on them bare.
QColor toneColor(Tone tone, const QPalette& palette);
// A tone's pill fill (its colour, or gray for working, at opacity 0.16).
QColor toneFill(Tone tone, const QPalette& palette);
// A tone's status dot: its colour as far as it stands out from the panels and the window.
QColor toneDotColor(Tone tone, const QPalette& palette);
// The orange of warning lines (Attention, the failed opens).
QColor attentionColor(const QPalette& palette);
// The red of a destructive button's label, readable on the button.
QColor destructiveTextColor(const QPalette& palette);

// A capsule's text and translucent fill.
struct CapsuleColors {
  QColor text;
  QColor fill;
};
// A header badge: the colour at opacity 0.18, its text in that colour made readable on the
// fill over the window.
CapsuleColors badgeColors(NamedColor color, const QPalette& palette);

// A main action's filled button: the palette's highlight, darkened (or lightened) as far as
// its highlighted text needs to read on it in every state.
struct ButtonColors {
  QColor fill;
  QColor hover;
  QColor pressed;
  QColor text;
  QColor focus;
  QColor disabledFill;
  QColor disabledText;
};
ButtonColors prominentColors(const QPalette& palette);

// The colour of link-styled text (the Copy buttons): the palette's link colour, lightened on
// a dark background and darkened on a light one as far as it needs to read at kTextContrast
// against both the panels and the window it stands on; a theme that leaves Qt's dark blue
// on a dark window gets a lighter blue.
QColor linkColor(const QPalette& palette);

bool isDark(const QPalette& palette);

// Draws the widget's text (and a label's) in `color`.
void setForeground(QWidget* widget, const QColor& color);

// The palette `widget` stands on: its parent's, or the application's for a window. Its own may
// carry colours worked out from that one.
QPalette surroundingPalette(const QWidget* widget);
// Runs `apply` with the palette `widget` stands on now, when the widget moves to another parent
// and after every change of that palette (a parent's, or the application's theme), so colours
// worked out from it follow the desktop. The widget owns what keeps this up.
void followPalette(QWidget* widget, std::function<void(const QPalette&)> apply);
// Draws the widget's text in `color` of the palette it stands on, again at every change.
void followForeground(QWidget* widget, QColor (*color)(const QPalette&));

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_COLORS_H_
