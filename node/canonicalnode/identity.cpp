/*
 * Implements the identity checks. Each parser returns its input unchanged as the typed value when
 * it matches a fixed character pattern, and otherwise returns an error that quotes a bounded copy
 * of the input. The pattern helpers compare plain ASCII ranges, so no other letters ever match.
 * ParseCapabilities parses each text and stops at the first error, then passes the results to
 * NormalizeCapabilities for sorting and removal of duplicates.
 */
#include "node/canonicalnode/identity.h"

#include <algorithm>

#include "node/canonicalnode/quote_bounded.h"
#include "node/dpwire/crypto.h"
#include "node/dpwire/patterns.h"

namespace canonicalnode {
namespace {

constexpr std::string_view kRootPrefix = "velmoid_";
// Length of the root id body; with the prefix the whole text is 34 characters.
constexpr std::size_t kRootChars = 26;
// The longest allowed os or arch part.
constexpr std::size_t kMaxPlatformPart = 32;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }

// Crockford base32: digits and upper-case letters without I, L, O and U.
bool isCrockford(char c) {
  return isDigit(c) || (c >= 'A' && c <= 'Z' && c != 'I' && c != 'L' && c != 'O' && c != 'U');
}

// [a-z0-9][a-z0-9._-]{0,31}
bool isPlatformPart(std::string_view part) {
  // The first character is checked apart from the rest, so a part cannot start with '.', '_' or
  // '-'.
  if (part.empty() || part.size() > kMaxPlatformPart) return false;
  if (!isLower(part[0]) && !isDigit(part[0])) return false;
  return std::all_of(part.begin() + 1, part.end(), [](char c) {
    return isLower(c) || isDigit(c) || c == '.' || c == '_' || c == '-';
  });
}

}  // namespace

bool NodeID::Valid() const { return dpwire::hexIDPattern.Match(*this); }

bool CapabilityState::Serving() const {
  return *this == "requested" || *this == "admitted" || *this == "active";
}

base::Result<NodeID> NodeIDFromKey(std::span<const std::uint8_t> key) {
  if (key.size() != dpwire::kEd25519PublicSize) {
    return base::Error::New("canonicalnode: not an Ed25519 public key");
  }
  // Each of the 32 bytes gives two hex digits, 66 characters with the prefix, in the form
  // NodeID::Valid accepts.
  return NodeID("0x" + dpwire::HexEncode(key));
}

base::Result<std::string> ParseRootID(std::string_view text) {
  // Length is checked first and starts_with then fixes the prefix, so all_of covers exactly the 26
  // body characters.
  bool valid = text.size() == kRootPrefix.size() + kRootChars && text.starts_with(kRootPrefix) &&
               std::all_of(text.begin() + kRootPrefix.size(), text.end(), isCrockford);
  if (!valid) {
    return base::Error::New(
        "canonicalnode: root id must be velmoid_ + 26 Crockford base32 characters");
  }
  return std::string(text);
}

base::Result<Platform> ParsePlatform(std::string_view text) {
  // "-" is accepted on its own, before any slash is looked for.
  if (text == "-") return Platform(text);
  // find takes the first slash, so any later slash falls into the arch part and fails its
  // character rule, as linux/arm64/v8 does.
  std::size_t slash = text.find('/');
  if (slash != std::string_view::npos && isPlatformPart(text.substr(0, slash)) &&
      isPlatformPart(text.substr(slash + 1))) {
    return Platform(text);
  }
  return base::Error::New("canonicalnode: platform must look like <os>/<arch> or be \"-\", got " +
                          quoteBounded(text));
}

bool IsClass(std::string_view text) {
  return text == "unknown" || text == "velmo_first_party" || text == "community_provider";
}

base::Result<Capability> ParseCapability(std::string_view text) {
  if (text == "p2p" || text == "relay" || text == "storage" || dpwire::profilePattern.Match(text)) {
    return Capability(text);
  }
  return base::Error::New("canonicalnode: unknown capability " + quoteBounded(text) +
                          " (p2p, relay, storage or a <profile>.v<N> id)");
}

base::Result<std::vector<Capability>> ParseCapabilities(const std::vector<std::string>& texts) {
  std::vector<Capability> out;
  out.reserve(texts.size());
  for (const std::string& text : texts) {
    base::Result<Capability> capability = ParseCapability(text);
    if (!capability.ok()) return capability.error();
    out.push_back(std::move(capability).value());
  }
  return NormalizeCapabilities(out);
}

std::vector<Capability> NormalizeCapabilities(const std::vector<Capability>& list) {
  std::vector<Capability> out = list;
  std::sort(out.begin(), out.end());
  // unique removes only adjacent repeats, so the sort is needed before it for every duplicate to
  // go.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace canonicalnode
