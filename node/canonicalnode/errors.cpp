/*
 * Defines the sentinel errors, so callers can compare results against these objects.
 */
#include "node/canonicalnode/errors.h"

namespace canonicalnode {

const base::Error ErrNonCanonicalValue = base::Error::Sentinel(
    "canonicalnode: canonical value contains a forbidden character or is empty");

const base::Error ErrUnknownNode = base::Error::Sentinel("canonicalnode: unknown node");

}  // namespace canonicalnode
