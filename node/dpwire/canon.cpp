#include "node/dpwire/canon.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "node/dpwire/crypto.h"
#include "node/dpwire/patterns.h"

namespace dpwire {

const base::Error ErrForbiddenCharacter =
    base::Error::Sentinel("canonical value contains a forbidden character");

namespace {

constexpr std::size_t kMaxEndpointSize = 256;

bool isAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(unsigned char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isUnreserved(unsigned char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(unsigned char c) {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

// Walks text, accepting "%" HEX HEX, bytes from 0x80 up (characters beyond ASCII are
// allowed in endpoints) and whatever plain reports as allowed.
template <typename Plain>
bool allowedChars(std::string_view text, Plain plain) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80 || plain(c)) continue;
    if (c == '%' && i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2])) {
      i += 2;
      continue;
    }
    return false;
  }
  return true;
}

bool isRegName(std::string_view host) {
  return !host.empty() &&
         allowedChars(host, [](unsigned char c) { return isUnreserved(c) || isSubDelim(c); });
}

// Only IPv6 addresses: future address forms and zone identifiers are refused.
bool isIPv6Literal(std::string_view inside) {
  if (inside.empty() || inside.size() >= INET6_ADDRSTRLEN) return false;
  std::string text(inside);
  std::array<unsigned char, 16> addr;
  return inet_pton(AF_INET6, text.c_str(), addr.data()) == 1;
}

bool isPort(std::string_view port) {
  return std::all_of(port.begin(), port.end(), [](char c) { return isDigit(c); });
}

// path-abempty: empty, or "/" segments of pchar.
bool isPath(std::string_view path) {
  if (path.empty()) return true;
  if (path[0] != '/') return false;
  return allowedChars(path, [](unsigned char c) {
    return c == '/' || c == ':' || c == '@' || isUnreserved(c) || isSubDelim(c);
  });
}

bool equalsIgnoreCase(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

std::string prefixedHex(std::span<const std::uint8_t> bytes) { return PrefixedHex(bytes); }

}  // namespace

// Every byte in 0x20..0x7E, the empty text included. No early exit, so the loop has no
// branch per byte and the compiler may vectorise it.
static bool printableASCII(std::string_view value) {
  // Byte-wide flags, not bool: the vectoriser leaves a loop over bools alone.
  using u8 = unsigned char;
  const u8* p = reinterpret_cast<const u8*>(value.data());
  u8 bad = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    bad |= static_cast<u8>(static_cast<u8>(p[i] - 0x20) >= 0x5f);
  }
  return bad == 0;
}

bool isCanonicalText(std::string_view value) { return !value.empty() && printableASCII(value); }

bool isCanonicalNumber(std::int64_t number) { return number >= 0 && number <= kMaxCanonicalNumber; }

bool isSetElement(std::string_view element) {
  return !element.empty() && element != "-" &&
         element.find_first_of(", ") == std::string_view::npos;
}

canon::canon(std::string_view kind, std::string_view plane) {
  b_.reserve(256);
  b_ += "velmo-korvex relay-";
  b_ += kind;
  b_ += "-v2\ndomain: velmo.relay.v2/";
  b_ += plane;
  b_ += '/';
  b_ += kind;
}

canon newCanon(std::string_view kind, std::string_view plane) { return canon(kind, plane); }

canon& canon::line(std::string_view key, std::string_view value) {
  if (err_) return *this;
  if (!isCanonicalText(value)) {
    err_ = ErrForbiddenCharacter;
    return *this;
  }
  b_ += '\n';
  b_ += key;
  b_ += ": ";
  b_ += value;
  return *this;
}

canon& canon::num(std::string_view key, std::int64_t number) {
  if (err_) return *this;
  if (!isCanonicalNumber(number)) {
    err_ = ErrForbiddenCharacter;
    return *this;
  }
  DecimalText text(number);
  return line(key, text.view());
}

canon& canon::joined(std::string_view key, std::initializer_list<std::string_view> parts) {
  if (err_) return *this;
  // The parts joined by blanks form a printable text exactly when each part is printable;
  // it is empty only for one empty part.
  std::size_t size = parts.size() - 1;
  for (std::string_view part : parts) {
    if (!printableASCII(part)) {
      err_ = ErrForbiddenCharacter;
      return *this;
    }
    size += part.size();
  }
  if (parts.size() == 0 || size == 0) {
    err_ = ErrForbiddenCharacter;
    return *this;
  }
  b_.reserve(b_.size() + key.size() + size + 3);
  b_ += '\n';
  b_ += key;
  b_ += ": ";
  bool first = true;
  for (std::string_view part : parts) {
    if (!first) b_ += ' ';
    first = false;
    b_ += part;
  }
  return *this;
}

canon& canon::set(std::string_view key, const std::vector<std::string>& texts) {
  return line(key, JoinSet(texts));
}

canon& canon::seq(std::string_view key, const std::vector<std::string>& texts) {
  if (err_) return *this;
  if (texts.empty()) return line(key, "-");
  std::string joined;
  for (const std::string& e : texts) {
    if (!isSetElement(e)) {
      err_ = ErrForbiddenCharacter;
      return *this;
    }
    if (!joined.empty()) joined += ',';
    joined += e;
  }
  return line(key, joined);
}

base::Result<std::string> canon::bytes() const& {
  if (err_) return err_;
  return b_;
}

base::Result<std::string> canon::bytes() && {
  if (err_) return err_;
  return std::move(b_);
}

std::string JoinSet(const std::vector<std::string>& texts) {
  if (texts.empty()) return "-";
  std::vector<std::string_view> sorted(texts.begin(), texts.end());
  std::sort(sorted.begin(), sorted.end());
  std::string out;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    // Peers write "!" for a malformed set instead of failing, and the text must match
    // theirs byte for byte; the record's own checks refuse such elements first.
    if (!isSetElement(sorted[i])) return "!";
    if (i > 0 && sorted[i] == sorted[i - 1]) continue;
    if (!out.empty()) out += ',';
    out += sorted[i];
  }
  return out;
}

base::Result<std::int64_t> ParseWireInt(std::string_view text) {
  if (!wireIntPattern.Match(text)) {
    return base::Error::New("not a canonical non-negative integer");
  }
  std::int64_t value = 0;
  // At most 16 digits, so the value always fits.
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value > kMaxCanonicalNumber) return base::Error::New("integer out of range");
  return value;
}

bool IsEndpoint(std::string_view text) {
  if (text.empty() || text.size() > kMaxEndpointSize || text.back() == '/') return false;
  // Bytes below 0x80 always decode as themselves, so a byte scan finds every forbidden
  // character; "?" and "#" are refused too because callers append paths to endpoints.
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7f || c == ',' || c == '?' || c == '#') return false;
  }

  std::size_t i = 0;
  if (!isAlpha(text[0])) return false;
  while (i < text.size() && (isAlpha(text[i]) || isDigit(text[i]) || text[i] == '+' ||
                             text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  std::string_view scheme = text.substr(0, i);
  if (!equalsIgnoreCase(scheme, "http") && !equalsIgnoreCase(scheme, "https")) return false;
  if (text.substr(i, 3) != "://") return false;

  std::string_view rest = text.substr(i + 3);
  std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  if (authority.find('@') != std::string_view::npos) return false;

  std::string_view port_part;
  if (!authority.empty() && authority[0] == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos || !isIPv6Literal(authority.substr(1, close - 1))) {
      return false;
    }
    port_part = authority.substr(close + 1);
  } else {
    std::size_t colon = authority.find(':');
    if (!isRegName(authority.substr(0, colon))) return false;
    if (colon != std::string_view::npos) port_part = authority.substr(colon);
  }
  if (!port_part.empty() && (port_part[0] != ':' || !isPort(port_part.substr(1)))) return false;
  return isPath(path);
}

base::Result<std::string> NewID16() {
  std::array<std::uint8_t, 16> raw;
  if (base::Error err = RandomBytes(raw)) return err;
  return prefixedHex(raw);
}

std::string Digest(std::string_view bytes) { return prefixedHex(Sha256(bytes)); }

namespace {

std::string domainHash(std::string_view domain, std::span<const std::string_view> parts) {
  std::size_t size = domain.size() + parts.size();
  for (std::string_view part : parts) size += part.size();
  // The inputs of the record ids fit on the stack; a longer one takes the heap.
  std::array<char, 512> small;
  std::string large;
  char* out = small.data();
  if (size > small.size()) {
    large.resize(size);
    out = large.data();
  }
  const char* const begin = out;
  out = std::copy(domain.begin(), domain.end(), out);
  for (std::string_view part : parts) {
    *out++ = '\n';
    out = std::copy(part.begin(), part.end(), out);
  }
  return prefixedHex(Sha256(std::string_view(begin, size)));
}

}  // namespace

std::string DomainHashOf(std::string_view domain, std::initializer_list<std::string_view> parts) {
  return domainHash(domain, std::span(parts.begin(), parts.size()));
}

std::string DomainHash(std::string_view domain, const std::vector<std::string>& parts) {
  const std::vector<std::string_view> views(parts.begin(), parts.end());
  return domainHash(domain, views);
}

}  // namespace dpwire
