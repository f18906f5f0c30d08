// The node key file: loading it in each of its forms, and making a key pair and saving it.
// The encrypted form costs one Argon2id derivation with the writer's own settings (3 passes,
// 64 MiB, 4 lanes) per load or save, slow by design, so those run a fixed few iterations.
// Saving flushes the file and its folder, so its figures depend on the disk under the
// temporary folder. Single-threaded (Argon2id itself uses its lanes' threads).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "node/base/error.h"
#include "node/dpwire/crypto.h"
#include "node/wallet/key_cipher.h"
#include "node/wallet/wallet.h"

namespace {

constexpr char kPassword[] = "correct horse battery staple";
constexpr int kSlowIterations = 5;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "wallet_bench: %s\n", what.c_str());
  std::exit(1);
}

// A private temporary folder holding one saved file of each form, removed at exit.
class Files {
 public:
  Files() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vk-wallet-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) die("cannot make a temporary folder");
    dir_ = tmpl;
    base::Result<wallet::KeyPair> pair = wallet::New();
    if (!pair.ok()) die(pair.error().text());
    save(*pair, v2(), std::nullopt);
    save(*pair, v3(), std::string(kPassword));
  }
  ~Files() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string path(std::string_view name) const { return (dir_ / name).string(); }
  std::string v2() const { return path("node_key_v2.json"); }
  std::string v3() const { return path("node_key_v3.json"); }

  static void save(const wallet::KeyPair& pair, const std::string& path,
                   const std::optional<std::string>& password) {
    if (base::Error err = wallet::Save(pair, path, password)) die(err.text());
  }

 private:
  std::filesystem::path dir_;
};

const Files& files() {
  static const Files kFiles;
  return kFiles;
}

void loadBench(benchmark::State& st, const std::string& path,
               const std::optional<std::string>& password) {
  if (base::Result<wallet::KeyPair> first = wallet::Load(path, password); !first.ok()) {
    die(first.error().text());
  }
  for (auto _ : st) benchmark::DoNotOptimize(wallet::Load(path, password));
}

void BM_Load_V1Hex(benchmark::State& st) {
  loadBench(st, std::string(VK_SOURCE_DIR) + "/testdata/golden/wallet_v1.hex", std::nullopt);
}
void BM_Load_V2Json(benchmark::State& st) { loadBench(st, files().v2(), std::nullopt); }
void BM_Load_V3Encrypted(benchmark::State& st) {
  loadBench(st, files().v3(), std::string(kPassword));
}

// The derivation alone, to show how much of the encrypted forms' cost is Argon2id.
void BM_Argon2id_WriterSettings(benchmark::State& st) {
  const dpwire::Bytes salt(wallet::kWriteSaltSize, 0x5a);
  wallet::AesKey key;
  for (auto _ : st) {
    base::Error err = wallet::deriveArgon2id(kPassword, salt, wallet::kWriteKdfParams, key.span());
    if (err) die(err.text());
  }
}

void BM_New(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(wallet::New());
}

void createSaveBench(benchmark::State& st, const std::string& path,
                     const std::optional<std::string>& password) {
  for (auto _ : st) {
    base::Result<wallet::KeyPair> pair = wallet::New();
    if (!pair.ok()) die(pair.error().text());
    Files::save(*pair, path, password);
  }
}

void BM_CreateSave_V2Json(benchmark::State& st) {
  createSaveBench(st, files().path("created_v2.json"), std::nullopt);
}
void BM_CreateSave_V3Encrypted(benchmark::State& st) {
  createSaveBench(st, files().path("created_v3.json"), std::string(kPassword));
}

BENCHMARK(BM_Load_V1Hex)->Name("BM_Load/v1-hex")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Load_V2Json)->Name("BM_Load/v2-json")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Load_V3Encrypted)
    ->Name("BM_Load/v3-encrypted")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kSlowIterations);
BENCHMARK(BM_Argon2id_WriterSettings)
    ->Name("BM_Argon2id/writer-settings")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kSlowIterations);
BENCHMARK(BM_New)->Name("BM_New/key-pair")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CreateSave_V2Json)->Name("BM_CreateSave/v2-json")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CreateSave_V3Encrypted)
    ->Name("BM_CreateSave/v3-encrypted")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kSlowIterations);

}  // namespace
