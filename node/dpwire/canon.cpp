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

constexpr bool isAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool isHexDigit(unsigned char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr bool isUnreserved(unsigned char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
constexpr bool isSubDelim(unsigned char c) {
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

// Character classes of endpoints, one bit each: a whole host or path is checked with one
// table load per byte and no branch per byte. "%" is in no class, so a text that holds one
// takes the walk of allowedChars, which checks its two hex digits.
enum : std::uint8_t {
  kHostByte = 1 << 0,  // unreserved, sub-delims and bytes from 0x80 up
  kPathByte = 1 << 1,  // the host bytes, "/", ":" and "@"
};

constexpr std::array<std::uint8_t, 256> kEndpointClasses = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || isUnreserved(u) || isSubDelim(u)) t[c] |= kHostByte | kPathByte;
  }
  t['/'] |= kPathByte;
  t[':'] |= kPathByte;
  t['@'] |= kPathByte;
  return t;
}();

bool allInClass(std::string_view text, std::uint8_t mask) {
  std::uint8_t all = mask;
  for (char c : text) all &= kEndpointClasses[static_cast<unsigned char>(c)];
  return all != 0;
}

bool isRegName(std::string_view host) {
  if (host.empty()) return false;
  return allInClass(host, kHostByte) ||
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
  if (allInClass(path, kPathByte)) return true;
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

// isSetElement and printable ASCII, in one pass without a branch per byte.
static bool isPrintableSetElement(std::string_view e) {
  using u8 = unsigned char;
  const u8* p = reinterpret_cast<const u8*>(e.data());
  u8 bad = 0;
  for (std::size_t i = 0; i < e.size(); ++i) {
    bad |= static_cast<u8>(static_cast<u8>(p[i] - 0x20) >= 0x5f) | static_cast<u8>(p[i] == ',') |
           static_cast<u8>(p[i] == ' ');
  }
  return bad == 0 && !e.empty() && e != "-";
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
  // Elements that pass are printable and non-empty, so their join is a valid line value:
  // the elements are written into the text directly, the buffer sized once for any length.
  std::size_t size = texts.size() - 1;
  for (const std::string& e : texts) size += e.size();
  b_.reserve(b_.size() + key.size() + size + 3);
  b_ += '\n';
  b_ += key;
  b_ += ": ";
  bool first = true;
  for (const std::string& e : texts) {
    if (!isPrintableSetElement(e)) {
      err_ = ErrForbiddenCharacter;
      return *this;
    }
    if (!first) b_ += ',';
    first = false;
    b_ += e;
  }
  return *this;
}

canon& canon::reserve(std::size_t more) {
  b_.reserve(b_.size() + more);
  return *this;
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
  // Byte-wide flags and no early exit, so the compiler may vectorise the scan.
  using u8 = unsigned char;
  const u8* p = reinterpret_cast<const u8*>(text.data());
  u8 bad = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const u8 c = p[k];
    bad |= static_cast<u8>(c <= 0x20) | static_cast<u8>(c == 0x7f) | static_cast<u8>(c == ',') |
           static_cast<u8>(c == '?') | static_cast<u8>(c == '#');
  }
  if (bad != 0) return false;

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
  Sha256Stream hash;
  hash.Update(domain);
  for (std::string_view part : parts) hash.Update("\n").Update(part);
  return prefixedHex(hash.Digest());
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
