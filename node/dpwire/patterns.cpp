#include "node/dpwire/patterns.h"

#include <array>
#include <cstdint>

#include "node/dpwire/crypto.h"

namespace dpwire {
namespace {

// Character classes of the patterns, one bit each, looked up in one table: a whole value is
// checked by OR-ing (or AND-ing) table entries, without a branch per character.
enum : std::uint8_t {
  kDigit = 1 << 0,
  kLower = 1 << 1,
  kUpper = 1 << 2,
  kDash = 1 << 3,
  kDotUnderscore = 1 << 4,  // "." and "_"
};

constexpr std::array<std::uint8_t, 256> kClasses = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[c] |= kDigit;
  for (int c = 'a'; c <= 'z'; ++c) t[c] |= kLower;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] |= kUpper;
  t['-'] |= kDash;
  t['.'] |= kDotUnderscore;
  t['_'] |= kDotUnderscore;
  return t;
}();

std::uint8_t classOf(char c) { return kClasses[static_cast<unsigned char>(c)]; }

// True when every character of v belongs to one of the classes in mask.
bool allIn(std::string_view v, std::uint8_t mask) {
  bool ok = true;
  for (char c : v) ok &= (classOf(c) & mask) != 0;
  return ok;
}

constexpr std::uint8_t kAppChars = kLower | kDigit | kDash;
constexpr std::uint8_t kTokenChars = kLower | kUpper | kDigit | kDash | kDotUnderscore;

// "0x" followed by exactly digits lowercase hex digits.
bool prefixedLowerHex(std::string_view v, std::size_t digits) {
  return v.size() == digits + 2 && v[0] == '0' && v[1] == 'x' && IsLowerHex(v.substr(2));
}

bool matchHexID(std::string_view v) { return prefixedLowerHex(v, 64); }
bool matchHex16(std::string_view v) { return prefixedLowerHex(v, 32); }
bool matchSig(std::string_view v) { return prefixedLowerHex(v, 128); }

bool matchApp(std::string_view v) {
  if (v.empty() || v.size() > 32) return false;
  return allIn(v, kAppChars) && v.front() != '-' && v.back() != '-';
}

bool matchProfile(std::string_view v) {
  // The name part cannot hold a ".", so the first one is the separator.
  std::size_t dot = v.find('.');
  if (dot == std::string_view::npos || dot < 1 || dot > 31) return false;
  std::string_view name = v.substr(0, dot);
  if ((classOf(name[0]) & kLower) == 0 || !allIn(name.substr(1), kAppChars)) return false;
  std::string_view version = v.substr(dot + 1);
  if (version.size() < 2 || version.size() > 5 || version[0] != 'v') return false;
  if (version[1] < '1' || version[1] > '9') return false;
  return allIn(version.substr(2), kDigit);
}

bool matchToken(std::string_view v) {
  return !v.empty() && v.size() <= 64 && allIn(v, kTokenChars);
}

bool matchWireInt(std::string_view v) {
  if (v.empty() || v.size() > 16) return false;
  if (v[0] == '0') return v.size() == 1;
  return allIn(v, kDigit);
}

}  // namespace

constexpr Pattern hexIDPattern{"^0x[0-9a-f]{64}$", &matchHexID};
constexpr Pattern hex16Pattern{"^0x[0-9a-f]{32}$", &matchHex16};
constexpr Pattern sigPattern{"^0x[0-9a-f]{128}$", &matchSig};
constexpr Pattern appPattern{"^[a-z0-9](?:[a-z0-9-]{0,30}[a-z0-9])?$", &matchApp};
constexpr Pattern profilePattern{"^[a-z][a-z0-9-]{0,30}\\.v[1-9][0-9]{0,3}$", &matchProfile};
constexpr Pattern tokenPattern{"^[A-Za-z0-9._-]{1,64}$", &matchToken};
constexpr Pattern wireIntPattern{"^(0|[1-9][0-9]{0,15})$", &matchWireInt};

bool IsEnv(std::string_view env) {
  return env == "development" || env == "staging" || env == "production";
}

}  // namespace dpwire
