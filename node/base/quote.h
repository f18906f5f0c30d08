// Go's %q for texts (strconv.Quote): a double-quoted, backslash-escaped form that is safe in
// a log line whatever the input holds. Pure function; any thread.
#ifndef NODE_BASE_QUOTE_H_
#define NODE_BASE_QUOTE_H_

#include <string>
#include <string_view>

namespace base {

// Printable characters are kept as they are; " and \ get a backslash; \a \b \f \n \r \t \v
// their short escapes; other ASCII controls and each invalid UTF-8 byte \xNN; other
// non-printable characters \uNNNN or \UNNNNNNNN. Non-printable outside ASCII means the C1
// controls, the non-ASCII spaces, the format characters, line and paragraph separators,
// private use and non-characters; unassigned code points elsewhere are kept.
std::string Quote(std::string_view text);

// Go's unicode.IsPrint for the classes named above: false for the listed ones.
bool IsPrintRune(char32_t r);

}  // namespace base

#endif  // NODE_BASE_QUOTE_H_
