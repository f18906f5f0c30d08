// Plain text substitution for the app's wording filters: exact, case-sensitive, left to
// right, never rescanning what was put in. Pure, any thread.
#ifndef DESKTOP_CORE_TEXT_REPLACE_H_
#define DESKTOP_CORE_TEXT_REPLACE_H_

#include <string>
#include <string_view>

namespace vk {

// `text` with every occurrence of `find` (not empty) replaced by `by`.
std::string replaceAll(std::string_view text, std::string_view find, std::string_view by);

}  // namespace vk

#endif  // DESKTOP_CORE_TEXT_REPLACE_H_
