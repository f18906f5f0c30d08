// UTF-8 decoding with Go's rules, shared by the text helpers and the JSON writer so that
// all of them treat broken input alike. Pure functions; any thread.
#ifndef NODE_BASE_UTF8_H_
#define NODE_BASE_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

inline constexpr char32_t kRuneError = 0xFFFD;

struct DecodedRune {
  char32_t rune;
  std::size_t size;  // bytes taken, 1 to 4; 1 for an invalid byte
};

// Decodes the code point that starts at s[pos] (pos < s.size()). A byte that does not start
// a valid, shortest, non-surrogate sequence of at most U+10FFFF (also a sequence cut short)
// yields {kRuneError, 1}: each bad byte counts as one U+FFFD, as in Go.
DecodedRune DecodeRune(std::string_view s, std::size_t pos);

// Appends the UTF-8 encoding of r (r must be a valid code point).
void AppendRune(std::string& out, char32_t r);

}  // namespace base

#endif  // NODE_BASE_UTF8_H_
