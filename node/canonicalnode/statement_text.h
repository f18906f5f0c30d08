// The text form of the node's own statements towards the binding registry: the one byte form
// that is signed, with its own header, domain and set rule (a set must arrive sorted; it is
// never sorted here). Pure functions; a canon builder belongs to one thread.
#ifndef NODE_CANONICALNODE_STATEMENT_TEXT_H_
#define NODE_CANONICALNODE_STATEMENT_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "node/base/error.h"

namespace canonicalnode {

// Builds one statement: "velmo-korvex node-<kind>-v1\ndomain: velmo.korvex.node.v1/<kind>",
// then one line per call in the statement's field order, no line feed at the end. The first
// rule a value breaks is kept and later calls append nothing.
class canon {
 public:
  // kind is the statement's own constant, not outside input.
  explicit canon(std::string_view kind);

  // A non-empty text of bytes 0x20 to 0x7E, else ErrNonCanonicalValue.
  canon& line(std::string_view key, std::string_view value);
  // 0 to 2^53-1 in decimal, else ErrNonCanonicalValue.
  canon& num(std::string_view key, std::int64_t number);
  // "-" for an empty list. Otherwise every element must be non-empty, not "-" and free of ","
  // and " " (else ErrNonCanonicalValue), and the list must already be in strictly ascending
  // byte order (else "canonicalnode: set is not in canonical order (sorted, no duplicates)").
  canon& set(std::string_view key, const std::vector<std::string>& texts);

  // The finished text, or the first error met (the partial text is never handed out).
  base::Result<std::string> bytes() const;

 private:
  std::string b_;
  base::Error err_;
};

// "0x" and the 64 lowercase hex digits of SHA-256 of the bytes.
std::string digest(std::string_view bytes);

}  // namespace canonicalnode

#endif  // NODE_CANONICALNODE_STATEMENT_TEXT_H_
