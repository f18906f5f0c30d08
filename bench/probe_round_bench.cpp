// One probe round of 256 assignments by a joined, admitted prober over the real libcurl
// client against the devnet (control plane, probe service and 256 relays on 127.0.0.1 with
// the test CA), the relays answering every hello after a fixed delay. Set against the ideal
// of a round that only waits, 256 / Parallel hello delays; the delay 0 row shows what an
// assignment costs beyond waiting (a target lookup, a hello and a report, on the client's
// kept connections, plus signing and verifying). Peak memory is the whole process's, so it holds
// the devnet's server threads as well as the prober's workers.
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "devnet/control_plane.h"
#include "devnet/presets.h"
#include "devnet/probe_service.h"
#include "devnet/relay_servers.h"
#include "devnet/signing_keys.h"
#include "node/base/clock.h"
#include "node/base/context.h"
#include "node/httpclient/curl_client.h"
#include "node/probenode/network.h"
#include "node/probenode/prober.h"
#include "testsupport/temp_dir.h"

namespace probenode {
namespace {

// The most a round holds, and so many relays with one profile each.
constexpr int kAssignments = 256;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "probe_round_bench: %s\n", what.c_str());
  std::exit(1);
}

// A "Vm…:" line of /proc/self/status in kB, 0 when it cannot be read.
std::int64_t procStatusKb(std::string_view key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) == 0 && line.size() > key.size() &&
        line[key.size()] == ':') {
      return std::strtoll(line.c_str() + key.size() + 1, nullptr, 10);
    }
  }
  return 0;
}

// Sets VmHWM back to the current VmRSS, so the peak of a row is its own and not that of a
// row before it. False where the kernel does not offer it.
bool resetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return out.good();
}

// Everything one row needs, made before the timed round: the devnet, the joined prober.
struct Rig {
  testsupport::TempDir dir;
  std::unique_ptr<devnet::ControlPlane> cp;
  std::unique_ptr<devnet::RelayServers> relays;
  std::shared_ptr<devnet::ProbeService> probe;
  std::unique_ptr<Prober> prober;
};

std::unique_ptr<Rig> makeRig(base::Duration delay, int parallel) {
  auto rig = std::make_unique<Rig>();
  auto cp = devnet::ControlPlane::Start();
  if (!cp.ok()) die(cp.error().text());
  rig->cp = std::move(*cp);

  devnet::RelayServersOptions ro;
  ro.count = kAssignments;
  auto relays = devnet::RelayServers::Start(rig->cp->ca(), ro);
  if (!relays.ok()) die(relays.error().text());
  rig->relays = std::move(*relays);
  devnet::RelayBehavior slow;
  slow.delay = delay;
  rig->relays->SetAllBehaviors(slow);
  rig->cp->SetNodes(rig->relays->Entries());

  devnet::ProbeServiceOptions po;
  po.round_seconds = 3600;  // the round cannot roll over while it is measured
  po.assignments_per_round = kAssignments;
  auto probe = devnet::ProbeService::Attach(*rig->cp, po);
  if (!probe.ok()) die(probe.error().text());
  rig->probe = *probe;

  auto network = ParseNetwork(devnet::ProbePresetJSON(devnet::PresetValuesFor(*rig->cp)));
  if (!network.ok()) die(network.error().text());
  auto signer = devnet::NewRandomEd25519Signer();
  if (!signer.ok()) die(signer.error().text());
  httpclient::CurlOptions co;
  co.user_agent = std::string(kUserAgent);
  co.ca_file = rig->cp->ca().ca_file();
  co.ca_file_from_env = false;
  Config cfg;
  cfg.Network = *network;
  cfg.Node = *signer;
  cfg.StateFile = rig->dir.File("probe-state.json");
  cfg.Software = "velmo-desktop-node-1.0.0";
  cfg.HTTP = std::make_shared<httpclient::CurlClient>(co);
  cfg.Now = &base::RealClock();
  cfg.Parallel = parallel;
  auto prober = New(std::move(cfg));
  if (!prober.ok()) die(prober.error().text());
  rig->prober = std::move(*prober);

  JoinResult joined = rig->prober->act(base::Context::Background(), "joined", "join");
  if (joined.err) die("join: " + joined.err.text());
  if (!joined.status || !joined.status->Admission ||
      joined.status->Admission->State != "ADMITTED") {
    die("join: not admitted");
  }
  return rig;
}

void BM_ProbeRound(benchmark::State& state) {
  const auto delay = std::chrono::milliseconds(state.range(0));
  const int parallel = static_cast<int>(state.range(1));
  std::signal(SIGPIPE, SIG_IGN);
  if (httpclient::GlobalInit()) die("curl does not start");
  std::unique_ptr<Rig> rig = makeRig(delay, parallel);
  const base::Context ctx = base::Context::Background();

  const bool peak_reset = resetPeak();
  const std::int64_t rss_before = procStatusKb("VmRSS");
  RoundOutcome round;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    round = rig->prober->RunRound(ctx);
    benchmark::DoNotOptimize(round);
  }
  const double wall_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const std::int64_t hwm_after = procStatusKb("VmHWM");

  if (round.err) state.SkipWithError(("round: " + round.err.text()).c_str());
  if (round.result.Assigned != kAssignments || round.result.Accepted != kAssignments) {
    state.SkipWithError("not every assignment was accepted");
  }
  const double ideal_ms =
      static_cast<double>(kAssignments) / parallel * static_cast<double>(delay.count());
  state.counters["ideal_ms"] = ideal_ms;
  // What an assignment costs a worker beyond waiting on its hello.
  state.counters["overhead_ms"] = (wall_ms - ideal_ms) * parallel / kAssignments;
  state.counters["accepted"] = static_cast<double>(round.result.Accepted);
  state.counters["rss_before_kB"] = static_cast<double>(rss_before);
  state.counters["hwm_kB"] = static_cast<double>(hwm_after);
  if (!peak_reset) state.SetLabel("VmHWM not reset: peak of the whole run so far");
  rig->relays->Shutdown();
  rig->cp->Shutdown();
}

// One round per row: a second pass in the same round finds nothing left to probe.
BENCHMARK(BM_ProbeRound)
    ->ArgNames({"delay_ms", "parallel"})
    ->Args({0, 4})
    ->ArgsProduct({{50, 200}, {4, 8, 16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
}  // namespace probenode
