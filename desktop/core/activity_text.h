// The app's wording of what the node reports in its activity list. For now the vocabulary
// filter that every message the app does not reword passes through (and that error texts
// share). Pure, any thread.
#ifndef DESKTOP_CORE_ACTIVITY_TEXT_H_
#define DESKTOP_CORE_ACTIVITY_TEXT_H_

#include <string>
#include <string_view>

namespace vk {

// `text` with the node's admission vocabulary turned into the app's membership words
// ("admitted node(s)" → "network member(s)", "NOT_ADMITTED" → "NOT_A_MEMBER", …); the rest
// is left exactly as it is.
std::string scrub(std::string_view text);

}  // namespace vk

#endif  // DESKTOP_CORE_ACTIVITY_TEXT_H_
