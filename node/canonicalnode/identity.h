// Who a node is and what it offers, as the node statements and the binding registry name it:
// NodeID, platform, class, capabilities and their registry states, and the owner's root id.
// Values are plain texts; the functions are pure and may run on any thread.
#ifndef NODE_CANONICALNODE_IDENTITY_H_
#define NODE_CANONICALNODE_IDENTITY_H_

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "node/base/error.h"
#include "node/dpwire/json_fields.h"

namespace canonicalnode {

// A node's identity, "0x" and 64 lowercase hex digits: its Ed25519 public key. A text with
// one check of its own; it converts to and from std::string freely.
class NodeID : public std::string {
 public:
  using std::string::string;
  NodeID() = default;
  NodeID(std::string text) : std::string(std::move(text)) {}  // NOLINT: a NodeID is a text

  // True exactly for "0x" and 64 lowercase hex digits.
  bool Valid() const;
};

// A capability's state at the registry ("requested", "admitted", "active", or another word
// of the registry's).
class CapabilityState : public std::string {
 public:
  using std::string::string;
  CapabilityState() = default;
  CapabilityState(std::string text) : std::string(std::move(text)) {}  // NOLINT: a text

  // True for "requested", "admitted" and "active".
  bool Serving() const;
};

// "<os>/<arch>" in Go's names (one value per build, passed in by the caller), or "-".
using Platform = std::string;
// "unknown", "velmo_first_party" or "community_provider".
using Class = std::string;
// "p2p", "relay", "storage", or a profile-style id such as "probe.v1".
using Capability = std::string;
// Words of the registry's records; the registry client decides which it acts on.
using NodeStatus = std::string;
using Plane = std::string;
using ServiceID = std::string;
using Canonicalization = std::string;

// "0x" and the 64 lowercase hex digits of a 32-byte Ed25519 public key; another length gives
// "canonicalnode: not an Ed25519 public key".
base::Result<NodeID> NodeIDFromKey(std::span<const std::uint8_t> key);

// An owner's Velmo ID, "velmoid_" and 26 Crockford base32 characters (digits and upper-case
// letters without I, L, O, U); else "canonicalnode: root id must be velmoid_ + 26 Crockford
// base32 characters".
base::Result<std::string> ParseRootID(std::string_view text);

// "-" or ^[a-z0-9][a-z0-9._-]{0,31}/[a-z0-9][a-z0-9._-]{0,31}$; else "canonicalnode:
// platform must look like <os>/<arch> or be "-", got %q".
base::Result<Platform> ParsePlatform(std::string_view text);

// True for the three classes.
bool IsClass(std::string_view text);

// "p2p", "relay", "storage" or ^[a-z][a-z0-9-]{0,30}\.v[1-9][0-9]{0,3}$; else
// "canonicalnode: unknown capability %q (p2p, relay, storage or a <profile>.v<N> id)".
base::Result<Capability> ParseCapability(std::string_view text);

// ParseCapability of each text in order (the first error is returned), then
// NormalizeCapabilities.
base::Result<std::vector<Capability>> ParseCapabilities(const std::vector<std::string>& texts);

// A sorted copy (byte order) without duplicates; the argument is not changed.
std::vector<Capability> NormalizeCapabilities(const std::vector<Capability>& list);

// Text types derived from std::string (NodeID, CapabilityState) are written in JSON as
// their text.
template <class T>
concept textType = std::derived_from<T, std::string> && !std::same_as<T, std::string>;

}  // namespace canonicalnode

namespace dpwire::json_internal {

template <canonicalnode::textType T>
struct Codec<T> {
  static std::string* text(void* m) { return static_cast<std::string*>(static_cast<T*>(m)); }
  static const std::string* text(const void* m) {
    return static_cast<const std::string*>(static_cast<const T*>(m));
  }
  static void decode(const Value& in, void* m, DecodeCtx& c) {
    Codec<std::string>::kOps.decode(in, text(m), c);
  }
  static void encode(const void* m, nlohmann::ordered_json& out) {
    Codec<std::string>::kOps.encode(text(m), out);
  }
  static bool empty(const void* m) { return text(m)->empty(); }
  static constexpr CodecOps kOps{&decode, &encode, &empty};
};

}  // namespace dpwire::json_internal

#endif  // NODE_CANONICALNODE_IDENTITY_H_
