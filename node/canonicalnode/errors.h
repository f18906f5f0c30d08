// Error values of the node statements that callers compare by identity (with Is). Immutable
// constants; any thread.
#ifndef NODE_CANONICALNODE_ERRORS_H_
#define NODE_CANONICALNODE_ERRORS_H_

#include "node/base/error.h"

namespace canonicalnode {

// "canonicalnode: canonical value contains a forbidden character or is empty": a value broke
// a rule of the statement text builder.
extern const base::Error ErrNonCanonicalValue;

// "canonicalnode: unknown node": the binding registry knows no such node.
extern const base::Error ErrUnknownNode;

}  // namespace canonicalnode

#endif  // NODE_CANONICALNODE_ERRORS_H_
