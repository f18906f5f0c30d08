// One peer verification pass over 16 devnet relays (127.0.0.1, HTTPS, test CA) that answer
// every request after a fixed delay, against the ideal of a pass that only waits: 16 peers /
// 4 at a time = 4 peer times, a peer time being its 4 requests (descriptor, one hello,
// readiness, accounting) times the delay. The delay 0 row shows what the pass costs beyond
// waiting (signing and verifying, threads, a TLS handshake per worker). Each row runs once
// over HTTPS and once over the relays' plain HTTP server, to show what TLS adds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "devnet/relay_servers.h"
#include "node/base/clock.h"
#include "node/base/context.h"
#include "node/desktopnode/peers/peer_pass.h"
#include "node/httpclient/curl_client.h"
#include "testsupport/test_ca.h"

namespace desktopnode {
namespace {

constexpr int kRelays = 16;
constexpr int kRequestsPerPeer = 4;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "peer_pass_bench: %s\n", what.c_str());
  std::exit(1);
}

void BM_PeerPass(benchmark::State& state) {
  const auto delay = std::chrono::milliseconds(state.range(0));
  if (httpclient::GlobalInit()) die("curl does not start");
  testsupport::TestCa ca;
  devnet::RelayServersOptions options;
  options.count = kRelays;
  if (state.range(1) == 1) {
    for (int i = 0; i < kRelays; ++i) options.plain.insert(i);
  }
  auto relays = devnet::RelayServers::Start(ca, options);
  if (!relays.ok()) die(relays.error().text());
  devnet::RelayBehavior slow;
  slow.delay = delay;
  (*relays)->SetAllBehaviors(slow);

  httpclient::CurlOptions co;
  co.ca_file = ca.ca_file();
  co.ca_file_from_env = false;
  httpclient::CurlClient client(co);
  Network net;
  net.Env = (*relays)->env();
  PeerPass pass;
  pass.Directory.Nodes = (*relays)->Entries();
  const PeerPassEnv env(&client, &base::RealClock(), &net, base::Logger(),
                        std::chrono::seconds(300));
  const base::Context ctx = base::Context::Background();

  std::size_t verified = 0;
  for (auto _ : state) {
    pass.Now = base::RealClock().Now().UnixSeconds();
    PeerPassResult r = verifyPeers(ctx, env, pass);
    verified = 0;
    for (const auto& [id, s] : r.Peers) verified += s.Record.Descriptor == "verified" ? 1 : 0;
    benchmark::DoNotOptimize(r);
  }
  if (verified != kRelays) state.SkipWithError("not every relay verified");
  const double ideal_ms =
      static_cast<double>(kRelays / 4 * kRequestsPerPeer) * static_cast<double>(delay.count());
  state.counters["ideal_ms"] = ideal_ms;
  (*relays)->Shutdown();
}

BENCHMARK(BM_PeerPass)
    ->ArgNames({"delay_ms", "plain"})
    ->ArgsProduct({{0, 25, 100}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace
}  // namespace desktopnode

namespace desktopnode {
namespace {

// One request of a peer check on its own, on the connection the client keeps.
void BM_OneRequest(benchmark::State& state) {
  if (httpclient::GlobalInit()) die("curl does not start");
  testsupport::TestCa ca;
  devnet::RelayServersOptions options;
  options.count = 1;
  if (state.range(0) == 1) options.plain = {0};
  auto relays = devnet::RelayServers::Start(ca, options);
  if (!relays.ok()) die(relays.error().text());
  httpclient::CurlOptions co;
  co.ca_file = ca.ca_file();
  co.ca_file_from_env = false;
  httpclient::CurlClient client(co);
  httpclient::Request req;
  req.url = (*relays)->Endpoint(0) + std::string(dpwire::kReadyPath);
  const base::Context ctx = base::Context::Background();
  for (auto _ : state) {
    auto res = client.Do(ctx, req);
    if (!res.ok() || res->status != 200) state.SkipWithError("no answer");
  }
  (*relays)->Shutdown();
}

BENCHMARK(BM_OneRequest)
    ->ArgName("plain")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace desktopnode
