/*
 * Text helpers on the UTF-8 decoder: sanitize copies code point by code point, redactHome searches
 * and replaces left to right, shortID cuts by bytes, and TrimSpace peels one white-space character
 * at a time from each end.
 */
#include "node/base/text.h"

#include <algorithm>
#include <cstdlib>

#include "node/base/utf8.h"

namespace base {
namespace {

bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The white space beyond ASCII, UTF-8 encoded.
constexpr std::string_view kWideSpaces[] = {
    "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81",
    "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86",
    "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8",
    "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80"};

// Removes one white-space character from the front of s (s not empty); false when s does not
// start with one.
bool trimOneFront(std::string_view& s) {
  // ASCII goes first as a single byte; otherwise the first matching table entry is removed.
  if (isAsciiSpace(s.front())) {
    s.remove_prefix(1);
    return true;
  }
  for (std::string_view w : kWideSpaces) {
    if (s.starts_with(w)) {
      s.remove_prefix(w.size());
      return true;
    }
  }
  return false;
}

// The same at the back.
bool trimOneBack(std::string_view& s) {
  if (isAsciiSpace(s.back())) {
    s.remove_suffix(1);
    return true;
  }
  for (std::string_view w : kWideSpaces) {
    if (s.ends_with(w)) {
      s.remove_suffix(w.size());
      return true;
    }
  }
  return false;
}

}  // namespace

std::string sanitize(std::string_view text) {
  constexpr std::size_t kLimit = 199;
  std::string out;
  // That is 199 bytes plus one last character of up to 4 bytes.
  out.reserve(std::min(text.size(), kLimit + 4));
  for (std::size_t i = 0; i < text.size();) {
    const DecodedRune d = DecodeRune(text, i);
    i += d.size;
    if (d.rune < 0x20 || d.rune == 0x7F) continue;
    // A real U+FFFD in the input decodes with size 3 and is copied as it is.
    if (d.rune == kRuneError && d.size == 1) {
      AppendRune(out, kRuneError);
    } else {
      out.append(text.substr(i - d.size, d.size));
    }
    // The check comes after appending, so 198 bytes then a 3-byte character gives 201 and stops
    // with that character whole.
    if (out.size() > kLimit) break;
  }
  return out;
}

std::string redactHome(std::string_view text) {
  const char* home = std::getenv("HOME");
  return redactHome(text, home == nullptr ? std::string_view() : std::string_view(home));
}

std::string redactHome(std::string_view text, std::string_view home) {
  // A home of "/" would turn every slash into "~".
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
  // 6 bytes, the 3-byte ellipsis and 4 bytes make 13.
  if (id.size() <= 13) return std::string(id);
  std::string out(id.substr(0, 6));
  out += "\u2026";
  out.append(id.substr(id.size() - 4));
  return out;
}

std::string_view TrimSpace(std::string_view text) {
  // front() and back() need a non-empty view; a cut sequence at an end matches nothing and ends
  // the loop.
  while (!text.empty() && trimOneFront(text)) {
  }
  while (!text.empty() && trimOneBack(text)) {
  }
  return text;
}

}  // namespace base
