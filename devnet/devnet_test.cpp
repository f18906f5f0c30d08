/*
 * Tests of the devnet control plane double. Each test starts a ControlPlane on a clock the test
 * moves, loads three fake relays, one candidate and the default space, and reads its answers over
 * HTTPS with a client that trusts only the devnet CA. Bodies are decoded and verified against the
 * directory key set parsed from the keys' text, so signatures, validity windows and rollbacks are
 * checked the way a node would see them. Fault tests run once per document and fault; they also
 * check that the other document is unaffected and that requests are counted. Further tests cover
 * held requests, shutdown, and routes added while the server is running.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "devnet/control_plane.h"
#include "devnet/fake_relays.h"
#include "devnet/presets.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/keys.h"
#include "testsupport/temp_dir.h"

namespace devnet {
namespace {

// Start of the injected clock; tests set now_ relative to it, and the relays made in SetUp expire
// one day later.
constexpr std::int64_t kNow = 1'700'000'000;
// Bounds WaitHeld, so a request that never reaches the server fails the test instead of blocking
// it.
constexpr auto kWaitLimit = std::chrono::seconds(10);

// answered stays false when the client got no response at all; status, body and location mean
// something only when it is true.
struct Answer {
  bool answered = false;
  int status = 0;
  std::string body;
  std::string location;
};

// A GET that trusts the devnet's CA only, so a wrong certificate fails the test.
Answer get(const ControlPlane& cp, const std::string& target) {
  httplib::SSLClient client("127.0.0.1", cp.port());
  client.set_ca_cert_path(cp.ca().ca_file());
  client.enable_server_certificate_verification(true);
  // Must be longer than any hold a test keeps open, which kWaitLimit bounds before the test
  // releases or shuts down.
  client.set_read_timeout(std::chrono::seconds(30));
  Answer a;
  httplib::Result res = client.Get(target.c_str());
  // No result means the transport failed, so the Answer keeps answered false and status 0.
  if (!res) return a;
  a.answered = true;
  a.status = res->status;
  a.body = res->body;
  a.location = res->get_header_value("Location");
  return a;
}

// Both documents share one path: the candidates target is "/v2/directory?view=candidates", which
// is why the server's per-path count covers both.
std::string target(Doc doc) {
  std::string t(kDirectoryPath);
  if (doc == Doc::kCandidates) t += kCandidatesQuery;
  return t;
}

Answer get(const ControlPlane& cp, Doc doc) { return get(cp, target(doc)); }

// What a node would see of doc's answer body: the lenient decoding, the signature check with
// the pinned keys and the fields the follower tests against its clock.
struct Decoded {
  base::Error decode;
  base::Error verify;
  std::string key_id;
  std::string env;
  std::int64_t generation = 0;  // directory only
  std::int64_t issued_at = 0;
  std::int64_t not_before = 0;  // directory only
  std::int64_t expires_at = 0;
  std::size_t nodes = 0;
};

// If decoding fails, the function returns at once, leaving verify and every field at their
// defaults; generation and not_before stay 0 for the candidate list.
Decoded decode(Doc doc, const std::string& body, const dpwire::KeySet& keys) {
  Decoded d;
  if (doc == Doc::kDirectory) {
    dpwire::DirectoryEnvelope e;
    d.decode = dpwire::DecodeJSON(body, &e);
    if (d.decode) return d;
    // The fields are read whatever Verify returns, so tests can inspect a badly signed or
    // rolled-back document.
    d.verify = e.Verify(keys);
    d.key_id = e.KeyID;
    d.env = e.Env;
    d.generation = e.Generation;
    d.issued_at = e.IssuedAt;
    d.not_before = e.NotBefore;
    d.expires_at = e.ExpiresAt;
    d.nodes = e.Nodes.size();
  } else {
    dpwire::CandidatesEnvelope e;
    d.decode = dpwire::DecodeJSON(body, &e);
    if (d.decode) return d;
    d.verify = e.Verify(keys);
    d.key_id = e.KeyID;
    d.env = e.Env;
    d.issued_at = e.IssuedAt;
    d.expires_at = e.ExpiresAt;
    d.nodes = e.Nodes.size();
  }
  return d;
}

class DevnetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ControlPlaneOptions opts;
    // now_ is atomic because the control plane calls this clock on the server's threads while the
    // test writes it.
    opts.now = [this] { return now_.load(); };
    auto cp = ControlPlane::Start(std::move(opts));
    ASSERT_TRUE(cp.ok()) << cp.error().text();
    cp_ = std::move(*cp);
    // The relays' URLs sit under the control plane's own base URL.
    auto relays = MakeFakeRelays(
        3, [&](int i) { return cp_->BaseUrl() + "/relay/" + std::to_string(i); }, kNow + 86400);
    ASSERT_TRUE(relays.ok()) << relays.error().text();
    relays_ = std::move(*relays);
    // After SetUp the directory lists three nodes and the candidate list one (relays_[0]).
    cp_->SetSpaces({DefaultSpace()});
    cp_->SetNodes(Entries(relays_));
    cp_->SetCandidates({relays_[0].AsCandidate()});
    // keys_ is parsed from the key set text, just as a node's pinned set would be.
    auto keys = dpwire::ParseKeySet(cp_->directory_keys().KeySetText());
    ASSERT_TRUE(keys.ok()) << keys.error().text();
    keys_ = std::move(*keys);
  }

  // Uses EXPECT rather than ASSERT on the status, so a wrong status still decodes and reports its
  // error.
  Decoded fetch(Doc doc) {
    Answer a = get(*cp_, doc);
    EXPECT_EQ(a.status, 200);
    return decode(doc, a.body, keys_);
  }

  std::atomic<std::int64_t> now_{kNow};
  std::unique_ptr<ControlPlane> cp_;
  std::vector<FakeRelay> relays_;
  dpwire::KeySet keys_;
};

// The keys a node pins come from the written preset, not from the double's memory, so a
// preset that names the wrong keys fails here.
TEST_F(DevnetTest, ServedDocumentsVerifyWithThePresetKeysForBothAlgorithms) {
  testsupport::TempDir dir;
  auto files = WritePresets(*cp_, dir.path());
  ASSERT_TRUE(files.ok()) << files.error().text();
  std::string text;
  ASSERT_TRUE(testsupport::ReadFile(files->network, &text));
  auto preset = nlohmann::json::parse(text);
  // The network preset must carry one key per algorithm, hence the check for two.
  auto keys = dpwire::ParseKeySet(preset["directory_keys"].get<std::string>());
  ASSERT_TRUE(keys.ok()) << keys.error().text();
  ASSERT_EQ(keys->size(), 2u);

  for (KeyAlg alg : {KeyAlg::kEd25519, KeyAlg::kEs256}) {
    SCOPED_TRACE(alg == KeyAlg::kEd25519 ? "ed25519" : "es256");
    cp_->SetSigningKey(alg);
    for (Doc doc : {Doc::kDirectory, Doc::kCandidates}) {
      Answer a = get(*cp_, doc);
      ASSERT_EQ(a.status, 200);
      Decoded d = decode(doc, a.body, *keys);
      ASSERT_TRUE(d.decode.ok()) << d.decode.text();
      EXPECT_TRUE(d.verify.ok()) << d.verify.text();
      // The key id in the header has to follow the algorithm picked by SetSigningKey.
      EXPECT_EQ(d.key_id, cp_->directory_keys().KeyID(alg));
      EXPECT_EQ(d.nodes, doc == Doc::kDirectory ? 3u : 1u);
    }
  }
  // The probe key set must not verify the directory: the two authorities are distinct.
  auto probe = dpwire::ParseKeySet(cp_->probe_keys().KeySetText());
  ASSERT_TRUE(probe.ok());
  // The probe set holds none of the directory's key ids, so verification fails on the key lookup,
  // not on the signature.
  EXPECT_TRUE(decode(Doc::kDirectory, get(*cp_, Doc::kDirectory).body, *probe)
                  .verify.Is(dpwire::ErrUnknownKey));
}

TEST_F(DevnetTest, ScriptedStateIsServedAgainstTheInjectedClock) {
  cp_->SetGeneration(42);
  // With now at kNow+1000, the directory gets issued_at kNow+995, not_before kNow+1100 and
  // expires_at kNow+1200. For candidates, not_before is ignored; issued -7 gives kNow+993 and
  // expires 50 gives kNow+1050.
  cp_->SetValidity(Doc::kDirectory, {.issued = -5, .not_before = 100, .expires = 200});
  cp_->SetValidity(Doc::kCandidates, {.issued = -7, .not_before = 0, .expires = 50});
  cp_->SetEnv("staging");
  now_ = kNow + 1000;
  Decoded dir = fetch(Doc::kDirectory);
  EXPECT_TRUE(dir.verify.ok()) << dir.verify.text();
  EXPECT_EQ(dir.generation, 42);
  EXPECT_EQ(dir.issued_at, kNow + 995);
  EXPECT_EQ(dir.not_before, kNow + 1100);
  EXPECT_EQ(dir.expires_at, kNow + 1200);
  EXPECT_EQ(dir.env, "staging");
  Decoded cand = fetch(Doc::kCandidates);
  EXPECT_TRUE(cand.verify.ok()) << cand.verify.text();
  EXPECT_EQ(cand.issued_at, kNow + 993);
  EXPECT_EQ(cand.expires_at, kNow + 1050);
  EXPECT_EQ(cand.env, "staging");
}

TEST_F(DevnetTest, NodesAreServedSortedAndAnInvalidNodeLeavesTheDirectoryUnsigned) {
  dpwire::DirectoryEnvelope e;
  ASSERT_TRUE(dpwire::DecodeJSON(get(*cp_, Doc::kDirectory).body, &e).ok());
  ASSERT_EQ(e.Nodes.size(), 3u);
  // The checks are strict, so node ids are sorted and contain no duplicates.
  EXPECT_LT(e.Nodes[0].Node, e.Nodes[1].Node);
  EXPECT_LT(e.Nodes[1].Node, e.Nodes[2].Node);

  std::vector<dpwire::DirNode> nodes = Entries(relays_);
  // Decoding is lenient and accepts the unknown class; only Verify rejects it, with this exact
  // text.
  nodes[1].Class = "community_provider";
  cp_->SetNodes(nodes);
  Decoded d = fetch(Doc::kDirectory);
  ASSERT_TRUE(d.decode.ok());
  EXPECT_EQ(d.verify.text(), "directory node class is unknown");
}

struct FaultCase {
  const char* name;
  Doc doc;
  Fault fault;
};

// Gives gtest the case name to print in failure messages.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FaultTest : public DevnetTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, FaultHitsOnlyItsDocumentAndDoesWhatItSays) {
  const FaultCase& c = GetParam();
  const Doc other = c.doc == Doc::kDirectory ? Doc::kCandidates : Doc::kDirectory;
  cp_->SetGeneration(8);
  // This fetch at generation 8 and time kNow sets the highest values served, so a rollback must
  // answer generation 7 or issued_at kNow-1.
  Decoded before = fetch(c.doc);  // the highest served, for the rollback
  ASSERT_TRUE(before.verify.ok()) << before.verify.text();
  // Moving the clock 10 s makes the expired answer's expires_at kNow-50, which is distinct from
  // anything served before.
  now_ = kNow + 10;
  cp_->SetFault(c.doc, c.fault);

  Answer a = get(*cp_, c.doc);
  ASSERT_TRUE(a.answered);
  Decoded d;
  // For 503 and 302 answers, d keeps its defaults.
  if (a.status == 200) d = decode(c.doc, a.body, keys_);
  switch (c.fault) {
    case Fault::kBadSignature:
      EXPECT_EQ(a.status, 200);
      EXPECT_TRUE(d.verify.Is(dpwire::ErrBadSignature)) << d.verify.text();
      break;
    case Fault::kRollback:
      EXPECT_EQ(a.status, 200);
      EXPECT_TRUE(d.verify.ok()) << d.verify.text();
      if (c.doc == Doc::kDirectory) {
        EXPECT_EQ(d.generation, 7);
      } else {
        EXPECT_EQ(d.issued_at, before.issued_at - 1);
      }
      break;
    case Fault::kExpired:
      EXPECT_EQ(a.status, 200);
      EXPECT_TRUE(d.verify.ok()) << d.verify.text();
      EXPECT_EQ(d.expires_at, kNow + 10 - 60);
      break;
    case Fault::kUnavailable: {
      EXPECT_EQ(a.status, 503);
      EXPECT_EQ(nlohmann::json::parse(a.body).value("code", ""), "DP_UNAVAILABLE");
      break;
    }
    case Fault::kRedirect:
      EXPECT_EQ(a.status, 302);
      EXPECT_EQ(a.location, cp_->BaseUrl() + "/v2/moved");
      cp_->SetRedirectLocation("https://127.0.0.1:1/elsewhere");
      // The new location applies to the next request; this extra request is why the redirect case
      // counts one more below.
      EXPECT_EQ(get(*cp_, c.doc).location, "https://127.0.0.1:1/elsewhere");
      break;
    case Fault::kHuge:
      EXPECT_EQ(a.status, 200);
      EXPECT_EQ(a.body.size(), kHugeAnswerBytes);
      // Valid and signed: only a reader's size cap may refuse it.
      EXPECT_TRUE(d.verify.ok()) << d.verify.text();
      break;
    // kNone and kHang are not parameterised here.
    default:
      FAIL() << "no expectation for this fault";
  }

  Decoded unaffected = fetch(other);
  EXPECT_TRUE(unaffected.verify.ok()) << unaffected.verify.text();

  // The generation returns to 8 because a rollback answer is not recorded as served.
  cp_->ClearFaults();
  Decoded after = fetch(c.doc);
  EXPECT_TRUE(after.verify.ok()) << after.verify.text();
  if (c.doc == Doc::kDirectory) {
    EXPECT_EQ(after.generation, 8);
  }

  // The faulted document is requested before, during and after the fault (3), plus one more for a
  // redirect. The other document is requested once, and the server counts all of them under the
  // shared path.
  const std::int64_t faulted = c.fault == Fault::kRedirect ? 4 : 3;
  EXPECT_EQ(cp_->Requests(c.doc), faulted);
  EXPECT_EQ(cp_->Requests(other), 1);
  EXPECT_EQ(cp_->server().Requests(kDirectoryPath), faulted + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTest,
    ::testing::Values(FaultCase{"DirectoryBadSignature", Doc::kDirectory, Fault::kBadSignature},
                      FaultCase{"CandidatesBadSignature", Doc::kCandidates, Fault::kBadSignature},
                      FaultCase{"DirectoryRollback", Doc::kDirectory, Fault::kRollback},
                      FaultCase{"CandidatesRollback", Doc::kCandidates, Fault::kRollback},
                      FaultCase{"DirectoryExpired", Doc::kDirectory, Fault::kExpired},
                      FaultCase{"CandidatesExpired", Doc::kCandidates, Fault::kExpired},
                      FaultCase{"DirectoryUnavailable", Doc::kDirectory, Fault::kUnavailable},
                      FaultCase{"CandidatesUnavailable", Doc::kCandidates, Fault::kUnavailable},
                      FaultCase{"DirectoryRedirect", Doc::kDirectory, Fault::kRedirect},
                      FaultCase{"CandidatesRedirect", Doc::kCandidates, Fault::kRedirect},
                      FaultCase{"DirectoryHuge", Doc::kDirectory, Fault::kHuge},
                      FaultCase{"CandidatesHuge", Doc::kCandidates, Fault::kHuge}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST_F(DevnetTest, HeldRequestIsAnsweredWhenReleasedWhileOtherPathsServe) {
  cp_->SetFault(Doc::kDirectory, Fault::kHang);
  Answer held;
  // The held client runs on its own thread; WaitHeld confirms its request reached the handler
  // before the test fetches the other document on a free worker.
  std::thread client([&] { held = get(*cp_, Doc::kDirectory); });
  ASSERT_TRUE(cp_->WaitHeld(1, kWaitLimit));
  EXPECT_TRUE(fetch(Doc::kCandidates).verify.ok());
  cp_->ReleaseHeld();
  client.join();
  EXPECT_EQ(held.status, 200);
  EXPECT_TRUE(decode(Doc::kDirectory, held.body, keys_).verify.ok());
  // Hold decrements the count before returning, so nothing is left held after release.
  EXPECT_EQ(cp_->Held(), 0u);
}

TEST_F(DevnetTest, ShutdownReleasesHeldRequests) {
  cp_->SetFault(Doc::kDirectory, Fault::kHang);
  cp_->SetFault(Doc::kCandidates, Fault::kHang);
  std::vector<Answer> answers(3);
  std::vector<std::thread> clients;
  for (int i = 0; i < 3; ++i) {
    // Client 0 asks for candidates and the others for the directory, so holds are spread over both
    // documents.
    clients.emplace_back(
        [&, i] { answers[i] = get(*cp_, i == 0 ? Doc::kCandidates : Doc::kDirectory); });
  }
  ASSERT_TRUE(cp_->WaitHeld(3, kWaitLimit));
  // Shutdown wakes every hold with Hold returning false, so each held request is answered 503
  // before the clients join.
  cp_->Shutdown();
  for (std::thread& t : clients) t.join();
  for (const Answer& a : answers) {
    // A held request never gets the document.
    EXPECT_EQ(a.status, 503);
  }
  // A second call only resets an already empty server pointer; the destructor will call it once
  // more at teardown.
  cp_->Shutdown();  // idempotent
}

TEST_F(DevnetTest, RoutesMayBeAddedWhileServingAndEveryPathIsCounted) {
  cp_->server().Handle("GET", "/v1/probe/ping",
                       [](const httplib::Request&, httplib::Response& res) {
                         res.set_content("pong", "text/plain");
                       });
  Answer pong = get(*cp_, "/v1/probe/ping");
  EXPECT_EQ(pong.status, 200);
  EXPECT_EQ(pong.body, "pong");
  Answer missing = get(*cp_, "/v2/nothing-here");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(nlohmann::json::parse(missing.body).value("code", ""), "DP_NOT_FOUND");
  // The path has a route, but the control plane answers 404 for an unknown view and counts it as
  // neither document, as the zero counts below show.
  EXPECT_EQ(get(*cp_, "/v2/directory?view=other").status, 404);
  EXPECT_EQ(cp_->server().Requests("/v1/probe/ping"), 1);
  EXPECT_EQ(cp_->server().Requests("/v2/nothing-here"), 1);
  EXPECT_EQ(cp_->Requests(Doc::kDirectory), 0);
  EXPECT_EQ(cp_->Requests(Doc::kCandidates), 0);
}

}  // namespace
}  // namespace devnet
