#include "node/canonicalnode/nodebind/request.h"

#include <optional>
#include <utility>

#include "node/base/text.h"
#include "node/dpwire/json_fields.h"

namespace nodebind {
namespace {

constexpr std::string_view kNotAStatement = "the statement is not a node-binding-v1 statement";

// 0..63 for a character of the URL-safe alphabet, -1 otherwise.
int base64URLValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

// Unpadded base64url as Go's base64.RawURLEncoding reads it: line breaks are skipped, the
// unused low bits of the last character are not checked.
std::optional<std::string> decodeBase64URL(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  std::size_t chars = 0;
  for (char c : text) {
    if (c == '\r' || c == '\n') continue;
    const int v = base64URLValue(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    ++chars;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  // One character alone cannot carry a byte.
  if (chars % 4 == 1) return std::nullopt;
  return out;
}

// {"statement": …, "velmo_id": …}: the first shape of a request.
struct ownedShape {
  std::optional<canonicalnode::NodeBinding> Statement;
  std::string VelmoID;

  template <class V>
  void Fields(V& v) {
    v.Field("statement", Statement);
    v.Field("velmo_id", VelmoID);
  }
};

// {"statement": …}: the second shape.
struct wrappedShape {
  std::optional<canonicalnode::NodeBinding> Statement;

  template <class V>
  void Fields(V& v) {
    v.Field("statement", Statement);
  }
};

// The one place where a statement is taken out of a line's JSON. ParseRequest and
// ParseStatement both end here, so a line with repeated or case-variant keys cannot show
// the user one statement and have the node sign another.
base::Result<Request> takeRequest(std::string_view json) {
  ownedShape owned;
  if (!dpwire::DecodeJSON(json, &owned) && owned.Statement.has_value()) {
    return Request{std::move(*owned.Statement), std::move(owned.VelmoID)};
  }
  wrappedShape wrapped;
  if (!dpwire::DecodeJSON(json, &wrapped) && wrapped.Statement.has_value()) {
    return Request{std::move(*wrapped.Statement), std::string()};
  }
  canonicalnode::NodeBinding bare;
  if (!dpwire::DecodeJSON(json, &bare) && !bare.Binding.empty()) {
    return Request{std::move(bare), std::string()};
  }
  return base::Error::New(std::string(kNotAStatement));
}

}  // namespace

base::Result<std::string> decodeLine(std::string_view line) {
  std::string_view s = base::TrimSpace(line);
  if (s.size() > kMaxRequestLine) return base::Error::New("the statement is too large");
  if (s.empty() || s.front() == '{') return std::string(s);
  while (!s.empty() && s.back() == '=') s.remove_suffix(1);
  std::optional<std::string> json = decodeBase64URL(s);
  if (!json) return base::Error::New("the statement is neither JSON nor base64url JSON");
  return std::move(*json);
}

base::Result<Request> ParseRequest(std::string_view line) {
  base::Result<std::string> json = decodeLine(line);
  if (!json.ok()) return json.error();
  return takeRequest(*json);
}

base::Result<canonicalnode::NodeBinding> ParseStatement(std::string_view line) {
  base::Result<Request> req = ParseRequest(line);
  if (!req.ok()) return req.error();
  return std::move(req->Statement);
}

}  // namespace nodebind
