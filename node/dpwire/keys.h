// Public keys of the relay network's signers (Ed25519 and ECDSA P-256), their text forms,
// the NodeID rule and the pinned key sets. Keys and key sets are immutable once made and
// may be shared by any number of threads.
#ifndef NODE_DPWIRE_KEYS_H_
#define NODE_DPWIRE_KEYS_H_

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "node/base/error.h"

struct evp_pkey_st;  // OpenSSL's EVP_PKEY, kept out of this header.

namespace dpwire {

// "unknown key": a record names a key id that the key set does not hold.
extern const base::Error ErrUnknownKey;
// "signature does not verify".
extern const base::Error ErrBadSignature;

enum class Alg { kNone, kEd25519, kEs256 };

// "ed25519", "es256", or "" for kNone.
std::string_view AlgName(Alg alg);

// A parsed public key. The key is loaded into OpenSSL once at parse time (the P-256 point
// decoded and checked, the Ed25519 key imported) and shared between copies, so
// verification never parses or imports it again.
class PublicKey {
 public:
  // The zero key: verifies nothing.
  PublicKey() = default;

  // The key text it was parsed from ("ed25519:0x…" or "es256:0x04…"); empty when zero.
  const std::string& String() const { return enc_; }
  bool IsZero() const { return enc_.empty(); }
  Alg alg() const { return alg_; }

  // True when sig_text ("0x" and 128 lowercase hex digits) is a valid signature of
  // message: pure Ed25519, or ECDSA P-256 over SHA-256 with r||s (both s and n-s accepted).
  bool Verify(std::string_view message, std::string_view sig_text) const;

  // Key texts are canonical (lowercase hex), so equal texts mean equal keys.
  friend bool operator==(const PublicKey& a, const PublicKey& b) { return a.enc_ == b.enc_; }

 private:
  friend base::Result<PublicKey> ParsePublicKey(std::string_view text);
  friend std::string NodeIDOf(const PublicKey& key);

  Alg alg_ = Alg::kNone;
  std::array<std::uint8_t, 32> ed_{};
  std::shared_ptr<evp_pkey_st> pkey_;
  std::string enc_;
};

// "ed25519:0x" + 64 lowercase hex digits, or "es256:0x04" + 128 lowercase hex digits (an
// uncompressed P-256 point). Errors carry fixed texts, never the input.
base::Result<PublicKey> ParsePublicKey(std::string_view text);

// The Ed25519 key that a node id ("0x" + 64 lowercase hex digits) stands for.
base::Result<PublicKey> NodeKey(std::string_view node_id);

// "0x" + the 64 hex digits of an Ed25519 key; "" for any other key, so such a signer
// never matches a node id.
std::string NodeIDOf(const PublicKey& key);

// Pinned keys by key id.
class KeySet {
 public:
  using Map = std::map<std::string, PublicKey, std::less<>>;

  KeySet() = default;

  // The key stored under id, or nullptr. The pointer lives as long as this set.
  const PublicKey* Lookup(std::string_view id) const;
  // Stores key under id, replacing an earlier one. id should match tokenPattern; outside
  // text goes through ParseKeySet, which checks it.
  void Insert(std::string id, PublicKey key);

  const Map& keys() const { return keys_; }
  std::size_t size() const { return keys_.size(); }
  bool empty() const { return keys_.empty(); }

 private:
  Map keys_;
};

// "<id>=<key>" entries separated by ","; blanks around entries and empty entries are
// ignored, a bare "0x" + 64 hex digits is an Ed25519 key, and a repeated id keeps the later
// key. Errors: "key set entry must be <id>=<key>", "key %q: <key error>", "key set is empty".
base::Result<KeySet> ParseKeySet(std::string_view text);

}  // namespace dpwire

#endif  // NODE_DPWIRE_KEYS_H_
