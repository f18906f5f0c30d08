// A binding request as the binding page hands it to the user: one line, JSON or base64url
// JSON, holding a node-binding statement and the owner's Velmo ID. Every reader of a line
// takes the statement out of it in one way, so the statement the user confirmed is the one
// that is signed. Pure functions; any thread.
#ifndef NODE_CANONICALNODE_NODEBIND_REQUEST_H_
#define NODE_CANONICALNODE_NODEBIND_REQUEST_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "node/base/error.h"
#include "node/canonicalnode/binding.h"

namespace nodebind {

// Longest request line, after white space is trimmed at both ends.
inline constexpr std::size_t kMaxRequestLine = 65536;

struct Request {
  canonicalnode::NodeBinding Statement;
  std::string VelmoID;  // empty when the line names no owner
};

// The JSON text of a line: the trimmed line itself when it is empty or begins with "{",
// else the base64url decoding (trailing "=" dropped) of the trimmed line. Errors: "the
// statement is too large" (more than kMaxRequestLine bytes), "the statement is neither JSON
// nor base64url JSON".
base::Result<std::string> decodeLine(std::string_view line);

// The statement and the owner id of a line. Shapes, in this order: {"statement": …,
// "velmo_id": text} (both taken); {"statement": …} (no owner, also when "velmo_id" is not
// text); a bare statement whose "binding" is not empty (no owner). decodeLine's error, or
// "the statement is not a node-binding-v1 statement". Keys are matched as Go's
// encoding/json matches them (a later key wins, letter case is ignored).
base::Result<Request> ParseRequest(std::string_view line);

// The statement of a line, exactly as ParseRequest takes it out: for every line the two
// give the same statement or the same error.
base::Result<canonicalnode::NodeBinding> ParseStatement(std::string_view line);

}  // namespace nodebind

#endif  // NODE_CANONICALNODE_NODEBIND_REQUEST_H_
