#include "node/desktopnode/peers/peer_pass.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "node/base/format.h"
#include "node/base/text.h"
#include "node/desktopnode/peers/peer_verify.h"

namespace desktopnode {
namespace {

const PeerState* previousState(const PeerTable& table, const std::string& id) {
  auto it = table.find(id);
  return it == table.end() ? nullptr : &it->second;
}

// Runs the checks of the sample, at most limits.parallel at once; a node whose turn comes
// after the pass deadline keeps an empty slot.
std::vector<std::optional<PeerState>> checkSample(
    const base::Context& passCtx, const PeerPassEnv& env, const PeerTable& table,
    const std::vector<const dpwire::DirNode*>& nodes) {
  std::vector<std::optional<PeerState>> slots(nodes.size());
  std::atomic<std::size_t> next{0};
  // Each worker writes only the slots it takes and reads only their nodes and previous
  // states; the table and the settings are not changed while the workers run.
  auto work = [&] {
    for (;;) {
      if (passCtx.Done()) return;
      const std::size_t k = next.fetch_add(1);
      if (k >= nodes.size()) return;
      const dpwire::DirNode& node = *nodes[k];
      const base::Context peerCtx = passCtx.WithTimeout(env.limits.per_peer);
      slots[k] = verifyPeer(peerCtx, *env.client, env.network->Env, previousState(table, node.Node),
                            *env.clock, node);
      peerCtx.Cancel();
    }
  };
  const std::size_t workers = std::min(std::max<std::size_t>(env.limits.parallel, 1), nodes.size());
  {
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i) {
      // Out of threads: the workers already running share out the rest of the sample, so
      // the pass gets slower, never lost, and nothing is thrown into the main loop.
      try {
        threads.emplace_back(work);
      } catch (const std::system_error&) {
        break;
      }
    }
    if (threads.empty()) work();
  }
  return slots;
}

std::string changeEntry(const Peer& peer) {
  if (fullyVerified(peer)) {
    return base::Format("Verified %s (%s): signed descriptor, hello for %d profile(s), ready",
                        base::shortID(peer.NodeID), peer.Class,
                        static_cast<std::int64_t>(peer.Profiles.size()));
  }
  return base::Format("Could not fully verify %s: %s", base::shortID(peer.NodeID),
                      peerSummary(peer));
}

// Drops the entries checked longest ago until at most limit remain; among equal check times
// the smaller NodeID goes first, so the outcome never depends on the table's order.
void trimTable(PeerTable& table, std::size_t limit) {
  while (table.size() > limit) {
    auto oldest = table.begin();
    for (auto it = std::next(table.begin()); it != table.end(); ++it) {
      if (it->second.Record.CheckedAt < oldest->second.Record.CheckedAt) oldest = it;
    }
    table.erase(oldest);
  }
}

}  // namespace

std::vector<dpwire::DirNode> admittedNodes(const dpwire::Directory& dir, std::int64_t now) {
  std::vector<dpwire::DirNode> out;
  for (const dpwire::DirNode& n : dir.Nodes) {
    if (n.AdmittedUntil > now) out.push_back(n);
  }
  std::stable_sort(out.begin(), out.end(), [](const dpwire::DirNode& a, const dpwire::DirNode& b) {
    return a.Node < b.Node;
  });
  return out;
}

std::vector<std::size_t> peerSample(std::size_t count, std::int64_t round, std::size_t size) {
  std::vector<std::size_t> out;
  if (count <= size) {
    for (std::size_t i = 0; i < count; ++i) out.push_back(i);
    return out;
  }
  // In 128 bits, and never negative, so no round count can overflow or misplace the start.
  const __int128 n = static_cast<__int128>(count);
  const __int128 start = ((static_cast<__int128>(round) * static_cast<__int128>(size)) % n + n) % n;
  for (std::size_t j = 0; j < size; ++j) {
    out.push_back(static_cast<std::size_t>((start + static_cast<__int128>(j)) % n));
  }
  return out;
}

PeerPassResult verifyPeers(const base::Context& ctx, const PeerPassEnv& env, PeerPass pass) {
  PeerPassResult result;
  const std::vector<dpwire::DirNode> admitted = admittedNodes(pass.Directory, pass.Now);
  std::vector<const dpwire::DirNode*> sample;
  for (std::size_t i : peerSample(admitted.size(), pass.Round, env.limits.sample)) {
    sample.push_back(&admitted[i]);
  }

  const base::Context passCtx = ctx.WithTimeout(env.limits.per_pass);
  std::vector<std::optional<PeerState>> slots = checkSample(passCtx, env, pass.Peers, sample);
  passCtx.Cancel();
  if (ctx.Done()) {
    // The daemon is stopping: nothing of this pass is kept.
    result.canceled = true;
    result.Peers = std::move(pass.Peers);
    return result;
  }

  PeerTable& table = pass.Peers;
  for (std::optional<PeerState>& slot : slots) {
    if (!slot) continue;
    const Peer& now = slot->Record;
    const PeerState* before = previousState(table, now.NodeID);
    if (before == nullptr || peerSummary(before->Record) != peerSummary(now)) {
      result.Events.push_back(changeEntry(now));
    }
    env.log.Printf("event=peer node=%s descriptor=%s ready=%s accounting=%s hello=%v", now.NodeID,
                   now.Descriptor, now.Ready, now.Accounting, now.Hello);
    std::string id = now.NodeID;
    table.insert_or_assign(std::move(id), std::move(*slot));
  }

  std::set<std::string_view> admittedIDs;
  for (const dpwire::DirNode& n : admitted) admittedIDs.insert(n.Node);
  for (auto it = table.begin(); it != table.end();) {
    if (admittedIDs.contains(it->first)) {
      ++it;
      continue;
    }
    result.Events.push_back(base::Format("%s is no longer admitted", base::shortID(it->first)));
    it = table.erase(it);
  }

  trimTable(table, env.limits.table);
  result.Peers = std::move(table);
  return result;
}

}  // namespace desktopnode
