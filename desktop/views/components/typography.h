// The app's text styles (body, callout, caption, caption 2, title 3) as fonts relative to the
// application font, so the whole window follows the desktop's font size, and the one
// monospaced face for identifiers. GUI thread only (reads the application font).
#ifndef DESKTOP_VIEWS_COMPONENTS_TYPOGRAPHY_H_
#define DESKTOP_VIEWS_COMPONENTS_TYPOGRAPHY_H_

#include <QFont>

namespace vk {

enum class TextStyle { body, callout, caption, caption2, title3 };

// The style's font: the application font scaled to the style's size.
QFont textFont(TextStyle style);
// The same with a weight.
QFont textFont(TextStyle style, QFont::Weight weight);
// The style's size in the desktop's fixed-pitch face.
QFont monoFont(TextStyle style);
// The style's font for numbers that stand in a column (times, step numbers): it as it is where
// its ten digits are one width, as most desktop faces draw them; else the fixed-pitch face at
// its size and weight, as Qt 6.4 cannot ask a face for its tabular figures.
QFont digitsFont(TextStyle style, QFont::Weight weight = QFont::Normal);
// Whether `font` draws the ten digits at one width.
bool hasEvenDigits(const QFont& font);
// The application font at `points` of the design's scale (whose body text is 13), for the
// few texts given a size of their own (the window's title).
QFont scaledFont(double points, QFont::Weight weight);

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_TYPOGRAPHY_H_
