// The three records that describe one relay node: the control plane's signed entry for it,
// the node's own signed descriptor (whose digest the directory pins) and the signed hello a
// relay node returns to a probe. Plain values; any thread may use a value it holds.
#ifndef NODE_DPWIRE_NODE_RECORDS_H_
#define NODE_DPWIRE_NODE_RECORDS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "node/base/error.h"
#include "node/dpwire/envelope.h"
#include "node/dpwire/keys.h"
#include "node/dpwire/sign.h"

namespace dpwire {

// Envelope name ("v") of a node entry.
inline constexpr std::string_view kNodeEntryEnvelopeName = "relay-node-v2";

// Longest validity of a node entry, in seconds.
inline constexpr std::int64_t kMaxNodeEntryLifetime = 300;

// The control plane's entry for one relay node, verified with the directory keys.
struct NodeEntry : Signable {
  std::string Authority;
  std::string KeyID;
  std::string Env;
  std::string Node;
  std::string Provider;
  std::string Endpoint;
  std::vector<std::string> Profiles;
  std::string Residual;
  bool Candidate = false;
  std::int64_t AdmittedUntil = 0;
  std::string DescriptorDigest;
  std::int64_t IssuedAt = 0;
  std::int64_t ExpiresAt = 0;

  // The general rules ("node entry is malformed") come before the profile and residual
  // rules, so a broken header is what gets reported.
  base::Result<std::string> Canonical() const override;

  template <class V>
  void Fields(V& v) {
    v.Field("authority", Authority);
    v.Field("key_id", KeyID);
    v.Field("env", Env);
    v.Field("node", Node);
    v.Field("provider", Provider);
    v.Field("endpoint", Endpoint);
    v.Field("profiles", Profiles);
    v.Field("residual", Residual);
    v.Field("candidate", Candidate);
    v.Field("admitted_until", AdmittedUntil);
    v.Field("descriptor_digest", DescriptorDigest);
    v.Field("issued_at", IssuedAt);
    v.Field("expires_at", ExpiresAt);
  }
};

// The node entry as served: "v", the entry's keys, "sig".
using NodeEntryEnvelope = KeyedEnvelope<NodeEntry, kNodeEntryEnvelopeName>;

// A relay node's description of itself, signed with its own key (verify with VerifyObject
// and NodeKey(Node)).
struct Descriptor : Signable {
  std::string Node;
  std::string Provider;
  std::string Env;
  std::string Endpoint;
  std::vector<std::string> Profiles;
  std::string Region;
  std::string Residual;
  std::string Software;
  std::int64_t IssuedAt = 0;

  base::Result<std::string> Canonical() const override;
  // Digest of the canonical text: what the directory pins as the node's descriptor_digest.
  base::Result<std::string> DescriptorDigest() const;

  template <class V>
  void Fields(V& v) {
    v.Field("node", Node);
    v.Field("provider", Provider);
    v.Field("env", Env);
    v.Field("endpoint", Endpoint);
    v.Field("profiles", Profiles);
    v.Field("region", Region);
    v.Field("residual", Residual);
    v.Field("software", Software);
    v.Field("issued_at", IssuedAt);
  }
};

// The descriptor as served: its keys and "sig" in one flat object, without "v".
using SignedDescriptor = SignedRecord<Descriptor>;

// A relay node's answer to a hello request, signed with its own key (verify with
// VerifyObject and NodeKey(Node)). Offered must be sorted; selected must be one of them.
struct Hello : Signable {
  std::string Node;
  std::string Env;
  std::string Endpoint;
  std::string Selected;
  std::vector<std::string> Offered;
  std::string ClientNonce;
  std::int64_t ServerTime = 0;
  std::string DescriptorDigest;

  base::Result<std::string> Canonical() const override;

  template <class V>
  void Fields(V& v) {
    v.Field("node", Node);
    v.Field("env", Env);
    v.Field("endpoint", Endpoint);
    v.Field("selected", Selected);
    v.Field("offered", Offered);
    v.Field("client_nonce", ClientNonce);
    v.Field("server_time", ServerTime);
    v.Field("descriptor_digest", DescriptorDigest);
  }
};

// The hello as served: its keys and "sig" in one flat object, without "v".
using SignedHello = SignedRecord<Hello>;

// The evidence of a successful probe: the digest of the hello's canonical text, or the
// hello's own error.
base::Result<std::string> HelloEvidence(const Hello& hello);

}  // namespace dpwire

#endif  // NODE_DPWIRE_NODE_RECORDS_H_
