// The control plane's two signed lists of the relay network: the directory (admitted relay
// nodes and the network's spaces) and the candidate list (nodes waiting for admission), with
// their envelopes and the residual policy rule the node records share. Plain values; any
// thread may validate, canonicalise or verify a value it holds.
#ifndef NODE_DPWIRE_DIRECTORY_H_
#define NODE_DPWIRE_DIRECTORY_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "node/base/error.h"
#include "node/dpwire/canon.h"
#include "node/dpwire/envelope.h"
#include "node/dpwire/keys.h"
#include "node/dpwire/sign.h"

namespace dpwire {

// Envelope names ("v") of the two lists.
inline constexpr std::string_view kDirectoryEnvelopeName = "relay-directory-v2";
inline constexpr std::string_view kCandidatesEnvelopeName = "relay-candidates-v2";

// Seconds a node may keep residual data: "NO_BACKUP" is 0, "BACKUP_MAX_SEC=<n>" is n (a wire
// integer above 0). Errors: "residual seconds malformed", "residual policy must be NO_BACKUP
// or BACKUP_MAX_SEC=<n>".
base::Result<std::int64_t> ResidualSeconds(std::string_view text);

// True when texts is non-empty and strictly ascending in byte order: the profile lists of
// the relay records, whose order is part of what is signed.
bool isSortedSet(const std::vector<std::string>& texts);

// One space of the network: an app, a profile and its shard count.
struct Space {
  std::string App;
  std::string Profile;
  std::int64_t ShardCount = 0;

  template <class V>
  void Fields(V& v) {
    v.Field("app", App);
    v.Field("profile", Profile);
    v.Field("shard_count", ShardCount);
  }
};

// One admitted relay node of the directory.
struct DirNode {
  std::string Node;
  std::string Provider;
  std::string Class;
  std::string Endpoint;
  std::vector<std::string> Profiles;
  std::string Region;
  std::string Residual;
  std::string Conformance;
  std::int64_t AdmittedUntil = 0;
  std::string DescriptorDigest;
  std::string PlacementSalt;

  // The node rules in their fixed order; the first that fails decides.
  base::Error validate() const;
  // The value of the node's "node" line: the eleven parts joined by single blanks. Call
  // only on a node that passed validate.
  std::string line() const;
  // Appends that line to c without building the value first.
  void writeLine(canon& c) const;

  template <class V>
  void Fields(V& v) {
    v.Field("node", Node);
    v.Field("provider", Provider);
    v.Field("class", Class);
    v.Field("endpoint", Endpoint);
    v.Field("profiles", Profiles);
    v.Field("region", Region);
    v.Field("residual", Residual);
    v.Field("conformance", Conformance);
    v.Field("admitted_until", AdmittedUntil);
    v.Field("descriptor_digest", DescriptorDigest);
    v.Field("placement_salt", PlacementSalt);
  }

 private:
  // Calls f with the eleven parts of the line, in their order.
  template <class F>
  void withParts(F&& f) const;
};

// The signed directory. Spaces are sorted by app and profile, nodes by node id.
struct Directory : Signable {
  std::string Authority;
  std::string KeyID;
  std::string Env;
  std::int64_t Generation = 0;
  std::int64_t IssuedAt = 0;
  std::int64_t NotBefore = 0;
  std::int64_t ExpiresAt = 0;
  std::vector<Space> Spaces;
  std::vector<DirNode> Nodes;

  // Header, then each space, then each node; the first failing rule decides. No field is
  // compared with the clock.
  base::Error Validate() const;
  // Validate, then the text. A directory that fails any rule has no text.
  base::Result<std::string> Canonical() const override;

  template <class V>
  void Fields(V& v) {
    v.Field("authority", Authority);
    v.Field("key_id", KeyID);
    v.Field("env", Env);
    v.Field("generation", Generation);
    v.Field("issued_at", IssuedAt);
    v.Field("not_before", NotBefore);
    v.Field("expires_at", ExpiresAt);
    v.Field("spaces", Spaces);
    v.Field("nodes", Nodes);
  }
};

// The directory as served: "v", the directory's keys, "sig", in one flat object.
using DirectoryEnvelope = KeyedEnvelope<Directory, kDirectoryEnvelopeName>;

// One node waiting for admission.
struct CandidateNode {
  std::string Node;
  std::string Endpoint;
  std::int64_t AdmittedUntil = 0;

  template <class V>
  void Fields(V& v) {
    v.Field("node", Node);
    v.Field("endpoint", Endpoint);
    v.Field("admitted_until", AdmittedUntil);
  }
};

// The signed candidate list, nodes sorted by node id.
struct Candidates : Signable {
  std::string Authority;
  std::string KeyID;
  std::string Env;
  std::int64_t IssuedAt = 0;
  std::int64_t ExpiresAt = 0;
  std::vector<CandidateNode> Nodes;

  // Checks each part as it is written; the first failing rule decides.
  base::Result<std::string> Canonical() const override;

  template <class V>
  void Fields(V& v) {
    v.Field("authority", Authority);
    v.Field("key_id", KeyID);
    v.Field("env", Env);
    v.Field("issued_at", IssuedAt);
    v.Field("expires_at", ExpiresAt);
    v.Field("nodes", Nodes);
  }
};

// The candidate list as served: "v", the list's keys, "sig".
using CandidatesEnvelope = KeyedEnvelope<Candidates, kCandidatesEnvelopeName>;

}  // namespace dpwire

#endif  // NODE_DPWIRE_DIRECTORY_H_
