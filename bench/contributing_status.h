// The status document of a long-running node that contributes and is bound (the peers and
// activity of long_running_status.h, 20 receipts, the contribution block and the owner block
// with a preview), made by the daemon's own encoder, and the same node's later documents as
// the app's 2-second poll reads them: two seconds on, with new times only or also a new round
// (its receipt and activity entry). Header only; any thread.
#ifndef BENCH_CONTRIBUTING_STATUS_H_
#define BENCH_CONTRIBUTING_STATUS_H_

#include <chrono>
#include <cstdint>
#include <string>

#include "bench/long_running_status.h"
#include "node/desktopnode/status/status_document.h"

namespace bench {

inline constexpr int kReceipts = 20;

namespace contributing {

inline desktopnode::JsonBlock reach(std::int64_t now) {
  return desktopnode::JsonBlock{{"env", "development"},
                                {"control", "https://127.0.0.1:8443"},
                                {"reachable", true},
                                {"error", ""},
                                {"checked_at", now - 20}};
}

// `rounds` rounds after the first read, at `now`.
inline desktopnode::Contribution contribution(int rounds, std::int64_t now) {
  using namespace desktopnode;
  Contribution c;
  c.Role = "probe.v1";
  c.ProbeKeys = "devnet-probe-ed25519=ed25519:0x" + hexID(7).substr(2);
  c.Join = JsonBlock{{"schema", "velmo-korvex/probe-join-status@1"},
                     {"role", "probe.v1"},
                     {"node_id", hexID(1000)},
                     {"state", "ACTIVE"},
                     {"reason", ""},
                     {"intent", "joined"},
                     {"admission",
                      {{"state", "ADMITTED"},
                       {"reason", "-"},
                       {"admitted_until", kNow + 86400},
                       {"renew_after", kNow + 3600},
                       {"generation", 9},
                       {"issued_at", kNow - 600}}},
                     {"network", reach(now)},
                     {"public_endpoint_required", false},
                     {"payout_enabled", false},
                     {"updated_at", now}};
  c.Summary = JsonBlock{{"schema", "velmo-korvex/probe-contribution@1"},
                        {"role", "probe.v1"},
                        {"node_id", hexID(1000)},
                        {"state", "ACTIVE"},
                        {"round", 472222 + rounds},
                        {"assignments", 4},
                        {"reported", 3},
                        {"receipts",
                         {{"verified", 1800 + rounds},
                          {"negative_corroborated", 12},
                          {"negative_uncorroborated", 30},
                          {"negative_contradicted", 2},
                          {"negative_voided", 1}}},
                        {"work_units", 1812 + rounds},
                        {"accounting", "control-plane-signed"},
                        {"payout", {{"enabled", false}, {"status", "DISABLED"}}},
                        {"network", reach(now)},
                        {"updated_at", now}};
  // Newest first: each round brings one more receipt in at the top.
  for (int i = -rounds; i < kReceipts - rounds; ++i) {
    c.Receipts.push_back(ReceiptSummary{hexID(5000 + i), 1845 - i, 472222 - i / 4, hexID(i),
                                        "probe.v1", "hello", "VERIFIED", 1, "devnet-probe-ed25519",
                                        kNow - 60 * i});
  }
  c.LastRound = RoundView{472222 + rounds, 4, 4, 3, 1, 0, 0, now - 40, ""};
  c.Action = ActionView{"0123456789abcdef", "join", "done", "", kNow - 86400, kNow - 86399};
  c.NextStepAt = now + 20;
  return c;
}

inline desktopnode::OwnerView owner() {
  using namespace desktopnode;
  OwnerView o;
  o.State = "BOUND";
  o.Registry = "https://127.0.0.1:8445";
  o.BindingLink =
      "https://127.0.0.1:8446/bind/?caps=probe.v1&node=" + hexID(1000) + "&platform=linux%2Famd64";
  o.Platform = "linux/amd64";
  o.Capabilities = {"probe.v1"};
  o.Ownership = "CANONICAL_BOUND";
  o.NodeStatus = "ACTIVE";
  o.Binding = "bnd_88f567fed72cfa2c98dcfbe1d6be0a04";
  o.CheckedAt = kNow - 100;
  o.Action = ActionView{"fedcba9876543210", "bind", "done", "", kNow - 3600, kNow - 3599};
  o.Preview = BindPreviewView{
      "00112233aabbccdd", "ready",       "",           "bnd_88f567fed72cfa2c98dcfbe1d6be0a04",
      hexID(1000),        "linux/amd64", {"probe.v1"}, "development",
      kNow - 3700,        kNow - 3100,   "B1A0-26EF",  "velmoid_BYZ1Y7F9P8CVJGTYENYN9MNXQF",
      kNow - 3650};
  return o;
}

}  // namespace contributing

// The document of the poll's read number `read` (0: the first one measured), two seconds
// after the one before; with `newRounds`, each of those reads also brought a round (its
// receipt and its activity entry: the list stays at 50 entries, the oldest giving way),
// otherwise only the times moved on. `pid`, when given, is the daemon's that writes it (the
// app takes a document for its running daemon's only when the pid is that daemon's).
inline std::string contributingNodeDocument(int read = 0, bool newRounds = true,
                                            std::int64_t pid = 0) {
  using namespace desktopnode;
  const int rounds = newRounds ? read : 0;
  StatusParts p = longRunningParts();
  if (pid != 0) p.PID = pid;
  p.Now = kNow + 2 * read;
  for (int i = 0; i < rounds; ++i) {
    p.Activity.erase(p.Activity.begin());
    p.Activity.push_back(Event{p.Now - rounds + i + 1, "contribution",
                               "Round " + std::to_string(472223 + i) +
                                   ": 4 assigned, 4 probed, 3 accepted with a signed receipt, 1 "
                                   "pending corroboration"});
  }
  p.Contribution = contributing::contribution(rounds, p.Now);
  p.Owner = contributing::owner();
  return EncodeStatus(BuildStatus(p, longRunningPeers(), std::chrono::seconds(300)));
}

}  // namespace bench

#endif  // BENCH_CONTRIBUTING_STATUS_H_
