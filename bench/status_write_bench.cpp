// The status document's cost per rewrite, which the daemon pays every 5 seconds and on every
// change: building it from the runtime's parts, encoding it and replacing the file, for a
// full peer table (64 peers) and a full activity list (50 entries).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "node/desktopnode/status_document.h"

namespace desktopnode {
namespace {

constexpr std::int64_t kNow = 1700000100;
constexpr int kPeers = 64;
constexpr int kEvents = 50;

std::string hexID(int i) {
  char buf[67];
  std::snprintf(buf, sizeof buf, "0x%064x", i + 1);
  return buf;
}

StatusParts parts() {
  StatusParts p;
  p.Software = Software{"velmo-desktop-node", "1.0.0", "0123456789abcdef", "linux/amd64"};
  p.PID = 4242;
  p.State = "running";
  p.StartedAt = kNow - 3600;
  p.Now = kNow;
  p.NodeID = hexID(1000);
  p.IdentitySince = kNow - 86400;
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

PeerTable peers() {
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

// A private folder under the system's temporary folder, removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/vk-bench-XXXXXX";
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void BM_StatusBuild(benchmark::State& state) {
  const StatusParts p = parts();
  const PeerTable table = peers();
  for (auto _ : state) {
    benchmark::DoNotOptimize(BuildStatus(p, table, std::chrono::seconds(300)));
  }
}
BENCHMARK(BM_StatusBuild);

void BM_StatusEncode(benchmark::State& state) {
  const Status doc = BuildStatus(parts(), peers(), std::chrono::seconds(300));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = EncodeStatus(doc);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["doc_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_StatusEncode);

// What the main loop does per rewrite: the parts are copied out of the runtime (the copy is
// part of the cost), then built, encoded and written.
void BM_StatusBuildEncodeWrite(benchmark::State& state) {
  ScratchDir dir;
  if (dir.path().empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string path = dir.path() + "/v2/status.json";
  const StatusParts p = parts();
  const PeerTable table = peers();
  for (auto _ : state) {
    base::Error err = WriteStatus(path, BuildStatus(p, table, std::chrono::seconds(300)));
    if (err) {
      state.SkipWithError(err.text().c_str());
      return;
    }
  }
}
BENCHMARK(BM_StatusBuildEncodeWrite)->UseRealTime();

}  // namespace
}  // namespace desktopnode
