/*
 * Quotes text for error messages, cutting it at kMaxQuotedBytes bytes.
 */
#include "node/canonicalnode/quote_bounded.h"

#include "node/base/quote.h"

namespace canonicalnode {

std::string quoteBounded(std::string_view text) {
  if (text.size() <= kMaxQuotedBytes) return base::Quote(text);
  std::string quoted = base::Quote(text.substr(0, kMaxQuotedBytes));
  // Inserted before the last byte, which is the closing quote.
  quoted.insert(quoted.size() - 1, "…");
  return quoted;
}

}  // namespace canonicalnode
