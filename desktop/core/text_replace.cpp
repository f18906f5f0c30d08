/*
 * Copies the text into a new string with each match's replacement spliced in; the search resumes
 * after the match, so replaceAll("aaa", "aa", "b") gives "ba". An empty find returns the text
 * unchanged.
 */
#include "desktop/core/text_replace.h"

namespace vk {

std::string replaceAll(std::string_view text, std::string_view find, std::string_view by) {
  if (find.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at = text.find(find); at != std::string_view::npos; at = text.find(find, from)) {
    out.append(text.substr(from, at - from));
    out.append(by);
    from = at + find.size();
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace vk
