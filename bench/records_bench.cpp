// What one signed record costs, per record kind: building its canonical text, signing it and
// verifying it through our API. Every signing and verification is measured beside raw OpenSSL
// doing the same over the same canonical bytes with a key parsed once, so that the ratio
// ours/openssl is what our layer adds. Single-threaded; the records come from the golden
// vectors (testdata/golden) or are built here from them where a kind needs to be large.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "node/base/clock.h"
#include "node/base/error.h"
#include "node/canonicalnode/binding.h"
#include "node/canonicalnode/sign_binding.h"
#include "node/canonicalnode/signer.h"
#include "node/dpwire/accounting.h"
#include "node/dpwire/canon.h"
#include "node/dpwire/crypto.h"
#include "node/dpwire/directory.h"
#include "node/dpwire/keys.h"
#include "node/dpwire/node_records.h"
#include "node/dpwire/probe_assignments.h"
#include "node/dpwire/probe_membership.h"
#include "node/dpwire/probe_probers.h"
#include "node/dpwire/probe_receipt.h"
#include "node/dpwire/probe_report.h"
#include "node/dpwire/sign.h"
#include "node/dpwire/strict_json.h"

namespace {

using dpwire::Bytes;
using nlohmann::json;

constexpr char kEdKeyID[] = "cp-2026-ed";
constexpr char kEsKeyID[] = "cp-2026-es";
constexpr int kBigDirectoryNodes = 64;
constexpr int kBigCandidateNodes = 64;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "records_bench: %s\n", what.c_str());
  std::exit(1);
}

template <class T>
T must(base::Result<T> r, std::string_view what) {
  if (!r.ok()) die(std::string(what) + ": " + r.error().text());
  return std::move(r).value();
}

void mustOk(const base::Error& err, std::string_view what) {
  if (err) die(std::string(what) + ": " + err.text());
}

Bytes unhex(std::string_view hex) {
  if (hex.starts_with("0x")) hex.remove_prefix(2);
  std::optional<Bytes> b = dpwire::HexDecode(hex);
  if (!b) die("bad hex in the golden vectors");
  return *b;
}

json loadGolden(const std::string& file) {
  std::ifstream in(std::string(VK_SOURCE_DIR) + "/testdata/golden/" + file);
  std::stringstream buf;
  buf << in.rdbuf();
  json j = json::parse(buf.str(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) die("cannot read testdata/golden/" + file);
  return j;
}

const json& named(const json& list, std::string_view name) {
  for (const json& e : list) {
    if (e.value("name", "") == name) return e;
  }
  die("no golden entry " + std::string(name));
}

template <class T>
T decodeGolden(const json& entry) {
  T out;
  mustOk(dpwire::DecodeStrictJSON(entry.at("json_text").get<std::string>(), &out),
         entry.value("name", "golden entry"));
  return out;
}

// OpenSSL, the way a caller with a pre-parsed key would use it.

using Pkey = std::shared_ptr<EVP_PKEY>;

Pkey own(EVP_PKEY* key, std::string_view what) {
  if (key == nullptr) die("openssl: " + std::string(what));
  return Pkey(key, EVP_PKEY_free);
}

const unsigned char* u8(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

bool rawVerify(EVP_PKEY* key, const EVP_MD* md, std::string_view msg, const Bytes& sig) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx != nullptr && EVP_DigestVerifyInit(ctx, nullptr, md, nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, sig.data(), sig.size(), u8(msg), msg.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

Bytes rawSign(EVP_PKEY* key, const EVP_MD* md, std::string_view msg) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  Bytes sig(80);  // an Ed25519 signature is 64 bytes, a P-256 DER one at most 72
  std::size_t len = sig.size();
  bool ok = ctx != nullptr && EVP_DigestSignInit(ctx, nullptr, md, nullptr, key) == 1 &&
            EVP_DigestSign(ctx, sig.data(), &len, u8(msg), msg.size()) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok) return {};
  sig.resize(len);
  return sig;
}

// The wire form "0x" + r || s of a DER ECDSA signature.
std::string wireSigOfDer(const Bytes& der) {
  const unsigned char* p = der.data();
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
  if (sig == nullptr) die("openssl: DER signature");
  Bytes rs(64);
  BN_bn2binpad(ECDSA_SIG_get0_r(sig), rs.data(), 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(sig), rs.data() + 32, 32);
  ECDSA_SIG_free(sig);
  return "0x" + dpwire::HexEncode(rs);
}

// One Ed25519 key in every form the benchmarks need.
struct EdKey {
  Bytes seed;
  Bytes priv;  // seed, then public key
  Pkey evp_priv;
  Pkey evp_pub;
  std::shared_ptr<const dpwire::Signer> signer;
};

EdKey edKeyOfSeed(std::string_view seed_hex) {
  EdKey k;
  k.seed = unhex(seed_hex);
  auto pub = dpwire::Ed25519PublicFromSeed(k.seed);
  if (!pub) die("golden seed has the wrong size");
  k.priv = k.seed;
  k.priv.insert(k.priv.end(), pub->begin(), pub->end());
  k.evp_priv = own(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, k.seed.data(), 32),
                   "ed25519 private key");
  k.evp_pub = own(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pub->data(), 32),
                  "ed25519 public key");
  k.signer = must(dpwire::NewEd25519Signer(k.priv), "ed25519 signer");
  return k;
}

// The control plane's keys (the golden Ed25519 key and, under the es256 key id, a fresh
// P-256 key) and the golden node keys by node id.
struct Keys {
  dpwire::KeySet set;
  EdKey cp;
  Pkey es_pair;
  Pkey es_pub;  // the public half alone, as a verifier holds it
  std::map<std::string, EdKey> nodes;

  const EdKey& node(const std::string& node_id) const {
    auto it = nodes.find(node_id);
    if (it == nodes.end()) die("no golden seed for node " + node_id);
    return it->second;
  }
};

Keys makeKeys(const json& records) {
  Keys k;
  k.set = must(dpwire::ParseKeySet(records.at("key_set").get<std::string>()), "key set");
  k.cp =
      edKeyOfSeed(records.at("signers").at("control_plane_ed25519").at("seed").get<std::string>());
  for (const auto& [name, s] : records.at("signers").items()) {
    if (s.value("alg", "") == "ed25519") {
      k.nodes.emplace(s.at("node_id").get<std::string>(),
                      edKeyOfSeed(s.at("seed").get<std::string>()));
    }
  }
  k.es_pair = own(EVP_EC_gen("P-256"), "P-256 key generation");
  unsigned char* der = nullptr;
  int len = i2d_PUBKEY(k.es_pair.get(), &der);
  const unsigned char* p = der;
  k.es_pub = own(d2i_PUBKEY(nullptr, &p, len), "P-256 public key");
  OPENSSL_free(der);
  Bytes point(65);
  std::size_t point_len = 0;
  EVP_PKEY_get_octet_string_param(k.es_pair.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                  point.size(), &point_len);
  point.resize(point_len);
  k.set.Insert(kEsKeyID, must(dpwire::ParsePublicKey("es256:0x" + dpwire::HexEncode(point)),
                              "P-256 key text"));
  return k;
}

// One record kind: our operations as closures over the signed records, and the raw material
// for OpenSSL (the canonical texts and the decoded signatures).
struct Case {
  std::function<base::Result<std::string>()> canonical;
  std::function<base::Result<std::string>()> sign;
  std::function<base::Error()> verify_ed;
  std::function<base::Error()> verify_es;  // empty for records the node signs itself
  std::string text_ed;
  std::string text_es;
  Bytes sig_ed;
  Bytes der_es;
  Pkey ed_priv;
  Pkey ed_pub;
  Pkey es_pub;
};

// A control-plane envelope, signed once with Ed25519 and once, under the es256 key id, with
// P-256.
template <class E>
Case envelopeCase(E record, const Keys& k) {
  auto ed = std::make_shared<E>(std::move(record));
  ed->KeyID = kEdKeyID;
  ed->Sig = must(dpwire::SignObject(*ed, *k.cp.signer), "sign");
  auto es = std::make_shared<E>(*ed);
  es->KeyID = kEsKeyID;
  Case c;
  c.text_ed = must(ed->Canonical(), "canonical");
  c.text_es = must(es->Canonical(), "canonical");
  c.der_es = rawSign(k.es_pair.get(), EVP_sha256(), c.text_es);
  es->Sig = wireSigOfDer(c.der_es);
  c.sig_ed = unhex(ed->Sig);
  c.ed_priv = k.cp.evp_priv;
  c.ed_pub = k.cp.evp_pub;
  c.es_pub = k.es_pub;
  const dpwire::KeySet* set = &k.set;
  auto signer = k.cp.signer;
  c.canonical = [ed] { return ed->Canonical(); };
  c.sign = [ed, signer] { return dpwire::SignObject(*ed, *signer); };
  c.verify_ed = [ed, set] { return ed->Verify(*set); };
  c.verify_es = [es, set] { return es->Verify(*set); };
  return c;
}

// A record the relay node or the probing node signs with its own key; it is verified with
// the key its node id stands for, parsed once (the summary's own check parses it each time).
template <class R>
Case nodeCase(R record, const Keys& k) {
  const EdKey& key = k.node(record.Node);
  auto r = std::make_shared<R>(std::move(record));
  r->Sig = must(dpwire::SignObject(*r, *key.signer), "sign");
  auto pub = std::make_shared<dpwire::PublicKey>(must(dpwire::NodeKey(r->Node), "node key"));
  Case c;
  c.text_ed = must(r->Canonical(), "canonical");
  c.sig_ed = unhex(r->Sig);
  c.ed_priv = key.evp_priv;
  c.ed_pub = key.evp_pub;
  auto signer = key.signer;
  c.canonical = [r] { return r->Canonical(); };
  c.sign = [r, signer] { return dpwire::SignObject(*r, *signer); };
  if constexpr (std::is_base_of_v<dpwire::Accounting, R>) {
    c.verify_ed = [r] { return dpwire::VerifyAccounting(*r); };
  } else {
    c.verify_ed = [r, pub] { return dpwire::VerifyObject(*r, *pub, r->Sig); };
  }
  return c;
}

// The binding statement is not a relay record; this lends it the record interface so that it
// verifies through VerifyObject like the others.
class BindingRecord final : public dpwire::Signable {
 public:
  explicit BindingRecord(canonicalnode::NodeBinding b) : b_(std::move(b)) {}
  base::Result<std::string> Canonical() const override { return b_.Canonical(); }
  const canonicalnode::NodeBinding& binding() const { return b_; }

 private:
  canonicalnode::NodeBinding b_;
};

Case bindingCase(const json& statements) {
  const json& entry = named(statements.at("bindings"), "binding-darwin-arm64");
  auto rec = std::make_shared<BindingRecord>(decodeGolden<canonicalnode::NodeBinding>(entry));
  EdKey key = edKeyOfSeed(entry.at("signer_seed").get<std::string>());
  auto signer = std::shared_ptr<const canonicalnode::Signer>(
      must(canonicalnode::NewEd25519Signer(key.priv), "binding signer"));
  auto trusted = std::make_shared<std::vector<std::string>>(
      statements.at("trusted_audiences").get<std::vector<std::string>>());
  const base::WallTime now = base::WallTime::FromUnix(rec->binding().IssuedAt);
  auto sig = std::make_shared<std::string>(must(
      canonicalnode::SignNodeBinding(*signer, rec->binding().Env, *trusted, now, rec->binding()),
      "sign binding"));
  auto pub = std::make_shared<dpwire::PublicKey>(
      must(dpwire::NodeKey(rec->binding().Node), "binding node key"));
  Case c;
  c.text_ed = must(rec->Canonical(), "binding canonical");
  c.sig_ed = unhex(*sig);
  c.ed_priv = key.evp_priv;
  c.ed_pub = key.evp_pub;
  c.canonical = [rec] { return rec->Canonical(); };
  c.sign = [rec, signer, trusted, now] {
    return canonicalnode::SignNodeBinding(*signer, rec->binding().Env, *trusted, now,
                                          rec->binding());
  };
  c.verify_ed = [rec, pub, sig] { return dpwire::VerifyObject(*rec, *pub, *sig); };
  return c;
}

// A directory of n nodes made from the golden directory's header, spaces and node shapes.
dpwire::DirectoryEnvelope bigDirectory(dpwire::DirectoryEnvelope d, int n) {
  const std::vector<dpwire::DirNode> shapes = d.Nodes;
  d.Nodes.clear();
  for (int i = 0; i < n; ++i) {
    dpwire::DirNode node = shapes[static_cast<std::size_t>(i) % shapes.size()];
    const std::string tag = std::to_string(i);
    node.Node = dpwire::Digest("node " + tag);
    node.Provider = dpwire::Digest("provider " + tag);
    node.Endpoint = "https://relay-" + tag + ".staging.velmo.example";
    node.DescriptorDigest = dpwire::Digest("descriptor " + tag);
    node.PlacementSalt = dpwire::Digest("salt " + tag).substr(0, 34);
    d.Nodes.push_back(std::move(node));
  }
  std::sort(d.Nodes.begin(), d.Nodes.end(),
            [](const dpwire::DirNode& a, const dpwire::DirNode& b) { return a.Node < b.Node; });
  return d;
}

dpwire::CandidatesEnvelope bigCandidates(dpwire::CandidatesEnvelope c, int n) {
  const std::int64_t until = c.Nodes.at(0).AdmittedUntil;
  c.Nodes.clear();
  for (int i = 0; i < n; ++i) {
    const std::string tag = std::to_string(i);
    c.Nodes.push_back({dpwire::Digest("candidate " + tag),
                       "https://candidate-" + tag + ".staging.velmo.example", until});
  }
  std::sort(c.Nodes.begin(), c.Nodes.end(),
            [](const auto& a, const auto& b) { return a.Node < b.Node; });
  return c;
}

// The record kinds in the order they are reported; es256 for the control plane's records.
struct Kind {
  const char* name;
  bool es256;
};
constexpr Kind kKinds[] = {
    {"directory-64", true},          {"candidates-64", true}, {"node-entry", true},
    {"descriptor", false},           {"hello", false},        {"accounting", false},
    {"probe-membership", false},     {"prober", true},        {"probers", true},
    {"probe-assignments-256", true}, {"probe-report", false}, {"probe-receipt", true},
    {"node-binding", false},
};

struct World {
  Keys keys;
  std::map<std::string, Case> cases;
};

World makeWorld() {
  const json records = loadGolden("records.json");
  const json statements = loadGolden("statements.json");
  const json& list = records.at("records");
  World w{makeKeys(records), {}};
  const Keys& k = w.keys;
  auto& c = w.cases;
  c["directory-64"] =
      envelopeCase(bigDirectory(decodeGolden<dpwire::DirectoryEnvelope>(named(list, "directory")),
                                kBigDirectoryNodes),
                   k);
  c["candidates-64"] = envelopeCase(
      bigCandidates(decodeGolden<dpwire::CandidatesEnvelope>(named(list, "candidates")),
                    kBigCandidateNodes),
      k);
  c["node-entry"] =
      envelopeCase(decodeGolden<dpwire::NodeEntryEnvelope>(named(list, "node-entry")), k);
  c["descriptor"] =
      nodeCase(decodeGolden<dpwire::SignedDescriptor>(named(list, "descriptor-a")), k);
  c["hello"] = nodeCase(decodeGolden<dpwire::SignedHello>(named(list, "hello")), k);
  c["accounting"] = nodeCase(decodeGolden<dpwire::SignedAccounting>(named(list, "accounting")), k);
  c["probe-membership"] = nodeCase(
      decodeGolden<dpwire::SignedProbeMembership>(named(list, "probe-membership-join")), k);
  c["prober"] =
      envelopeCase(decodeGolden<dpwire::ProberEnvelope>(named(list, "prober-admitted")), k);
  c["probers"] = envelopeCase(decodeGolden<dpwire::ProberSetEnvelope>(named(list, "probers")), k);
  c["probe-assignments-256"] = envelopeCase(
      decodeGolden<dpwire::ProbeAssignmentsEnvelope>(named(list, "probe-assignments-256")), k);
  c["probe-report"] =
      nodeCase(decodeGolden<dpwire::SignedProbeReport>(named(list, "probe-report-ok")), k);
  c["probe-receipt"] =
      envelopeCase(decodeGolden<dpwire::ProbeReceiptEnvelope>(named(list, "probe-receipt")), k);
  c["node-binding"] = bindingCase(statements);

  // Every measured verification must succeed, or the figures would time a refusal.
  for (const Kind& kind : kKinds) {
    const Case& cs = c.at(kind.name);
    const std::string what = std::string("verify ") + kind.name;
    mustOk(cs.verify_ed(), what);
    if (!rawVerify(cs.ed_pub.get(), nullptr, cs.text_ed, cs.sig_ed)) die(what + ": openssl");
    if (kind.es256) {
      mustOk(cs.verify_es(), what + " es256");
      if (!rawVerify(cs.es_pub.get(), EVP_sha256(), cs.text_es, cs.der_es)) {
        die(what + " es256: openssl");
      }
    }
  }
  return w;
}

// Built on first use, so that nothing runs before main (the library's error constants are
// namespace-scope objects of their own translation units).
const World& world() {
  static const World kWorld = makeWorld();
  return kWorld;
}

const Case& caseOf(const std::string& kind) { return world().cases.at(kind); }

void labelText(benchmark::State& st, std::size_t size) {
  st.SetLabel(std::to_string(size) + " B text");
}

void registerKind(const Kind& kind) {
  const std::string name = kind.name;
  auto reg = [](const std::string& full, auto fn) {
    benchmark::RegisterBenchmark(full.c_str(), fn)->Unit(benchmark::kMicrosecond);
  };
  reg("BM_Canonical/" + name, [name](benchmark::State& st) {
    const Case& c = caseOf(name);
    for (auto _ : st) benchmark::DoNotOptimize(c.canonical());
    labelText(st, c.text_ed.size());
  });
  reg("BM_Sign/" + name + "/ours", [name](benchmark::State& st) {
    const Case& c = caseOf(name);
    for (auto _ : st) benchmark::DoNotOptimize(c.sign());
  });
  reg("BM_Sign/" + name + "/openssl", [name](benchmark::State& st) {
    const Case& c = caseOf(name);
    for (auto _ : st) benchmark::DoNotOptimize(rawSign(c.ed_priv.get(), nullptr, c.text_ed));
  });
  reg("BM_Verify/" + name + "/ed25519/ours", [name](benchmark::State& st) {
    const Case& c = caseOf(name);
    for (auto _ : st) benchmark::DoNotOptimize(c.verify_ed());
  });
  reg("BM_Verify/" + name + "/ed25519/openssl", [name](benchmark::State& st) {
    const Case& c = caseOf(name);
    for (auto _ : st) {
      benchmark::DoNotOptimize(rawVerify(c.ed_pub.get(), nullptr, c.text_ed, c.sig_ed));
    }
  });
  if (!kind.es256) return;
  reg("BM_Verify/" + name + "/es256/ours", [name](benchmark::State& st) {
    const Case& c = caseOf(name);
    for (auto _ : st) benchmark::DoNotOptimize(c.verify_es());
  });
  reg("BM_Verify/" + name + "/es256/openssl", [name](benchmark::State& st) {
    const Case& c = caseOf(name);
    for (auto _ : st) {
      benchmark::DoNotOptimize(rawVerify(c.es_pub.get(), EVP_sha256(), c.text_es, c.der_es));
    }
  });
}

// The primitive underneath, on the node entry's text: OpenSSL with a key parsed once against
// OpenSSL with the key made from its raw bytes on every call, as dpwire::Ed25519Verify and
// dpwire::Ed25519Sign do.
void registerPrimitives() {
  auto reg = [](const char* full, auto fn) {
    benchmark::RegisterBenchmark(full, fn)->Unit(benchmark::kMicrosecond);
  };
  reg("BM_Ed25519/verify/key-parsed-once", [](benchmark::State& st) {
    const Case& c = caseOf("node-entry");
    for (auto _ : st) {
      benchmark::DoNotOptimize(rawVerify(c.ed_pub.get(), nullptr, c.text_ed, c.sig_ed));
    }
  });
  reg("BM_Ed25519/verify/key-per-call", [](benchmark::State& st) {
    const Case& c = caseOf("node-entry");
    Bytes pub(32);
    std::size_t len = pub.size();
    EVP_PKEY_get_raw_public_key(c.ed_pub.get(), pub.data(), &len);
    for (auto _ : st) {
      Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pub.data(), pub.size()),
               EVP_PKEY_free);
      benchmark::DoNotOptimize(rawVerify(key.get(), nullptr, c.text_ed, c.sig_ed));
    }
  });
  reg("BM_Ed25519/sign/key-parsed-once", [](benchmark::State& st) {
    const Case& c = caseOf("node-entry");
    for (auto _ : st) benchmark::DoNotOptimize(rawSign(c.ed_priv.get(), nullptr, c.text_ed));
  });
  reg("BM_Ed25519/sign/key-per-call", [](benchmark::State& st) {
    const Case& c = caseOf("node-entry");
    const Bytes& seed = world().keys.cp.seed;
    for (auto _ : st) {
      Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()),
               EVP_PKEY_free);
      benchmark::DoNotOptimize(rawSign(key.get(), nullptr, c.text_ed));
    }
  });
  reg("BM_Ed25519/public-key-import", [](benchmark::State& st) {
    Bytes pub(32);
    std::size_t len = pub.size();
    EVP_PKEY_get_raw_public_key(caseOf("node-entry").ed_pub.get(), pub.data(), &len);
    for (auto _ : st) {
      Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pub.data(), pub.size()),
               EVP_PKEY_free);
      benchmark::DoNotOptimize(key);
    }
  });
}

[[maybe_unused]] const bool kRegistered = [] {
  for (const Kind& kind : kKinds) registerKind(kind);
  registerPrimitives();
  return true;
}();

}  // namespace
