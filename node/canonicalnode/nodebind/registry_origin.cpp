/*
 * Turns a registry address as a person types it into one https origin, and decides how outside
 * text may appear in an error message. RegistryOrigin trims the text and checks the scheme, then
 * splits the authority into a host and a port. A bracketed host goes through ipv6Host (inet_pton,
 * then FormatIPv6); any other host is lowered and checked by hostName, which sends numeric-looking
 * names to isCanonicalIPv4. validPort runs last, and every refusal shows printable(raw). No state
 * is kept between calls.
 */
#include "node/canonicalnode/nodebind/registry_origin.h"

#include <arpa/inet.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "node/base/format.h"
#include "node/base/text.h"

namespace nodebind {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool equalFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

// Four decimal numbers 0..255 joined by ".", none with a leading zero: the only form in
// which the name of an IPv4 host is its own canonical text.
bool isCanonicalIPv4(std::string_view h) {
  int parts = 0;
  while (true) {
    std::size_t dot = h.find('.');
    std::string_view part = h.substr(0, dot);
    // An empty part rejects "1..2.3", a leading or trailing dot, and the empty string; more than 3
    // digits could not be at most 255 anyway.
    if (part.empty() || part.size() > 3) return false;
    if (part.size() > 1 && part[0] == '0') return false;
    int value = 0;
    for (char c : part) {
      if (!isDigit(c)) return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    h.remove_prefix(dot + 1);
  }
  return parts == 4;
}

// A port: 1 to 5 digits, no leading zero, 1..65535.
bool validPort(std::string_view port) {
  // The leading-zero test also refuses "0" itself, and the size limit keeps value far from int
  // overflow. For example "+443" fails on '+', and "65536" reaches the range check and fails
  // there.
  if (port.empty() || port.size() > 5 || port[0] == '0') return false;
  int value = 0;
  for (char c : port) {
    if (!isDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 65535;
}

// The bracketed host of an IPv6 literal ("[" + canonical text + "]"), or "" when text is no
// IPv6 address. inet_pton takes no zone and no bare IPv4 address, which both must be refused.
std::string ipv6Host(std::string_view text) {
  // This keeps both "%eth0" and "%25eth0" out, whatever inet_pton would make of a zone.
  if (text.find('%') != std::string_view::npos) return "";
  std::array<std::uint8_t, 16> addr{};
  const std::string copy(text);
  if (::inet_pton(AF_INET6, copy.c_str(), addr.data()) != 1) return "";
  return "[" + FormatIPv6(addr) + "]";
}

}  // namespace

// Callers quote the result with %q, so the allowed set holds no quote, white space or escape
// characters.
std::string printable(std::string_view value) {
  if (value.empty()) return "absent";
  if (value.size() > kMaxPrintableBytes) return "unprintable";
  for (char c : value) {
    if (!(isLetter(c) || isDigit(c) || c == '-' || c == '.' || c == '/' || c == ':' || c == '_')) {
      return "unprintable";
    }
  }
  return std::string(value);
}

std::string FormatIPv6(const std::array<std::uint8_t, 16>& addr) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::uint16_t groups[8];
  for (int i = 0; i < 8; ++i) {
    groups[i] = static_cast<std::uint16_t>(addr[2 * i] << 8 | addr[2 * i + 1]);
  }

  const bool mapped = groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 &&
                      groups[4] == 0 && groups[5] == 0xffff;
  if (mapped) {
    std::string out = "::ffff:";
    for (int i = 12; i < 16; ++i) {
      if (i > 12) out += '.';
      out += std::to_string(addr[i]);
    }
    return out;
  }

  // The first longest run of zero groups; a single zero group stays "0".
  int best_start = -1, best_len = 0;
  // For 2001:0:0:1:0:0:0:1 the runs are (1, length 2) and (4, length 3); only a strictly longer
  // run replaces the best one, so a tie keeps the first run.
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  if (best_len < 2) best_start = -1;

  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += "::";
      // Jumps past the run; the next group then sees out ending in ':' and adds no separator,
      // which gives "2001:0:0:1::1".
      i += best_len - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    std::uint16_t g = groups[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int nibble = (g >> shift) & 0xf;
      // Leading zero nibbles are skipped, but the last nibble (shift 0) is always written, so a
      // zero group prints "0".
      if (nibble == 0 && !started && shift > 0) continue;
      started = true;
      out += kHex[nibble];
    }
  }
  return out;
}

bool hostName(std::string_view h) {
  // Only lengths and hyphens are checked here, because RegistryOrigin has already limited the
  // characters; a caller that passes other bytes gets them through.
  if (h.empty() || h.size() > 253) return false;
  std::string_view last;
  for (std::string_view rest = h;;) {
    std::size_t dot = rest.find('.');
    std::string_view label = rest.substr(0, dot);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    last = label;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  // Browsers read such a name as a number; only a real address in its one spelling may stand.
  bool numeric = true;
  for (char c : last) numeric = numeric && isDigit(c);
  // "0x" with nothing after it still counts as numeric, because the loop over an empty rest leaves
  // numeric true. So "example.0x" is refused, while "a.0xg" is a name.
  if (!numeric && last.starts_with("0x")) {
    numeric = true;
    for (char c : last.substr(2)) numeric = numeric && isHexDigit(c);
  }
  return !numeric || isCanonicalIPv4(h);
}

base::Result<std::string> RegistryOrigin(std::string_view raw) {
  const auto refuse = [raw]() {
    return base::Error::New(
        base::Format("the binding registry must be an https origin (got %q)", printable(raw)));
  };

  // Only one trailing "/" is dropped, so "…net//" still holds a "/" in the authority and is
  // refused.
  std::string_view s = base::TrimSpace(raw);
  if (s.ends_with('/')) s.remove_suffix(1);
  constexpr std::string_view kScheme = "https://";
  if (s.size() <= kScheme.size() || !equalFoldASCII(s.substr(0, kScheme.size()), kScheme)) {
    return refuse();
  }
  const std::string_view authority = s.substr(kScheme.size());
  // "@" keeps out user info, and "/", "?" and "#" keep out a path, query or fragment; "\\" is
  // refused too.
  if (authority.find_first_of("/?#@\\") != std::string_view::npos) return refuse();

  std::string host;
  std::string_view port;
  if (authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return refuse();
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      // For "[::1]x" the text after ']' does not start with ':', and for "[::1]:" the port would
      // be empty, so both are refused.
      if (after.front() != ':' || after.size() == 1) return refuse();
      port = after.substr(1);
    }
    // Since front() is '[', close is at least 1, so the slice is well formed; "[]" gives an empty
    // text that inet_pton refuses.
    host = ipv6Host(authority.substr(1, close - 1));
    if (host.empty()) return refuse();
  } else {
    // A stray bracket such as "a]b" would otherwise slip through as a name or a port.
    if (authority.find_first_of("[]") != std::string_view::npos) return refuse();
    const std::size_t colon = authority.find(':');
    std::string_view name = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      port = authority.substr(colon + 1);
      // A second colon, as in ":84:43", is refused here, before validPort sees the port.
      if (port.empty() || port.find(':') != std::string_view::npos) return refuse();
    }
    // Letters are lowered while they are copied, so "EXAMPLE.0XAB" reaches hostName as
    // "example.0xab" and is seen as numeric.
    for (char c : name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      if (!(isLetter(c) || isDigit(c) || c == '-' || c == '.')) return refuse();
      host += c;
    }
    if (!hostName(host)) return refuse();
  }

  if (!port.empty() && !validPort(port)) return refuse();
  std::string origin = "https://" + host;
  if (!port.empty() && port != "443") {
    origin += ':';
    origin += port;
  }
  return origin;
}

}  // namespace nodebind
