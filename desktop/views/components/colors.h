// The app's colours: the tone scale (green, the secondary label colour, orange, red) with
// the pills' fills, the badge colours, and the neutral colours of panels and secondary
// text, each worked out from the widget's palette so dark desktop themes read as well as
// light ones. Pure functions of the palette; GUI thread.
#ifndef DESKTOP_VIEWS_COMPONENTS_COLORS_H_
#define DESKTOP_VIEWS_COMPONENTS_COLORS_H_

#include <QColor>
#include <QPalette>
#include <QString>

#include "desktop/core/tone.h"

class QWidget;

namespace vk {

enum class NamedColor { green, orange, red, purple, gray };

// The named colour in the variant for this palette's lightness.
QColor namedColor(NamedColor color, const QPalette& palette);
// Dimmed text: less prominent than the window text, still readable.
QColor secondaryLabelColor(const QPalette& palette);
// The panels' fill and the hairline around them.
QColor controlBackgroundColor(const QPalette& palette);
QColor separatorColor(const QPalette& palette);

// A tone's dot and pill text.
QColor toneColor(Tone tone, const QPalette& palette);
// A tone's pill fill (its colour, or gray for working, at opacity 0.16).
QColor toneFill(Tone tone, const QPalette& palette);
// The tone in words, for people who cannot see the colour.
QString toneWords(Tone tone);

bool isDark(const QPalette& palette);

// The contrast ratio of two opaque colours, as the web's accessibility guidelines measure it
// (1 for equal colours up to 21 for black on white).
double contrastRatio(const QColor& a, const QColor& b);
// The least contrast that small text keeps against its background.
inline constexpr double kTextContrast = 4.5;
// The colour of link-styled text (the Copy buttons): the palette's link colour, lightened on
// a dark background and darkened on a light one as far as it needs to read at kTextContrast
// against both the panels and the window it stands on; a theme that leaves Qt's dark blue
// on a dark window gets a lighter blue.
QColor linkColor(const QPalette& palette);

// Draws the widget's text (and a label's) in `color`.
void setForeground(QWidget* widget, const QColor& color);

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_COLORS_H_
