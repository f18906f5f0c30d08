#include "node/dpwire/canon.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <utility>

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
  // Every byte an endpoint may hold anywhere: not a control byte, blank, DEL, ",", "?" or
  // "#" ("?" and "#" because callers append paths to endpoints).
  kEndpointByte = 1 << 2,
};

constexpr std::array<std::uint8_t, 256> kEndpointClasses = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || isUnreserved(u) || isSubDelim(u)) t[c] |= kHostByte | kPathByte;
    if (u > 0x20 && u != 0x7f && u != ',' && u != '?' && u != '#') t[c] |= kEndpointByte;
  }
  t['/'] |= kPathByte;
  t[':'] |= kPathByte;
  t['@'] |= kPathByte;
  return t;
}();

// The classes that every byte of text belongs to.
std::uint8_t commonClasses(std::string_view text) {
  std::uint8_t all = 0xff;
  for (char c : text) all &= kEndpointClasses[static_cast<unsigned char>(c)];
  return all;
}

bool allInClass(std::string_view text, std::uint8_t mask) {
  return (commonClasses(text) & mask) != 0;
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

std::string prefixedHex(std::span<const std::uint8_t> bytes) { return PrefixedHex(bytes); }

}  // namespace

// True when bad(byte) is 0 for every byte of text. bad answers without a branch, and there
// is no early exit: texts of 16 bytes and more are read in whole blocks of 16, the last block
// overlapping the one before it, which the compiler turns into vector compares with no
// byte-by-byte tail. Shorter texts are read byte by byte.
template <typename Bad>
static bool noBadByte(std::string_view text, Bad bad) {
  // Byte-wide flags, not bool: the vectoriser leaves a loop over bools alone.
  using u8 = unsigned char;
  const u8* p = reinterpret_cast<const u8*>(text.data());
  const std::size_t n = text.size();
  constexpr std::size_t kBlock = 16;
  u8 any = 0;
  if (n >= kBlock) {
    // One flag per lane, folded into one only at the end, so the blocks stay in a register.
    std::array<u8, kBlock> lanes{};
    auto block = [&](const u8* b) {
      for (std::size_t i = 0; i < kBlock; ++i) lanes[i] |= bad(b[i]);
    };
    for (std::size_t i = 0; i + kBlock <= n; i += kBlock) block(p + i);
    block(p + n - kBlock);
    for (u8 lane : lanes) any |= lane;
  } else {
    for (std::size_t i = 0; i < n; ++i) any |= bad(p[i]);
  }
  return any == 0;
}

// Every byte in 0x20..0x7E, the empty text included.
static bool printableASCII(std::string_view value) {
  return noBadByte(value, [](unsigned char c) {
    return static_cast<unsigned char>(static_cast<unsigned char>(c - 0x20) >= 0x5f);
  });
}

// isSetElement and printable ASCII, in one pass.
static bool isPrintableSetElement(std::string_view e) {
  return !e.empty() && e != "-" && noBadByte(e, [](unsigned char c) {
    return static_cast<unsigned char>(static_cast<unsigned char>(c - 0x20) >= 0x5f) |
           static_cast<unsigned char>(c == ',') | static_cast<unsigned char>(c == ' ');
  });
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

canon::canon(std::string start, const base::Error* forbidden, const base::Error* unsorted)
    : b_(std::move(start)), forbidden_(forbidden), unsorted_(unsorted) {}

canon newCanon(std::string_view kind, std::string_view plane) { return canon(kind, plane); }

canon& canon::line(std::string_view key, std::string_view value) {
  if (err_) return *this;
  if (!isCanonicalText(value)) {
    err_ = *forbidden_;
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
    err_ = *forbidden_;
    return *this;
  }
  DecimalText text(number);
  return line(key, text.view());
}

canon& canon::joined(std::string_view key, std::initializer_list<std::string_view> parts) {
  if (err_) return *this;
  // The parts joined by blanks form a printable text exactly when each part is printable;
  // it is empty only for one empty part. So the value is written first and checked as one
  // text, and taken back when it fails.
  const std::size_t line_at = b_.size();
  b_ += '\n';
  b_ += key;
  b_ += ": ";
  const std::size_t value_at = b_.size();
  bool first = true;
  for (std::string_view part : parts) {
    if (!first) b_ += ' ';
    first = false;
    b_ += part;
  }
  if (b_.size() == value_at || !printableASCII(std::string_view(b_).substr(value_at))) {
    b_.resize(line_at);
    err_ = *forbidden_;
  }
  return *this;
}

canon& canon::set(std::string_view key, const std::vector<std::string>& texts) {
  if (unsorted_ == nullptr) return line(key, JoinSet(texts));
  if (err_) return *this;
  if (texts.empty()) return line(key, "-");
  if (std::any_of(texts.begin(), texts.end(),
                  [](const std::string& e) { return !isSetElement(e); })) {
    err_ = *forbidden_;
    return *this;
  }
  // A signer must sign exactly what it was shown, so an unsorted set is refused rather than
  // sorted into a statement that nobody saw.
  if (std::adjacent_find(texts.begin(), texts.end(), std::greater_equal<>()) != texts.end()) {
    err_ = *unsorted_;
    return *this;
  }
  std::string value;
  for (const std::string& e : texts) {
    if (!value.empty()) value += ',';
    value += e;
  }
  return line(key, value);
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
      err_ = *forbidden_;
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
  const std::int64_t value = WireIntOrMinusOne(text);
  if (value >= 0) return value;
  if (wireIntPattern.Match(text)) return base::Error::New("integer out of range");
  return base::Error::New("not a canonical non-negative integer");
}

bool IsEndpoint(std::string_view text) {
  if (text.empty() || text.size() > kMaxEndpointSize || text.back() == '/') return false;
  // The scheme is "http" or "https" in any case, followed by "://". Or-ing 0x20 lowers a
  // letter and maps no other byte onto one of these letters.
  auto lowerIs = [&](std::size_t k, char c) { return k < text.size() && (text[k] | 0x20) == c; };
  if (!lowerIs(0, 'h') || !lowerIs(1, 't') || !lowerIs(2, 't') || !lowerIs(3, 'p')) return false;
  const std::size_t scheme_end = lowerIs(4, 's') ? 5 : 4;
  if (text.substr(scheme_end, 3) != "://") return false;

  std::string_view rest = text.substr(scheme_end + 3);
  std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  // One table load per byte: bytes below 0x80 always decode as themselves, so the classes
  // of the bytes find every forbidden character, and a plain host needs nothing more.
  const std::uint8_t authority_classes = commonClasses(authority);
  const std::uint8_t path_classes = commonClasses(path);
  if ((authority_classes & path_classes & kEndpointByte) == 0) return false;

  if ((authority_classes & kHostByte) == 0 || authority.empty()) {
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
    if (!port_part.empty() && (port_part[0] != ':' || !isPort(port_part.substr(1)))) {
      return false;
    }
  }
  // path-abempty: empty, or "/" segments of pchar.
  if (path.empty() || (path_classes & kPathByte) != 0) return true;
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
