/*
 * Builds the devnet's relay fixtures. Each relay gets its own random Ed25519 signer, a node id
 * derived from that signer's public key, and a directory entry. The entry holds constants shared
 * by every relay, an endpoint the caller picks by index, and a fresh salt from NewID16. Entries
 * copies the entries out, in order, for building a directory listing.
 */
#include "devnet/fake_relays.h"

#include "devnet/signing_keys.h"
#include "node/dpwire/canon.h"
#include "node/dpwire/keys.h"

namespace devnet {

dpwire::Space DefaultSpace() { return dpwire::Space{"velmo", std::string(kRelayProfile), 1}; }

base::Result<std::vector<FakeRelay>> MakeFakeRelays(int count,
                                                    const std::function<std::string(int)>& endpoint,
                                                    std::int64_t admitted_until) {
  // Provider and conformance are computed once, outside the loop, so every relay carries identical
  // values.
  const std::string provider = dpwire::Digest("velmo-devnet provider");
  const std::string conformance = "velmo-relay-conformance.v1@" + dpwire::Digest("velmo-devnet");
  std::vector<FakeRelay> relays;
  for (int i = 0; i < count; ++i) {
    auto key = NewRandomEd25519Signer();
    if (!key.ok()) return key.error();
    auto salt = dpwire::NewID16();
    if (!salt.ok()) return salt.error();
    FakeRelay r;
    r.key = std::move(*key);
    r.entry.Node = dpwire::NodeIDOf(r.key->Public());
    r.entry.Provider = provider;
    r.entry.Class = "velmo_first_party";
    r.entry.Endpoint = endpoint(i);
    r.entry.Profiles = {std::string(kRelayProfile)};
    r.entry.Region = "local";
    r.entry.Residual = "NO_BACKUP";
    r.entry.Conformance = conformance;
    r.entry.AdmittedUntil = admitted_until;
    r.entry.DescriptorDigest = dpwire::Digest("descriptor of " + r.entry.Node);
    r.entry.PlacementSalt = std::move(*salt);
    // Each entry is validated before it is kept. The first invalid entry or failed key or salt
    // aborts the whole call, and no partial list is returned. A count of zero or less returns an
    // empty vector.
    if (base::Error err = r.entry.validate(); err) return err;
    relays.push_back(std::move(r));
  }
  return relays;
}

std::vector<dpwire::DirNode> Entries(const std::vector<FakeRelay>& relays) {
  std::vector<dpwire::DirNode> out;
  out.reserve(relays.size());
  for (const FakeRelay& r : relays) out.push_back(r.entry);
  return out;
}

}  // namespace devnet
