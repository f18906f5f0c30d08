// The app's text styles (body, callout, caption, caption 2, title 3) as fonts relative to the
// application font, so the whole window follows the desktop's font size, and the one
// monospaced face for identifiers. GUI thread only (reads the application font).
#ifndef DESKTOP_VIEWS_COMPONENTS_TYPOGRAPHY_H_
#define DESKTOP_VIEWS_COMPONENTS_TYPOGRAPHY_H_

#include <QFont>
#include <QStringList>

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

// The pixels that `points` of the design's scale take beside body text in `body`: the
// design's own count while the body text is at most the design's 13 pixels, and more in
// proportion as it grows beyond them, so columns and windows keep their room for the words.
int designPixels(double points, const QFont& body);
// A column of labels in `font` (the body font), `points` of the design wide: as
// designPixels makes it, and never narrower than the widest word of `labels`, so a label
// wraps between its words but never inside one.
int labelColumnWidth(double points, const QFont& font, const QStringList& labels);

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_TYPOGRAPHY_H_
