// Text helpers: cleaning of activity messages and error texts for what the daemon shows,
// the home folder shown as "~", short identifiers, and Go's white-space trim for what users
// paste into settings. Pure functions; any thread.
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

// Go's strings.TrimSpace: text without the white space at either end, which is ASCII
// \t \n \v \f \r and blank, and the UTF-8 encoded U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F and U+3000 (so a value pasted with a no-break space around
// it reads like one with blanks). Nothing inside text is changed.
std::string_view TrimSpace(std::string_view text);

}  // namespace base

#endif  // NODE_BASE_TEXT_H_
