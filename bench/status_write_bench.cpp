// The status document's cost per rewrite, which the daemon pays every 5 seconds and on every
// change: building it from the runtime's parts, encoding it and replacing the file, for a
// full peer table (64 peers) and a full activity list (50 entries).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/long_running_status.h"
#include "node/desktopnode/status/status_document.h"

namespace desktopnode {
namespace {

using bench::kNow;

StatusParts parts() { return bench::longRunningParts(); }
PeerTable peers() { return bench::longRunningPeers(); }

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
