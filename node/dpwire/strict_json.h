// Strict decoding of answers whose content is verified and stored: on top of the lenient
// rules of json_fields.h it refuses keys outside the record, duplicate keys, keys that are not
// lowercase and anything after the value. Pure functions; any thread.
#ifndef NODE_DPWIRE_STRICT_JSON_H_
#define NODE_DPWIRE_STRICT_JSON_H_

#include <string_view>

#include "node/base/error.h"
#include "node/dpwire/json_fields.h"

namespace dpwire {

// Sentinels: "JSON object key is not lowercase [a-z0-9_.-]" and "duplicate JSON object key".
const base::Error& ErrJSONKeyNotLowercase();
const base::Error& ErrDuplicateJSONKey();

// The key check alone, over every JSON value in data (not only the first): each object key,
// escapes resolved, must be non-empty, of a-z 0-9 _ . - only, and unique in its object. A
// syntax error ends the check without an error; decoding then reports it. A first value
// nested deeper than kMaxJSONDepth is refused (ErrJSONTooDeep) as soon as the parser gets
// there; a later one that deep ends the check, and decoding refuses it as trailing data.
base::Error checkKeys(std::string_view data);

// checkKeys, then the first value into *target (not null) with keys matched exactly and
// unknown keys refused at any depth, then only white space may follow
// (ErrTrailingJSONData). On error *target may be partly written; do not use it.
template <class T>
base::Error DecodeStrictJSON(std::string_view data, T* target) {
  if (base::Error err = checkKeys(data)) return err;
  return json_internal::decodeDocument(data, target, json_internal::Codec<T>::kOps,
                                       DecodeOptions{.refuse_unknown_keys = true},
                                       json_internal::KeyMatch::kExact);
}

}  // namespace dpwire

#endif  // NODE_DPWIRE_STRICT_JSON_H_
