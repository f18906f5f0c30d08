/*
 * Starts each statement's canonical text with its kind-specific header and binds this family's
 * value and set-order errors to the relay builder.
 */
#include "node/canonicalnode/statement_text.h"

#include <utility>

#include "node/canonicalnode/errors.h"

namespace canonicalnode {
namespace {

// One error object, built once on first use.
const base::Error& errSetOrder() {
  static const base::Error err =
      base::Error::New("canonicalnode: set is not in canonical order (sorted, no duplicates)");
  return err;
}

}  // namespace

dpwire::canon newCanon(std::string_view kind) {
  std::string start;
  // Room for a typical statement, so adding lines seldom grows the buffer.
  start.reserve(512);
  start += "velmo-korvex node-";
  start += kind;
  start += "-v1\ndomain: velmo.korvex.node.v1/";
  start += kind;
  return dpwire::canon(std::move(start), &ErrNonCanonicalValue, &errSetOrder());
}

std::string digest(std::string_view bytes) { return dpwire::Digest(bytes); }

}  // namespace canonicalnode
