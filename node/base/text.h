// Text helpers for what the daemon shows: cleaning of activity messages and error texts,
// the home folder shown as "~", and short identifiers. Pure functions; any thread.
#ifndef NODE_BASE_TEXT_H_
#define NODE_BASE_TEXT_H_

#include <string>
#include <string_view>

namespace base {

// Copies text code point by code point, writing each invalid byte as U+FFFD, dropping the
// characters U+0000 to U+001F and U+007F, and stopping as soon as more than 199 bytes were
// written (so at most 203 bytes, never ending inside a character).
std::string sanitize(std::string_view text);

// text with every occurrence of the user's home folder ($HOME) replaced by "~"; unchanged
// when HOME is unset or at most one character long.
std::string redactHome(std::string_view text);
// The same with the home folder given.
std::string redactHome(std::string_view text, std::string_view home);

// An identifier longer than 13 bytes as its first 6 bytes, "…" and its last 4 bytes
// ("0x1234…cdef" for a NodeID); a shorter one unchanged.
std::string shortID(std::string_view id);

}  // namespace base

#endif  // NODE_BASE_TEXT_H_
