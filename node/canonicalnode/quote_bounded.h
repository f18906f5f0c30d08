// The %q form of a value that came from outside, bounded so an error text never carries an
// unbounded input. Pure function; any thread.
#ifndef NODE_CANONICALNODE_QUOTE_BOUNDED_H_
#define NODE_CANONICALNODE_QUOTE_BOUNDED_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace canonicalnode {

// Longer than any valid value of the node statements (an audience is at most 200 bytes), so
// only junk is ever cut.
inline constexpr std::size_t kMaxQuotedBytes = 256;

// base::Quote of text; a text longer than kMaxQuotedBytes is quoted from its first
// kMaxQuotedBytes bytes with "…" before the closing quote.
std::string quoteBounded(std::string_view text);

}  // namespace canonicalnode

#endif  // NODE_CANONICALNODE_QUOTE_BOUNDED_H_
