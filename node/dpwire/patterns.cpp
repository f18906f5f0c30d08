#include "node/dpwire/patterns.h"

namespace dpwire {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLowerHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); }
bool isAppChar(char c) { return isLower(c) || isDigit(c) || c == '-'; }

// "0x" followed by exactly digits lowercase hex digits.
bool prefixedLowerHex(std::string_view v, std::size_t digits) {
  if (v.size() != digits + 2 || v[0] != '0' || v[1] != 'x') return false;
  for (char c : v.substr(2)) {
    if (!isLowerHexDigit(c)) return false;
  }
  return true;
}

bool matchHexID(std::string_view v) { return prefixedLowerHex(v, 64); }
bool matchHex16(std::string_view v) { return prefixedLowerHex(v, 32); }
bool matchSig(std::string_view v) { return prefixedLowerHex(v, 128); }

bool matchApp(std::string_view v) {
  if (v.empty() || v.size() > 32) return false;
  for (char c : v) {
    if (!isAppChar(c)) return false;
  }
  return v.front() != '-' && v.back() != '-';
}

bool matchProfile(std::string_view v) {
  // The name part cannot hold a ".", so the first one is the separator.
  std::size_t dot = v.find('.');
  if (dot == std::string_view::npos || dot < 1 || dot > 31) return false;
  std::string_view name = v.substr(0, dot);
  if (!isLower(name[0])) return false;
  for (char c : name.substr(1)) {
    if (!isAppChar(c)) return false;
  }
  std::string_view version = v.substr(dot + 1);
  if (version.size() < 2 || version.size() > 5 || version[0] != 'v') return false;
  if (version[1] < '1' || version[1] > '9') return false;
  for (char c : version.substr(2)) {
    if (!isDigit(c)) return false;
  }
  return true;
}

bool matchToken(std::string_view v) {
  if (v.empty() || v.size() > 64) return false;
  for (char c : v) {
    if (!(isLower(c) || isUpper(c) || isDigit(c) || c == '.' || c == '_' || c == '-')) {
      return false;
    }
  }
  return true;
}

bool matchWireInt(std::string_view v) {
  if (v.empty() || v.size() > 16) return false;
  if (v[0] == '0') return v.size() == 1;
  for (char c : v) {
    if (!isDigit(c)) return false;
  }
  return true;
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
