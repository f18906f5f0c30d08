// The app's texts as Qt strings, cut where a person sees a character end (Qt's segmentation
// of user-perceived characters): UTF-8 in, a value from outside bounded to what a screen
// shows, an identifier shortened to its two ends. For the models and the views alike, so a
// model needs no widget header. QtCore only; any thread.
#ifndef DESKTOP_PLATFORM_DISPLAY_TEXT_H_
#define DESKTOP_PLATFORM_DISPLAY_TEXT_H_

#include <QString>
#include <string>
#include <string_view>

namespace vk {

inline QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline QString qs(const std::string& text) { return qs(std::string_view(text)); }
inline QString qs(const char* text) { return qs(std::string_view(text)); }

// How much of a value a label shows and names (UTF-16 units, a few KiB): more is not read
// on a screen, and laying out megabytes of text stalls the window for seconds.
inline constexpr qsizetype kDisplayBound = 4096;
// How much of a shortened value its tool tip shows.
inline constexpr qsizetype kToolTipBound = 4 * kDisplayBound;

// `text` when it has at most `bound` UTF-16 units; otherwise its beginning up to the last
// user-perceived character boundary within `bound`, and "…". Costs the bound, not the text.
QString boundedText(const QString& text, qsizetype bound = kDisplayBound);

// The text shown for `value`: the value itself below 15 user-perceived characters, else its
// first 6, "…" and its last 4.
QString shortID(const QString& value);

}  // namespace vk

#endif  // DESKTOP_PLATFORM_DISPLAY_TEXT_H_
