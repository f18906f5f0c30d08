// What one read of the desktop's clipboard found: its plain text, nothing usable, or no
// answer from the program that holds it. A plain value, made on any thread.
#ifndef DESKTOP_PLATFORM_CLIPBOARD_TEXT_H_
#define DESKTOP_PLATFORM_CLIPBOARD_TEXT_H_

#include <string>

namespace vk {

struct ClipboardText {
  enum class Outcome {
    // `text` holds the clipboard's whole plain text (UTF-8).
    text,
    // No plain text there, or more of it than the reader takes.
    none,
    // The program that holds the clipboard did not hand its text over in time, or broke off
    // partway: whatever came is dropped.
    noAnswer,
  };
  Outcome outcome = Outcome::none;
  std::string text;

  friend bool operator==(const ClipboardText&, const ClipboardText&) = default;
};

}  // namespace vk

#endif  // DESKTOP_PLATFORM_CLIPBOARD_TEXT_H_
