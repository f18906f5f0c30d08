// The app's cost of reading the status document, which its poll pays every 2 seconds: the
// app's reader on what a long-running contributing node writes (64 peers, 50 activity
// entries, 20 receipts, the contribution and owner blocks with a preview), the bytes made
// by the daemon's own encoder; and one derivation of every display model the window and the
// tray menu show from that document, which the views pay on every refresh.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/long_running_status.h"
#include "desktop/core/activity_item.h"
#include "desktop/core/cards.h"
#include "desktop/core/contribution_panel.h"
#include "desktop/core/node_status.h"
#include "desktop/core/overview.h"
#include "desktop/core/owner_panel.h"
#include "desktop/core/velmo_id_card.h"
#include "node/desktopnode/status_document.h"

namespace {

using namespace desktopnode;

using bench::hexID;
using bench::kEvents;
using bench::kNow;
using bench::kPeers;
constexpr int kReceipts = 20;

JsonBlock reach() {
  return JsonBlock{{"env", "development"},
                   {"control", "https://127.0.0.1:8443"},
                   {"reachable", true},
                   {"error", ""},
                   {"checked_at", kNow - 20}};
}

Contribution contribution() {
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
                     {"network", reach()},
                     {"public_endpoint_required", false},
                     {"payout_enabled", false},
                     {"updated_at", kNow}};
  c.Summary = JsonBlock{{"schema", "velmo-korvex/probe-contribution@1"},
                        {"role", "probe.v1"},
                        {"node_id", hexID(1000)},
                        {"state", "ACTIVE"},
                        {"round", 472222},
                        {"assignments", 4},
                        {"reported", 3},
                        {"receipts",
                         {{"verified", 1800},
                          {"negative_corroborated", 12},
                          {"negative_uncorroborated", 30},
                          {"negative_contradicted", 2},
                          {"negative_voided", 1}}},
                        {"work_units", 1812},
                        {"accounting", "control-plane-signed"},
                        {"payout", {{"enabled", false}, {"status", "DISABLED"}}},
                        {"network", reach()},
                        {"updated_at", kNow}};
  for (int i = 0; i < kReceipts; ++i) {
    c.Receipts.push_back(ReceiptSummary{hexID(5000 + i), 1845 - i, 472222 - i / 4, hexID(i),
                                        "probe.v1", "hello", "VERIFIED", 1, "devnet-probe-ed25519",
                                        kNow - 60 * i});
  }
  c.LastRound = RoundView{472222, 4, 4, 3, 1, 0, 0, kNow - 40, ""};
  c.Action = ActionView{"0123456789abcdef", "join", "done", "", kNow - 86400, kNow - 86399};
  c.NextStepAt = kNow + 20;
  return c;
}

OwnerView owner() {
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

std::string document() {
  StatusParts p = bench::longRunningParts();
  p.Contribution = contribution();
  p.Owner = owner();
  return EncodeStatus(BuildStatus(p, bench::longRunningPeers(), std::chrono::seconds(300)));
}

void BM_AppStatusDecode(benchmark::State& state) {
  const std::string bytes = document();
  const std::optional<vk::NodeStatus> once = vk::NodeStatus::decode(bytes);
  if (!once || once->peers.size() != kPeers || once->activity.size() != kEvents ||
      !once->contribution || once->contribution->receipts.size() != kReceipts || !once->owner ||
      !once->owner->preview) {
    state.SkipWithError("the app does not read the daemon's document");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(vk::NodeStatus::decode(bytes));
  }
  state.counters["doc_bytes"] = static_cast<double>(bytes.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_AppStatusDecode);

void BM_AppDeriveEveryModel(benchmark::State& state) {
  const std::optional<vk::NodeStatus> status = vk::NodeStatus::decode(document());
  if (!status) {
    state.SkipWithError("the app does not read the daemon's document");
    return;
  }
  const vk::SupervisorState running = vk::SupervisorState::running(4242);
  const vk::ReleaseTier tier = vk::ReleaseTier::devPreview;
  const std::optional<std::string> name = std::string("Velmo Devnet");
  const std::optional<std::string> signer = std::string("devnet-probe · ed25519:0x0000…0008");
  for (auto _ : state) {
    benchmark::DoNotOptimize(vk::Overview::derive(std::nullopt, running, status));
    benchmark::DoNotOptimize(vk::NetworkCard::derive(status, name, tier));
    benchmark::DoNotOptimize(vk::ContributionCard::derive(status, tier));
    benchmark::DoNotOptimize(vk::CapabilityCard::derive(status, tier));
    benchmark::DoNotOptimize(
        vk::ContributionPanel::derive(running, status, std::nullopt, signer, tier));
    const vk::OwnerPanel owner = vk::OwnerPanel::derive(running, status, std::nullopt);
    benchmark::DoNotOptimize(vk::VelmoIDCard::derive(owner));
    benchmark::DoNotOptimize(vk::ActivityItem::timeline(status->activity, "Velmo Devnet"));
  }
}
BENCHMARK(BM_AppDeriveEveryModel);

}  // namespace
