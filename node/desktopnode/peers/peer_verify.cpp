/*
 * verifyPeer turns one directory entry into a PeerState by running, in this order and under the
 * caller's context, the descriptor check, one hello probe per listed profile, the readiness check
 * and the accounting check, then stamps the wall time and the elapsed monotonic time.
 * fullyVerified and peerSummary only read the Peer record it fills in; neither looks at the clock
 * or accounting fields.
 */
#include "node/desktopnode/peers/peer_verify.h"

#include <chrono>
#include <utility>

#include "node/desktopnode/follow/get_json.h"
#include "node/desktopnode/peers/peer_checks.h"
#include "node/dpprobe/hello_probe.h"

namespace desktopnode {

PeerState verifyPeer(const base::Context& ctx, httpclient::Client& client, std::string_view env,
                     const PeerState* previous, const base::Clock& clock,
                     const dpwire::DirNode& node) {
  // Taken before any request, so RTTMillis covers every check and probe, not a single round trip.
  const base::MonoTime start = clock.MonoNow();
  PeerState state;
  Peer& p = state.Record;
  p.NodeID = node.Node;
  p.Class = node.Class;
  p.Endpoint = node.Endpoint;
  p.Profiles = node.Profiles;
  p.AdmittedUntil = node.AdmittedUntil;
  // Stays unknown unless at least one hello verifies; failed hellos give no clock reading.
  p.Clock = std::string(kPeerClockUnknown);
  if (previous != nullptr) {
    // A summary that does not come through this time leaves the last verified one's times.
    p.AccountingAt = previous->Record.AccountingAt;
    state.AcctObservedAt = previous->AcctObservedAt;
  }

  p.Descriptor = checkDescriptor(ctx, client, env, node);

  bool anyVerified = false;
  bool clockOK = true;
  for (const std::string& profile : node.Profiles) {
    const dpprobe::ProbeResult r = dpprobe::Probe(ctx, client, env, node.Node, node.Endpoint,
                                                  profile, node.DescriptorDigest, clock);
    if (r.ok) {
      p.Hello[profile] = std::string(kPeerVerified);
      anyVerified = true;
      // One verified hello with a bad clock marks the whole peer skewed: for example, two verified
      // hellos with clock_ok true and false end as skewed.
      clockOK = clockOK && r.clock_ok;
    } else {
      p.Hello[profile] = std::string(kPeerHelloFailed) + r.failure;
    }
  }
  if (anyVerified) p.Clock = std::string(clockOK ? kPeerClockOK : kPeerClockSkewed);

  p.Ready = checkReady(ctx, client, node.Endpoint);

  base::Result<std::int64_t> issued = checkAccounting(ctx, client, env, node);
  const std::int64_t now = clock.Now().UnixSeconds();
  // A refused answer becomes invalid and any other error unreachable. AccountingAt and
  // AcctObservedAt then keep the values copied from previous, or zero when there is none.
  if (!issued.ok()) {
    p.Accounting = std::string(isRefused(issued.error()) ? kPeerInvalid : kPeerUnreachable);
  } else {
    state.AcctObservedAt = now;
    p.AccountingAt = *issued;
    p.Accounting = std::string(accountingAge(*issued, now));
  }

  p.CheckedAt = now;
  p.RTTMillis =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock.MonoNow() - start).count();
  return state;
}

bool fullyVerified(const Peer& peer) {
  // A node with no profiles has an empty Hello map and is never fully verified.
  if (peer.Descriptor != kPeerVerified || peer.Ready != kPeerReady || peer.Hello.empty()) {
    return false;
  }
  for (const auto& [profile, word] : peer.Hello) {
    if (word != kPeerVerified) return false;
  }
  return true;
}

std::string peerSummary(const Peer& peer) {
  std::string out = "descriptor " + peer.Descriptor + ", ready " + peer.Ready;
  // The map keeps its profiles in byte order.
  for (const auto& [profile, word] : peer.Hello) {
    if (word != kPeerVerified) out += ", hello " + profile + " " + word;
  }
  return out;
}

}  // namespace desktopnode
