// The text form of the node's own statements towards the binding registry: the one byte form
// that is signed, with its own header, domain and set rule (a set must arrive sorted; it is
// never sorted here). Pure functions; a builder belongs to one thread.
#ifndef NODE_CANONICALNODE_STATEMENT_TEXT_H_
#define NODE_CANONICALNODE_STATEMENT_TEXT_H_

#include <string>
#include <string_view>

#include "node/dpwire/canon.h"

namespace canonicalnode {

// Starts one statement: "velmo-korvex node-<kind>-v1\ndomain: velmo.korvex.node.v1/<kind>",
// then one line per call in the statement's field order, no line feed at the end. The lines
// keep the relay text's rules, but a value that breaks one gives ErrNonCanonicalValue, and a
// set that is not strictly ascending gives "canonicalnode: set is not in canonical order
// (sorted, no duplicates)". kind is the statement's own constant, not outside input.
dpwire::canon newCanon(std::string_view kind);

// "0x" and the 64 lowercase hex digits of SHA-256 of the bytes.
std::string digest(std::string_view bytes);

}  // namespace canonicalnode

#endif  // NODE_CANONICALNODE_STATEMENT_TEXT_H_
