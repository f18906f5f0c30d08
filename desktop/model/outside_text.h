// Text that a file or a child process hands the app, as the app reads it: invalid UTF-8
// repaired (each bad byte as U+FFFD), as every outside text of the app is, and white space
// trimmed from both ends. Pure, any thread.
#ifndef DESKTOP_MODEL_OUTSIDE_TEXT_H_
#define DESKTOP_MODEL_OUTSIDE_TEXT_H_

#include <string>
#include <string_view>

namespace vk {

std::string trimmedOutsideText(std::string_view bytes);

}  // namespace vk

#endif  // DESKTOP_MODEL_OUTSIDE_TEXT_H_
