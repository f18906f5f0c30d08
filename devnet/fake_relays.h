// Relay nodes of the devnet as the directory lists them: each with its own Ed25519 key (its
// node id) and a directory entry of fixed, valid placeholder values. Made on one thread;
// the values are then plain data.
#ifndef DEVNET_FAKE_RELAYS_H_
#define DEVNET_FAKE_RELAYS_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "node/base/error.h"
#include "node/dpwire/directory.h"
#include "node/dpwire/sign.h"

namespace devnet {

// The profile every fake relay offers, and the directory space that goes with it.
inline constexpr std::string_view kRelayProfile = "probe.v1";
dpwire::Space DefaultSpace();

struct FakeRelay {
  // The relay's own key; entry.Node is its node id. Relay servers sign with it.
  std::shared_ptr<const dpwire::Signer> key;
  dpwire::DirNode entry;

  dpwire::CandidateNode AsCandidate() const {
    return dpwire::CandidateNode{entry.Node, entry.Endpoint, entry.AdmittedUntil};
  }
};

// count relays, the i-th (from 0) at endpoint(i), admitted until admitted_until. Class
// "velmo_first_party", one shared provider, region "local", residual "NO_BACKUP", the
// profile kRelayProfile; the descriptor digest is a placeholder until a relay serves its
// descriptor.
base::Result<std::vector<FakeRelay>> MakeFakeRelays(int count,
                                                    const std::function<std::string(int)>& endpoint,
                                                    std::int64_t admitted_until);

// The directory entries of relays, in their order.
std::vector<dpwire::DirNode> Entries(const std::vector<FakeRelay>& relays);

}  // namespace devnet

#endif  // DEVNET_FAKE_RELAYS_H_
