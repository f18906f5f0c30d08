#include "desktop/core/utf8.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vk {
namespace {

// The code point that starts at `*at`, which then moves past it; none when the bytes there
// are no well-formed sequence.
std::optional<std::uint32_t> nextCodePoint(std::string_view text, std::size_t* at) {
  const auto lead = static_cast<unsigned char>(text[*at]);
  if (lead < 0x80) {
    ++*at;
    return lead;
  }
  // The sequence's length, the lead byte's payload and the least code point that needs
  // this many bytes (anything below it is an overlong form).
  struct Form {
    std::size_t length;
    std::uint32_t point;
    std::uint32_t least;
  };
  Form form{};
  if ((lead & 0xe0) == 0xc0) {
    form = {2, lead & 0x1fu, 0x80};
  } else if ((lead & 0xf0) == 0xe0) {
    form = {3, lead & 0x0fu, 0x800};
  } else if ((lead & 0xf8) == 0xf0) {
    form = {4, lead & 0x07u, 0x10000};
  } else {
    return std::nullopt;
  }
  if (text.size() - *at < form.length) return std::nullopt;
  std::uint32_t point = form.point;
  for (std::size_t k = 1; k < form.length; ++k) {
    const auto next = static_cast<unsigned char>(text[*at + k]);
    if ((next & 0xc0) != 0x80) return std::nullopt;
    point = (point << 6) | (next & 0x3f);
  }
  if (point < form.least || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) {
    return std::nullopt;
  }
  *at += form.length;
  return point;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (!nextCodePoint(text, &at)) return false;
  }
  return true;
}

bool isPrintableUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::optional<std::uint32_t> point = nextCodePoint(text, &at);
    if (!point || *point < 0x20 || (*point >= 0x7f && *point <= 0x9f)) return false;
  }
  return true;
}

}  // namespace vk
