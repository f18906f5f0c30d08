// Decoding the two largest records a node reads: a candidate list of 10000 nodes and an
// accounting summary of 20000 rows (the most a summary may carry), strict (as verified
// answers are read) and lenient, beside a plain nlohmann parse of the same bytes; then the
// summary's and the list's canonical text and verification, raw OpenSSL beside ours. Figures
// in bytes per second of the input; single-threaded.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "node/base/error.h"
#include "node/dpwire/accounting.h"
#include "node/dpwire/canon.h"
#include "node/dpwire/crypto.h"
#include "node/dpwire/directory.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/keys.h"
#include "node/dpwire/sign.h"
#include "node/dpwire/strict_json.h"

namespace {

using dpwire::Bytes;
using nlohmann::json;

// The size of the generated candidate list; bigCandidates fills exactly this many entries.
constexpr std::size_t kCandidateNodes = 10000;
// The summary is built to the largest row count a summary may carry, so the benchmarks measure the
// largest summary the decoder accepts.
constexpr std::size_t kAccountingRows = dpwire::kMaxAccountingRows;

// Every setup failure ends the process with status 1, so no benchmark ever runs on a half-built
// input.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "decode_bench: %s\n", what.c_str());
  std::exit(1);
}

// Unwraps a Result by moving its value out; on error it dies with the step name and the error
// text, so callers never see a failed Result.
template <class T>
T must(base::Result<T> r, std::string_view what) {
  if (!r.ok()) die(std::string(what) + ": " + r.error().text());
  return std::move(r).value();
}

// The same for a bare Error: a set error dies, and an empty one returns.
void mustOk(const base::Error& err, std::string_view what) {
  if (err) die(std::string(what) + ": " + err.text());
}

// Accepts hex with or without a leading "0x", which is stripped before decoding; text that does
// not decode dies.
Bytes unhex(std::string_view hex) {
  if (hex.starts_with("0x")) hex.remove_prefix(2);
  std::optional<Bytes> b = dpwire::HexDecode(hex);
  if (!b) die("bad hex");
  return *b;
}

// Reads the golden records file under the source directory given at build time. A missing file
// leaves the buffer empty, which then fails to parse and dies like a malformed file.
json loadRecords() {
  std::ifstream in(std::string(VK_SOURCE_DIR) + "/testdata/golden/records.json");
  std::stringstream buf;
  buf << in.rdbuf();
  // With exceptions off, a parse error yields a discarded value instead of throwing, which the
  // next line checks.
  json j = json::parse(buf.str(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) die("cannot read testdata/golden/records.json");
  return j;
}

// Returns the first golden record whose name matches, decoded strictly into T. A strict decoding
// error or a name that is not found dies, so the end of the function is never reached.
template <class T>
T decodeGolden(const json& records, std::string_view name) {
  for (const json& e : records.at("records")) {
    if (e.value("name", "") != name) continue;
    T out;
    mustOk(dpwire::DecodeStrictJSON(e.at("json_text").get<std::string>(), &out), name);
    return out;
  }
  die("no golden record " + std::string(name));
}

using Pkey = std::shared_ptr<EVP_PKEY>;

// One-shot verification: Ed25519 keys take no separate digest, hence the null digest at init and
// the single EVP_DigestVerify call over the whole message. The && chain stops at the first
// failure, so a null context is never used, and the context is freed on every path.
bool rawVerify(EVP_PKEY* key, std::string_view msg, const Bytes& sig) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx != nullptr && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, sig.data(), sig.size(),
                             reinterpret_cast<const unsigned char*>(msg.data()), msg.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

// One key in two forms over the same public key: the project's signer that makes signatures, and
// an OpenSSL public key that checks them for the raw comparison.
struct EdKey {
  std::shared_ptr<const dpwire::Signer> signer;
  Pkey evp_pub;
};

// Expands a golden seed into both forms; a seed of the wrong size dies.
EdKey edKeyOfSeed(std::string_view seed_hex) {
  Bytes priv = unhex(seed_hex);
  auto pub = dpwire::Ed25519PublicFromSeed(priv);
  if (!pub) die("golden seed has the wrong size");
  // The signer is given the seed followed by its public key, which is the private key layout it is
  // built from here.
  priv.insert(priv.end(), pub->begin(), pub->end());
  EdKey k;
  k.signer = must(dpwire::NewEd25519Signer(priv), "signer");
  EVP_PKEY* raw = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pub->data(), pub->size());
  if (raw == nullptr) die("openssl: ed25519 public key");
  k.evp_pub = Pkey(raw, EVP_PKEY_free);
  return k;
}

// A list sorted by node id, every entry valid, from the golden list's header.
dpwire::CandidatesEnvelope bigCandidates(dpwire::CandidatesEnvelope c, const EdKey& cp) {
  // Every entry keeps the first golden entry's AdmittedUntil; at(0) throws if the golden list is
  // empty.
  const std::int64_t until = c.Nodes.at(0).AdmittedUntil;
  c.Nodes.clear();
  c.Nodes.reserve(kCandidateNodes);
  for (std::size_t i = 0; i < kCandidateNodes; ++i) {
    const std::string tag = std::to_string(i);
    // Node ids are digests of "candidate 0" through "candidate 9999", so they are distinct but
    // fall in no particular order, which the sort below fixes.
    c.Nodes.push_back({dpwire::Digest("candidate " + tag),
                       "https://candidate-" + tag + ".staging.velmo.example", until});
  }
  std::sort(c.Nodes.begin(), c.Nodes.end(),
            [](const auto& a, const auto& b) { return a.Node < b.Node; });
  // The list is signed only after the sort, so the signature covers the final order of the
  // entries.
  c.Sig = must(dpwire::SignObject(c, *cp.signer), "sign candidates");
  return c;
}

// The fullest summary a relay may publish: per-shard rows of every counting window and the
// gauges, sorted and unique, cut at the row limit.
dpwire::SignedAccounting bigAccounting(dpwire::SignedAccounting a, const EdKey& relay) {
  constexpr std::array<std::string_view, 3> kCountWindows = {"today", "7d", "30d"};
  constexpr std::array<std::string_view, 8> kCounters = {
      "bytes_admitted",      "bytes_served",       "chunks_served",    "deliveries_acked",
      "deliveries_admitted", "deliveries_expired", "readers_admitted", "uploads_failed"};
  constexpr std::array<std::string_view, 4> kGauges = {"chunks", "deliveries", "payload_bytes",
                                                       "uploads"};
  std::vector<std::string> rows;
  // State of the row value generator; its start is fixed, so every run builds the same summary.
  std::uint64_t value = 1;
  auto add = [&](std::string_view space, const std::string& shard, std::string_view window,
                 std::string_view metric) {
    // A linear congruential step that wraps modulo 2^64. The row value is the top 24 bits plus
    // one, so it lies in 1..16777216 and is never zero.
    value = value * 6364136223846793005u + 1442695040888963407u;
    rows.push_back(std::string(space) + ":" + shard + ":" + std::string(window) + ":" +
                   std::string(metric) + ":" + std::to_string(1 + (value >> 40)));
  };
  // Each space gets eight lifetime rows with shard "-", then 28 rows per shard: 3 windows times 8
  // counters, plus 4 gauges.
  for (std::string_view space : {"chat:relay-store.v1", "store:relay-store.v1"}) {
    for (std::string_view m : kCounters) add(space, "-", "lifetime", m);
    // Stops adding shards once the rows reach twice the limit. The count covers both spaces
    // together, so if the first space reaches it, the second adds only its eight lifetime rows.
    for (int shard = 0; shard <= dpwire::kMaxAccountingShard && rows.size() < 2 * kAccountingRows;
         ++shard) {
      const std::string s = std::to_string(shard);
      for (std::string_view w : kCountWindows) {
        for (std::string_view m : kCounters) add(space, s, w, m);
      }
      for (std::string_view m : kGauges) add(space, s, "current", m);
    }
  }
  // Sorting puts every chat row before every store row and orders shards as text, so "10" comes
  // before "2"; unique then drops exact repeats before the cut.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  // Dies when the shard bound left fewer rows than the limit, since the summary must be exactly
  // full.
  if (rows.size() < kAccountingRows) die("too few accounting rows");
  // Keeps the first rows in sorted order, so the result stays sorted and unique.
  rows.resize(kAccountingRows);
  a.Rows = std::move(rows);
  a.Sig = must(dpwire::SignObject(a, *relay.signer), "sign accounting");
  return a;
}

// Everything the benchmarks read, built once: each record in memory, its wire JSON, its canonical
// text and its signature bytes, plus the strict decoding of each wire.
struct Input {
  dpwire::KeySet keys;
  EdKey cp;
  EdKey relay;
  dpwire::CandidatesEnvelope candidates;
  std::string candidates_wire;
  std::string candidates_text;
  Bytes candidates_sig;
  dpwire::CandidatesEnvelope candidates_decoded;  // what the daemon verifies: the decoder's
  dpwire::SignedAccounting accounting;
  dpwire::SignedAccounting accounting_decoded;
  std::string accounting_wire;
  std::string accounting_text;
  Bytes accounting_sig;
};

// Builds the inputs, then checks that each measured step succeeds on them; any step that fails
// dies before measuring starts.
Input makeInput() {
  const json records = loadRecords();
  Input in;
  in.keys = must(dpwire::ParseKeySet(records.at("key_set").get<std::string>()), "key set");
  in.cp =
      edKeyOfSeed(records.at("signers").at("control_plane_ed25519").at("seed").get<std::string>());
  in.candidates =
      bigCandidates(decodeGolden<dpwire::CandidatesEnvelope>(records, "candidates"), in.cp);
  in.candidates_wire = dpwire::EncodeJSON(in.candidates);
  in.candidates_text = must(in.candidates.Canonical(), "candidates canonical");
  // The signature bytes checked by the raw OpenSSL benchmarks, decoded from the record's hex Sig.
  in.candidates_sig = unhex(in.candidates.Sig);

  auto golden_accounting = decodeGolden<dpwire::SignedAccounting>(records, "accounting");
  std::string relay_seed;
  // The relay seed is taken from the signer whose node_id equals the golden summary's Node; if
  // several match, the last one wins.
  for (const auto& [name, s] : records.at("signers").items()) {
    if (s.value("node_id", "") == golden_accounting.Node) relay_seed = s.at("seed");
  }
  if (relay_seed.empty()) die("no golden seed for the accounting node");
  in.relay = edKeyOfSeed(relay_seed);
  in.accounting = bigAccounting(std::move(golden_accounting), in.relay);
  in.accounting_wire = dpwire::EncodeJSON(in.accounting);
  in.accounting_text = must(in.accounting.Canonical(), "accounting canonical");
  in.accounting_sig = unhex(in.accounting.Sig);

  // What is measured must be the success path of each step.
  dpwire::CandidatesEnvelope& c = in.candidates_decoded;
  mustOk(dpwire::DecodeStrictJSON(in.candidates_wire, &c), "strict candidates");
  mustOk(c.Verify(in.keys), "verify candidates");
  if (!rawVerify(in.cp.evp_pub.get(), in.candidates_text, in.candidates_sig)) {
    die("openssl candidates");
  }
  dpwire::SignedAccounting& a = in.accounting_decoded;
  mustOk(dpwire::DecodeStrictJSON(in.accounting_wire, &a), "strict accounting");
  mustOk(dpwire::VerifyAccounting(a), "verify accounting");
  if (!rawVerify(in.relay.evp_pub.get(), in.accounting_text, in.accounting_sig)) {
    die("openssl accounting");
  }
  return in;
}

// Built on first use, so nothing runs before main.
const Input& input() {
  // A function-local static is built once, on the first call, and correctly even if threads race.
  // Registration never calls this, so the golden file is read only when a benchmark first runs,
  // before its timed loop.
  static const Input kInput = makeInput();
  return kInput;
}

// Reports iterations times size as bytes processed, so the output is a rate in bytes per second of
// that input; the label gives the input's size.
void bytesPer(benchmark::State& st, std::size_t size) {
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * size));
  st.SetLabel(std::to_string(size) + " B");
}

// The decoding benchmarks of one record: wire is the JSON a peer sends.
template <class T>
void registerDecoding(const std::string& name, const std::string& (*wire)()) {
  // Every benchmark is reported in milliseconds.
  auto reg = [](const std::string& full, auto fn) {
    benchmark::RegisterBenchmark(full.c_str(), fn)->Unit(benchmark::kMillisecond);
  };
  reg("BM_Decode/" + name + "/strict", [wire](benchmark::State& st) {
    const std::string& w = wire();
    for (auto _ : st) {
      T out;
      benchmark::DoNotOptimize(dpwire::DecodeStrictJSON(w, &out));
    }
    bytesPer(st, w.size());
  });
  // Only the strict decoder's key check on the same bytes, without filling a record.
  reg("BM_Decode/" + name + "/strict-key-check-only", [wire](benchmark::State& st) {
    const std::string& w = wire();
    for (auto _ : st) benchmark::DoNotOptimize(dpwire::checkKeys(w));
    bytesPer(st, w.size());
  });
  reg("BM_Decode/" + name + "/lenient", [wire](benchmark::State& st) {
    const std::string& w = wire();
    for (auto _ : st) {
      T out;
      benchmark::DoNotOptimize(dpwire::DecodeJSON(w, &out));
    }
    bytesPer(st, w.size());
  });
  // A plain parse into a generic JSON tree with exceptions off, as the baseline for the two
  // decoders.
  reg("BM_Decode/" + name + "/nlohmann-parse", [wire](benchmark::State& st) {
    const std::string& w = wire();
    for (auto _ : st) benchmark::DoNotOptimize(json::parse(w, nullptr, false));
    bytesPer(st, w.size());
  });
}

// Strict decoding of wire, then verify on the record: all the daemon does with a fetched
// record.
template <class T, class Verify>
void decodeThenVerify(benchmark::State& st, const std::string& wire, Verify verify) {
  // A new record is made each iteration, so its allocation counts in the time.
  for (auto _ : st) {
    T record;
    base::Error err = dpwire::DecodeStrictJSON(wire, &record);
    // Verification runs only when decoding succeeded; DoNotOptimize on the combined error keeps
    // both steps.
    if (!err) err = verify(record);
    benchmark::DoNotOptimize(err);
  }
  bytesPer(st, wire.size());
}

// Plain functions, because registerDecoding takes a function pointer, and because the input must
// not be built at registration.
const std::string& candidatesWire() { return input().candidates_wire; }
const std::string& accountingWire() { return input().accounting_wire; }

void registerAll() {
  registerDecoding<dpwire::CandidatesEnvelope>("candidates-10000", &candidatesWire);
  registerDecoding<dpwire::SignedAccounting>("accounting-20000", &accountingWire);

  auto reg = [](const char* full, auto fn) {
    benchmark::RegisterBenchmark(full, fn)->Unit(benchmark::kMillisecond);
  };
  // A hostile answer of 1 MiB that only opens containers: refused at the depth limit.
  for (const std::string& unit : {std::string("["), std::string("{\"a\":")}) {
    // The input grows by whole units to at least 1 MiB (1048576 bytes): 1048576 "[" characters for
    // the array, and 209716 copies of the five-byte object opener, 1048580 bytes. It is built
    // before the timed loop.
    reg(("BM_Decode/nesting-1MiB/" + unit).c_str(), [unit](benchmark::State& st) {
      std::string w;
      while (w.size() < (1u << 20)) w += unit;
      for (auto _ : st) {
        dpwire::CandidatesEnvelope out;
        benchmark::DoNotOptimize(dpwire::DecodeStrictJSON(w, &out));
      }
      bytesPer(st, w.size());
    });
  }
  reg("BM_Canonical/candidates-10000", [](benchmark::State& st) {
    const Input& in = input();
    for (auto _ : st) benchmark::DoNotOptimize(in.candidates.Canonical());
    // Rates for canonical text and for verification are in bytes of canonical text, not wire
    // bytes, so these rows compare with each other.
    bytesPer(st, in.candidates_text.size());
  });
  reg("BM_Verify/candidates-10000/ours", [](benchmark::State& st) {
    const Input& in = input();
    for (auto _ : st) benchmark::DoNotOptimize(in.candidates.Verify(in.keys));
    bytesPer(st, in.candidates_text.size());
  });
  // The record as the decoder leaves it, which is what the daemon verifies: its strings
  // were allocated in document order, where the list built above was sorted after its
  // strings were made, so its reads jump about the heap.
  reg("BM_Verify/candidates-10000/ours-decoded", [](benchmark::State& st) {
    const Input& in = input();
    for (auto _ : st) benchmark::DoNotOptimize(in.candidates_decoded.Verify(in.keys));
    bytesPer(st, in.candidates_text.size());
  });
  reg("BM_DecodeVerify/candidates-10000/ours", [](benchmark::State& st) {
    const Input& in = input();
    decodeThenVerify<dpwire::CandidatesEnvelope>(
        st, in.candidates_wire,
        [&in](const dpwire::CandidatesEnvelope& c) { return c.Verify(in.keys); });
  });
  // Only the signature check over the precomputed canonical text and signature bytes.
  reg("BM_Verify/candidates-10000/openssl", [](benchmark::State& st) {
    const Input& in = input();
    for (auto _ : st) {
      benchmark::DoNotOptimize(
          rawVerify(in.cp.evp_pub.get(), in.candidates_text, in.candidates_sig));
    }
    bytesPer(st, in.candidates_text.size());
  });
  reg("BM_Canonical/accounting-20000", [](benchmark::State& st) {
    const Input& in = input();
    for (auto _ : st) benchmark::DoNotOptimize(in.accounting.Canonical());
    bytesPer(st, in.accounting_text.size());
  });
  reg("BM_Verify/accounting-20000/ours", [](benchmark::State& st) {
    const Input& in = input();
    for (auto _ : st) benchmark::DoNotOptimize(dpwire::VerifyAccounting(in.accounting));
    bytesPer(st, in.accounting_text.size());
  });
  reg("BM_Verify/accounting-20000/ours-decoded", [](benchmark::State& st) {
    const Input& in = input();
    for (auto _ : st) benchmark::DoNotOptimize(dpwire::VerifyAccounting(in.accounting_decoded));
    bytesPer(st, in.accounting_text.size());
  });
  reg("BM_DecodeVerify/accounting-20000/ours", [](benchmark::State& st) {
    // VerifyAccounting is passed as a function pointer, where the candidate benchmark passes a
    // lambda that binds the key set.
    decodeThenVerify<dpwire::SignedAccounting>(st, input().accounting_wire,
                                               &dpwire::VerifyAccounting);
  });
  reg("BM_Verify/accounting-20000/openssl", [](benchmark::State& st) {
    const Input& in = input();
    for (auto _ : st) {
      benchmark::DoNotOptimize(
          rawVerify(in.relay.evp_pub.get(), in.accounting_text, in.accounting_sig));
    }
    bytesPer(st, in.accounting_text.size());
  });
}

// Runs registerAll during static initialization, so every benchmark is registered before main
// starts; it builds no input.
[[maybe_unused]] const bool kRegistered = [] {
  registerAll();
  return true;
}();

}  // namespace
