#include "desktop/core/activity_text.h"

#include <array>
#include <utility>

#include "desktop/core/text_replace.h"

namespace vk {
namespace {

// Longer phrases come before the words they contain, so that each is reworded once: the
// plural phrase before "admitted", NOT_ADMITTED before ADMITTED.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kVocabulary = {{
    {"admitted node(s)", "network member(s)"},
    {"NOT_ADMITTED", "NOT_A_MEMBER"},
    {"ADMITTED", "MEMBER"},
    {"ADMISSION", "MEMBERSHIP"},
    {"Admitted", "Listed"},
    {"admitted", "listed"},
    {"Admission", "Membership"},
    {"admission", "joining"},
}};

}  // namespace

std::string scrub(std::string_view text) {
  std::string out(text);
  for (const auto& [find, by] : kVocabulary) out = replaceAll(out, find, by);
  return out;
}

}  // namespace vk
