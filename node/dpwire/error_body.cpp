/*
 * Decodes a refusal body, returning the decoder's error unchanged on failure.
 */
#include "node/dpwire/error_body.h"

namespace dpwire {

base::Result<ErrorBody> ParseErrorBody(std::string_view body) {
  ErrorBody out;
  if (base::Error err = DecodeJSON(body, &out)) return err;
  return out;
}

}  // namespace dpwire
