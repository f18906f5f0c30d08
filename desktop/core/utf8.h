// Checks on text that comes from outside the app before it goes where only well-formed
// UTF-8 may: a command line to the daemon, a desktop entry. Pure, any thread.
#ifndef DESKTOP_CORE_UTF8_H_
#define DESKTOP_CORE_UTF8_H_

#include <string_view>

namespace vk {

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool isValidUtf8(std::string_view text);
// Whether `text` is well-formed UTF-8 without C0, DEL or C1 control characters.
bool isPrintableUtf8(std::string_view text);

}  // namespace vk

#endif  // DESKTOP_CORE_UTF8_H_
