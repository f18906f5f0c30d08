// The status document of a node that has run for a long time: a full peer table (64 peers,
// each with two profiles) and a full activity list (50 entries), as the daemon's benchmarks
// write it and the app's benchmarks read it. Header only; any thread.
#ifndef BENCH_LONG_RUNNING_STATUS_H_
#define BENCH_LONG_RUNNING_STATUS_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "node/desktopnode/status/status_document.h"

namespace bench {

inline constexpr std::int64_t kNow = 1700000100;
inline constexpr int kPeers = 64;
inline constexpr int kEvents = 50;

// A NodeID-shaped id, distinct for each i.
inline std::string hexID(int i) {
  char buf[67];
  std::snprintf(buf, sizeof buf, "0x%064x", i + 1);
  return buf;
}

// Everything but the peers and the two role blocks.
inline desktopnode::StatusParts longRunningParts() {
  using namespace desktopnode;
  StatusParts p;
  p.Software = Software{"velmo-desktop-node", "1.0.0", "0123456789abcdef", "linux/amd64"};
  p.PID = 4242;
  p.State = "running";
  p.StartedAt = kNow - 86400 * 7;
  p.Now = kNow;
  p.NodeID = hexID(1000);
  p.IdentitySince = kNow - 86400 * 30;
  p.Network = NetView{"Velmo Devnet",
                      "devnet",
                      "development",
                      "https://127.0.0.1:8443",
                      "connected",
                      "",
                      42,
                      kNow - 60,
                      kNow + 3540,
                      kNow - 20,
                      kNow - 20,
                      kPeers,
                      kPeers,
                      {"probe.v1", "relay.v1"}};
  p.Admission = Admission{"candidate", kNow + 86400, kNow - 20};
  p.ProfileCounts = {{"probe.v1", kPeers}, {"relay.v1", kPeers / 2}};
  for (int i = 0; i < kEvents; ++i) {
    p.Activity.push_back(Event{kNow - kEvents + i, "peer",
                               "Verified " + hexID(i).substr(0, 6) + "\u2026" +
                                   hexID(i).substr(62) +
                                   " (velmo_first_party): signed descriptor, hello for 2 "
                                   "profile(s), ready"});
  }
  return p;
}

inline desktopnode::PeerTable longRunningPeers() {
  using namespace desktopnode;
  PeerTable table;
  for (int i = 0; i < kPeers; ++i) {
    PeerState s;
    s.Record = Peer{hexID(i),
                    "velmo_first_party",
                    "https://relay-" + std::to_string(i) + ".example.net:8443",
                    {"probe.v1", "relay.v1"},
                    kNow + 30 * 86400,
                    "verified",
                    {{"probe.v1", "verified"}, {"relay.v1", "failed:TIMEOUT"}},
                    "ok",
                    "ready",
                    "fresh",
                    kNow - 120,
                    kNow - 30,
                    35 + i};
    s.AcctObservedAt = kNow - 30;
    table.emplace(s.Record.NodeID, std::move(s));
  }
  return table;
}

}  // namespace bench

#endif  // BENCH_LONG_RUNNING_STATUS_H_
