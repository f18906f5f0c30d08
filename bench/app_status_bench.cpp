// The app's cost of reading the status document, which its poll pays every 2 seconds: the
// app's reader on what a long-running contributing node writes (64 peers, 50 activity
// entries, 20 receipts, the contribution and owner blocks with a preview), the bytes made
// by the daemon's own encoder; and one derivation of every display model the window and the
// tray menu show from that document, which the views pay on every refresh.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/contributing_status.h"
#include "desktop/core/activity_item.h"
#include "desktop/core/cards.h"
#include "desktop/core/contribution_panel.h"
#include "desktop/core/node_status.h"
#include "desktop/core/overview.h"
#include "desktop/core/owner_panel.h"
#include "desktop/core/velmo_id_card.h"
#include "desktop/platform/locale_time_format.h"
#include "node/desktopnode/status/status_document.h"

namespace {

using namespace desktopnode;

using bench::kEvents;
using bench::kPeers;
using bench::kReceipts;

std::string document() { return bench::contributingNodeDocument(); }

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
  const vk::LocaleTimeFormat times("en_US");
  for (auto _ : state) {
    benchmark::DoNotOptimize(vk::Overview::derive(std::nullopt, running, status));
    benchmark::DoNotOptimize(vk::NetworkCard::derive(status, name, tier, times));
    benchmark::DoNotOptimize(vk::ContributionCard::derive(status, tier));
    benchmark::DoNotOptimize(vk::CapabilityCard::derive(status, tier));
    benchmark::DoNotOptimize(
        vk::ContributionPanel::derive(running, status, std::nullopt, signer, tier, times));
    const vk::OwnerPanel owner = vk::OwnerPanel::derive(running, status, std::nullopt, times);
    benchmark::DoNotOptimize(vk::VelmoIDCard::derive(owner));
    benchmark::DoNotOptimize(vk::ActivityItem::timeline(status->activity, "Velmo Devnet"));
  }
}
BENCHMARK(BM_AppDeriveEveryModel);

}  // namespace
