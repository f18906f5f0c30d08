/*
 * Builds the status document from the runtime's parts and peer table, and its error form for a
 * failed start. Both forms start from the same fixed node block and pass error text through
 * cleanError. Peers are copied out of the table, and the only change is that a fresh accounting
 * word may be shown as stale, judged against the given time and verify period. The stored peer
 * state is never modified.
 */
#include "node/desktopnode/status/status_document.h"

#include <utility>

#include "node/base/text.h"

namespace desktopnode {
namespace {

// What reaches the document from an error: the home folder as "~", no control characters,
// about 200 bytes at most.
std::string cleanError(std::string_view text) { return base::sanitize(base::redactHome(text)); }

// Node block with model and accounting preset from the constants; every other node field stays
// default until the caller fills it.
NodeView fixedNode() {
  NodeView n;
  n.Model = std::string(kNodeModel);
  n.Accounting = std::string(kNodeAccounting);
  return n;
}

}  // namespace

std::string accountingAsWritten(const PeerState& peer, std::int64_t now,
                                base::Duration verifyEvery) {
  const std::string& word = peer.Record.Accounting;
  // Any word other than fresh, stale included, is shown unchanged.
  if (word != kAccountingFresh) return word;
  // Seconds against nanoseconds in 128 bits: neither an old observation nor a huge period
  // can overflow the comparison.
  const __int128 elapsed =
      (static_cast<__int128>(now) - peer.AcctObservedAt) * static_cast<__int128>(1'000'000'000);
  // Example: verifyEvery 60 s gives limit 180e9 ns. A summary observed 181 s ago gives 181e9 >
  // limit, so stale; one observed exactly 180 s ago stays fresh.
  const __int128 limit = static_cast<__int128>(verifyEvery.count()) * 3;
  return std::string(elapsed > limit ? kAccountingStale : kAccountingFresh);
}

Peer PeerForStatus(const PeerState& peer, std::int64_t now, base::Duration verify_every) {
  Peer out = peer.Record;
  out.Accounting = accountingAsWritten(peer, now, verify_every);
  return out;
}

std::vector<Capability> CapabilitiesOf(const std::vector<ProfileCount>& counts) {
  std::vector<Capability> out;
  out.reserve(counts.size());
  for (const ProfileCount& c : counts) {
    // Each capability is written as not serving, with the fixed reason and the directory's node
    // count.
    out.push_back(Capability{c.Profile, c.Nodes, false, std::string(kCapabilityReason)});
  }
  return out;
}

Status BuildStatus(StatusParts parts, const PeerTable& peers, base::Duration verify_every) {
  Status doc;
  doc.Schema = std::string(kStatusSchema);
  doc.Software = std::move(parts.Software);
  doc.PID = parts.PID;
  doc.State = std::move(parts.State);
  // The error is cleaned even when empty, so the document never carries raw error text.
  doc.Error = cleanError(parts.Error);
  doc.StartedAt = parts.StartedAt;
  doc.UpdatedAt = parts.Now;

  doc.Node = fixedNode();
  doc.Node.NodeID = std::move(parts.NodeID);
  doc.Node.IdentityCreated = parts.IdentityCreated;
  doc.Node.IdentitySince = parts.IdentitySince;
  doc.Node.Admission = std::move(parts.Admission);
  doc.Node.Capabilities = CapabilitiesOf(parts.ProfileCounts);

  doc.Network = std::move(parts.Network);
  // std::map iterates in byte order of the NodeIDs, the document's order.
  doc.Peers.reserve(peers.size());
  for (const auto& [id, state] : peers) {
    doc.Peers.push_back(PeerForStatus(state, parts.Now, verify_every));
  }
  doc.Activity = std::move(parts.Activity);
  doc.Contribution = std::move(parts.Contribution);
  doc.Owner = std::move(parts.Owner);
  return doc;
}

Status ErrorStatus(const Software& software, std::int64_t pid, std::int64_t now,
                   const base::Error& err) {
  Status doc;
  doc.Schema = std::string(kStatusSchema);
  doc.Software = software;
  doc.PID = pid;
  doc.State = std::string(kStateError);
  // Without an error the Error field stays empty.
  if (err) doc.Error = cleanError(err.text());
  doc.StartedAt = now;
  doc.UpdatedAt = now;
  doc.Node = fixedNode();
  doc.Node.Admission.State = std::string(kAdmissionUnknown);
  // The error form has no directory: admission unknown, network connecting, and every count 0.
  doc.Network.State = std::string(kNetConnecting);
  return doc;
}

}  // namespace desktopnode
