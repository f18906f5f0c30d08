#include "node/base/text.h"

#include <algorithm>
#include <cstdlib>

#include "node/base/utf8.h"

namespace base {

std::string sanitize(std::string_view text) {
  constexpr std::size_t kLimit = 199;
  std::string out;
  out.reserve(std::min(text.size(), kLimit + 4));
  for (std::size_t i = 0; i < text.size();) {
    const DecodedRune d = DecodeRune(text, i);
    i += d.size;
    if (d.rune < 0x20 || d.rune == 0x7F) continue;
    if (d.rune == kRuneError && d.size == 1) {
      AppendRune(out, kRuneError);
    } else {
      out.append(text.substr(i - d.size, d.size));
    }
    if (out.size() > kLimit) break;
  }
  return out;
}

std::string redactHome(std::string_view text) {
  const char* home = std::getenv("HOME");
  return redactHome(text, home == nullptr ? std::string_view() : std::string_view(home));
}

std::string redactHome(std::string_view text, std::string_view home) {
  if (home.size() <= 1) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0;;) {
    const std::size_t at = text.find(home, i);
    if (at == std::string_view::npos) {
      out.append(text.substr(i));
      return out;
    }
    out.append(text.substr(i, at - i));
    out += '~';
    i = at + home.size();
  }
}

std::string shortID(std::string_view id) {
  if (id.size() <= 13) return std::string(id);
  std::string out(id.substr(0, 6));
  out += "\u2026";
  out.append(id.substr(id.size() - 4));
  return out;
}

}  // namespace base
