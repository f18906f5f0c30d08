/*
 * Checks the follower that tracks a control plane's signed directory and candidate list, using a
 * fake HTTP client whose answers come from two swappable functions, dir_ and cand_, chosen by
 * exact URL. The fixture pins two keys (cp-ed, cp-es) in the network preset and drives everything
 * from a fake clock starting at kT0, so every validity window is relative to that instant. Tests
 * call refresh, or the split prepareFetch, run and apply, then compare view, admission and
 * profileCounts, and the logged requests. The directory is always requested first; the candidate
 * list only after a directory was installed.
 */
#include "node/desktopnode/follow/follower.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "node/base/context.h"
#include "node/base/fake_clock.h"
#include "node/base/text.h"
#include "node/desktopnode/follow/get_json.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/records_testutil.h"
#include "node/httpclient/fake_client.h"

namespace desktopnode {
namespace {

using dpwire::hex16;
using dpwire::hexID;
using httpclient::Response;

// Unix seconds the fake clock starts at; every issued, not-before, expiry and admission time below
// is an offset from it.
constexpr std::int64_t kT0 = 1'767'225'600;
// The fake serve recognizes only this base followed by "/v2/directory" or
// "/v2/directory?view=candidates".
constexpr char kControl[] = "https://cp.example";
// Profile names: node 1 offers the probe and store profiles, node 2 only store, node 3 only
// archive.
constexpr char kProbe[] = "desktop-refusal-probe.v1";
constexpr char kStore[] = "relay-store.v1";
constexpr char kArchive[] = "relay-archive.v1";
// relayNode('9', ...) yields this same id, so a directory entry built from '9' is the own node.
const std::string kOwnID = hexID('9');

dpwire::DirNode relayNode(char id, std::vector<std::string> profiles, std::int64_t until) {
  dpwire::DirNode n;
  n.Node = hexID(id);
  n.Provider = hexID('a');
  n.Class = "provider";
  n.Endpoint = "https://relay-" + std::string(1, id) + ".example";
  n.Profiles = std::move(profiles);
  n.Region = "-";
  n.Residual = "NO_BACKUP";
  n.Conformance = "relay-conformance.v2@" + hexID('c');
  n.AdmittedUntil = until;
  n.DescriptorDigest = hexID('d');
  n.PlacementSalt = hex16('5');
  return n;
}

// Answers of the fake control plane, one function per path.
using Serve = std::function<base::Result<Response>(const base::Context&)>;

// Ignores the context and returns the same status and body each call, so one Serve can answer
// repeated refreshes.
Serve answer(int status, std::string body) {
  return [status, body](const base::Context&) -> base::Result<Response> {
    return Response{status, body, false};
  };
}
// A transport failure whose cause is ErrNoAnswer; the text reaches the refresh's error and the
// view's reason unchanged, as rows using kNoConnect check.
Serve noAnswer(std::string text) {
  return [text](const base::Context&) -> base::Result<Response> {
    return base::Error::WithCause(text, httpclient::ErrNoAnswer());
  };
}

class FollowerTest : public ::testing::Test {
 protected:
  // Members are built in declaration order: ed_ and es_ exist before preset() reads them, and
  // clock_ and client_ before follow_ takes them.
  FollowerTest()
      : clock_(base::WallTime::FromUnix(kT0)),
        client_([this](const base::Context& ctx, const httpclient::Request& req) {
          return serve(ctx, req);
        }),
        follow_(preset(), client_, clock_) {}

  // Both keys appear twice, in the DirectoryKeys text and in the Keys map; an envelope naming any
  // other KeyID fails as "unknown key".
  Network preset() {
    Network net;
    net.Schema = std::string(kNetworkSchema);
    net.Name = "Velmo Test";
    net.Network = "velmo-test";
    net.Env = "staging";
    net.Control = kControl;
    net.DirectoryKeys = "cp-ed=" + ed_->Public().String() + ",cp-es=" + es_.Public().String();
    net.Keys.Insert("cp-ed", ed_->Public());
    net.Keys.Insert("cp-es", es_.Public());
    return net;
  }

  // Behaves as the real client does with the request's body limit.
  base::Result<Response> serve(const base::Context& ctx, const httpclient::Request& req) {
    const std::string url = req.url;
    // URLs are compared whole, so a query string in another order or any other path gets no Serve.
    const Serve& s = url == std::string(kControl) + "/v2/directory?view=candidates" ? cand_
                     : url == std::string(kControl) + "/v2/directory"               ? dir_
                                                                                    : Serve();
    // An empty Serve (dir_ or cand_ never set) behaves as a 404 with no answer rather than a 404
    // status.
    if (!s) return base::Error::WithCause("Get \"" + url + "\": 404", httpclient::ErrNoAnswer());
    // The context is checked before the answer is made, so a context canceled before the refresh
    // never reaches dir_ or cand_.
    if (ctx.Done())
      return base::Error::WithCause("Get \"" + url + "\": " + ctx.Err().text(), ctx.Err());
    base::Result<Response> got = s(ctx);
    // Emulates the limit: a 5 MiB body (5,242,880 bytes) against kMaxAnswerBytes (4,194,304)
    // becomes ErrTooLarge carrying the answer's status, here 200.
    if (got.ok() && got->body.size() > req.body_limit) {
      return base::Error::Http("answer is too large", got->status, "", httpclient::ErrTooLarge());
    }
    return got;
  }

  std::int64_t now() const { return clock_.Now().UnixSeconds(); }
  void advance(std::int64_t seconds) { clock_.Advance(std::chrono::seconds(seconds)); }

  // A directory valid around kT0 with two admitted nodes and one whose admission ended.
  dpwire::DirectoryEnvelope directory(std::int64_t generation) const {
    dpwire::DirectoryEnvelope e;
    e.V = std::string(dpwire::kDirectoryEnvelopeName);
    e.Authority = "velmo-cp.staging";
    e.KeyID = "cp-ed";
    e.Env = "staging";
    e.Generation = generation;
    // Valid from kT0-60 until kT0+3600; a refresh at kT0+3600 already finds it not currently
    // valid.
    e.IssuedAt = kT0 - 60;
    e.NotBefore = kT0 - 60;
    e.ExpiresAt = kT0 + 3600;
    // Node 3's admission ends exactly at kT0, so from kT0 on only nodes 1 and 2 count as admitted
    // and the archive profile drops out.
    e.Nodes = {relayNode('1', {kProbe, kStore}, kT0 + 86400), relayNode('2', {kStore}, kT0 + 86400),
               relayNode('3', {kArchive}, kT0)};  // ends at kT0
    return e;
  }
  dpwire::CandidatesEnvelope candidates() const {
    dpwire::CandidatesEnvelope e;
    e.V = std::string(dpwire::kCandidatesEnvelopeName);
    e.Authority = "velmo-cp.staging";
    e.KeyID = "cp-ed";
    e.Env = "staging";
    e.IssuedAt = kT0 - 60;
    e.ExpiresAt = kT0 + 3600;
    // Node 6's candidacy ended one second before kT0, so only node 5 counts; IssuedAt kT0-60 is
    // the mark a later list must not go below.
    e.Nodes = {{hexID('5'), "https://cand-5.example", kT0 + 7200},
               {hexID('6'), "https://cand-6.example", kT0 - 1}};
    return e;
  }

  template <class E>
  E signedBy(E e, const dpwire::Signer& signer) const {
    // On a signing failure the test is marked failed and Sig stays empty, which later fails
    // verification instead of crashing.
    base::Result<std::string> sig = dpwire::SignObject(e, signer);
    EXPECT_TRUE(sig.ok()) << sig.error().text();
    e.Sig = sig.ok() ? *sig : "";
    return e;
  }
  template <class E>
  std::string signedWith(E e, const dpwire::Signer& signer) const {
    return dpwire::EncodeJSON(signedBy(std::move(e), signer));
  }
  template <class E>
  std::string sign(E e) const {
    return signedWith(std::move(e), *ed_);
  }
  template <class E>
  std::string signEs(E e) const {
    // KeyID is set before signing so the es256 signature covers the cp-es key id the follower
    // looks up.
    e.KeyID = "cp-es";
    e.Sig = dpwire::es256SignObject(es_, e);
    return dpwire::EncodeJSON(e);
  }

  // Both paths answer well at the given generation; rows then overwrite one path to test a single
  // failure.
  void serveGood(std::int64_t generation) {
    dir_ = answer(200, sign(directory(generation)));
    cand_ = answer(200, sign(candidates()));
  }

  // Always uses ctx_, so canceling or replacing ctx_ governs the next refresh.
  RefreshResult refresh() { return follow_.refresh(ctx_); }

  // Seed 7 is the pinned cp-ed key; stranger_ (seed 8) signs under the same KeyID, giving
  // "signature does not verify" rather than "unknown key".
  std::shared_ptr<const dpwire::Signer> ed_ = dpwire::testEd25519Signer(7);
  std::shared_ptr<const dpwire::Signer> stranger_ = dpwire::testEd25519Signer(8);
  dpwire::Es256TestKey es_;
  base::FakeClock clock_;
  Serve dir_, cand_;
  httpclient::FakeClient client_;
  follower follow_;
  // Built on the fake clock, so WithTimeout deadlines expire only when clock_ is advanced.
  base::Context ctx_ = base::Context::Background(clock_);
};

// Nothing is served here; the view carries only the preset's names, state "connecting" and zeros,
// and admission is unknown.
TEST_F(FollowerTest, BeforeTheFirstRefresh) {
  NetView v = follow_.view(now());
  EXPECT_EQ(v.Name, "Velmo Test");
  EXPECT_EQ(v.Network, "velmo-test");
  EXPECT_EQ(v.Env, "staging");
  EXPECT_EQ(v.Control, kControl);
  EXPECT_EQ(v.State, "connecting");
  EXPECT_EQ(v.Reason, "");
  EXPECT_EQ(v.Generation, 0);
  EXPECT_EQ(v.LastAttemptAt, 0);
  EXPECT_TRUE(v.Profiles.empty());
  EXPECT_EQ(follow_.admission(kOwnID, now()), (Admission{"unknown", 0, 0}));
  EXPECT_TRUE(follow_.profileCounts(now()).empty());
  EXPECT_EQ(follow_.directory(), nullptr);
}

// One refresh from an empty follower or from one holding generation 8 (fetched at kT0),
// row by row through the network state words.
TEST_F(FollowerTest, StateAfterOneRefresh) {
  const std::string kDirURL = std::string(kControl) + "/v2/directory";
  const std::string kCandURL = kDirURL + "?view=candidates";
  const std::string kNoConnect = "Get \"" + kDirURL + "\": Failed to connect to cp.example";
  // The change is made before signing, so the signature stays valid and only the changed field
  // decides the outcome.
  auto dirWith = [this](std::function<void(dpwire::DirectoryEnvelope&)> f) {
    dpwire::DirectoryEnvelope d = directory(9);
    f(d);
    return answer(200, sign(d));
  };
  auto candWith = [this](std::function<void(dpwire::CandidatesEnvelope&)> f) {
    dpwire::CandidatesEnvelope c = candidates();
    f(c);
    return answer(200, sign(c));
  };
  // 5 MiB of spaces, one MiB over the limit; serve turns it into "answer is too large" before any
  // decoding.
  const Serve tooLarge = answer(200, std::string(5 * 1024 * 1024, ' '));
  struct Row {
    const char* name;
    bool held;                      // generation 8 held before
    std::int64_t after;             // seconds after kT0 of the refresh
    std::function<void()> answers;  // on top of a good generation 9 and candidate list
    const char* state;
    std::string reason;
    bool changed;
    std::int64_t generation;
    bool fullSuccess;
  };
  const std::string kCandNoVerify =
      "candidate list does not verify with a pinned key: signature does not verify";
  // Fresh rows refresh at kT0+10 unless noted. NotBefore kT0+130 is 120 s ahead and accepted,
  // kT0+131 is 121 s ahead and refused, so clock skew up to 120 s is tolerated. At kT0+3600 the
  // directory equals its ExpiresAt and is refused. A candidate failure after a directory installs
  // still reports changed with generation 9, only not full success. Candidate IssuedAt kT0-61 is
  // below the held kT0-60, hence "rolled back".
  const Row rows[] = {
      {"first success", false, 10, [] {}, "connected", "", true, 9, true},
      {"first refresh, no connection", false, 10, [&] { dir_ = noAnswer(kNoConnect); },
       "unreachable", kNoConnect, false, 0, false},
      {"first refresh, 503", false, 10, [&] { dir_ = answer(503, "busy"); }, "unreachable",
       "HTTP 503", false, 0, false},
      {"first refresh, redirect", false, 10, [&] { dir_ = answer(302, ""); }, "unreachable",
       "HTTP 302", false, 0, false},
      {"first refresh, 5 MiB", false, 10, [&] { dir_ = tooLarge; }, "unreachable",
       "answer is too large", false, 0, false},
      {"not a directory", false, 10, [&] { dir_ = answer(200, "<html>"); }, "refused",
       "answer is not the expected document", false, 0, false},
      {"signed by an unpinned key", false, 10,
       [&] { dir_ = answer(200, signedWith(directory(9), *stranger_)); }, "refused",
       "directory does not verify with a pinned key: signature does not verify", false, 0, false},
      {"unknown key id", false, 10,
       [&] { dir_ = dirWith([](dpwire::DirectoryEnvelope& d) { d.KeyID = "cp-old"; }); }, "refused",
       "directory does not verify with a pinned key: unknown key", false, 0, false},
      {"signed by the es256 key", false, 10, [&] { dir_ = answer(200, signEs(directory(9))); },
       "connected", "", true, 9, true},
      {"other environment", false, 10,
       [&] { dir_ = dirWith([](dpwire::DirectoryEnvelope& d) { d.Env = "production"; }); },
       "refused", "directory is for another environment (production)", false, 0, false},
      {"expires now", false, 3600, [] {}, "refused", "directory is not currently valid", false, 0,
       false},
      {"not_before 100 s ahead", false, 10,
       [&] { dir_ = dirWith([](dpwire::DirectoryEnvelope& d) { d.NotBefore = kT0 + 110; }); },
       "connected", "", true, 9, true},
      {"not_before 120 s ahead", false, 10,
       [&] { dir_ = dirWith([](dpwire::DirectoryEnvelope& d) { d.NotBefore = kT0 + 130; }); },
       "connected", "", true, 9, true},
      {"not_before 121 s ahead", false, 10,
       [&] { dir_ = dirWith([](dpwire::DirectoryEnvelope& d) { d.NotBefore = kT0 + 131; }); },
       "refused", "directory is not currently valid", false, 0, false},
      {"candidates 503 on the first directory", false, 10, [&] { cand_ = answer(503, ""); },
       "degraded", "HTTP 503", true, 9, false},

      {"same generation again", true, 10, [&] { serveGood(8); }, "connected", "", false, 8, true},
      {"newer generation", true, 10, [] {}, "connected", "", true, 9, true},
      {"rolled back", true, 10, [&] { serveGood(7); }, "refused",
       "directory generation rolled back (7 < 8)", false, 8, false},
      {"503 while held", true, 10, [&] { dir_ = answer(503, ""); }, "degraded", "HTTP 503", false,
       8, false},
      {"5 MiB while held", true, 10, [&] { dir_ = tooLarge; }, "degraded", "answer is too large",
       false, 8, false},
      {"no connection after expiry", true, 3600, [&] { dir_ = noAnswer(kNoConnect); }, "stale",
       kNoConnect, false, 8, false},
      {"candidates 503", true, 10, [&] { cand_ = answer(503, ""); }, "degraded", "HTTP 503", true,
       9, false},
      {"candidates unreachable", true, 10, [&] { cand_ = noAnswer("Get: reset"); }, "degraded",
       "Get: reset", true, 9, false},
      {"candidates 5 MiB", true, 10, [&] { cand_ = tooLarge; }, "degraded", "answer is too large",
       true, 9, false},
      {"candidates not a list", true, 10, [&] { cand_ = answer(200, "[]"); }, "refused",
       "answer is not the expected document", true, 9, false},
      {"candidates signed by an unpinned key", true, 10,
       [&] { cand_ = answer(200, signedWith(candidates(), *stranger_)); }, "refused", kCandNoVerify,
       true, 9, false},
      {"candidates for another environment", true, 10,
       [&] { cand_ = candWith([](dpwire::CandidatesEnvelope& c) { c.Env = "development"; }); },
       "refused", "candidate list is for another environment", true, 9, false},
      {"candidates expired", true, 10,
       [&] { cand_ = candWith([](dpwire::CandidatesEnvelope& c) { c.ExpiresAt = kT0 + 10; }); },
       "refused", "candidate list is not currently valid", true, 9, false},
      {"candidates issued 120 s ahead", true, 10,
       [&] { cand_ = candWith([](dpwire::CandidatesEnvelope& c) { c.IssuedAt = kT0 + 130; }); },
       "connected", "", true, 9, true},
      {"candidates issued 121 s ahead", true, 10,
       [&] { cand_ = candWith([](dpwire::CandidatesEnvelope& c) { c.IssuedAt = kT0 + 131; }); },
       "refused", "candidate list is not currently valid", true, 9, false},
      {"candidates rolled back", true, 10,
       [&] { cand_ = candWith([](dpwire::CandidatesEnvelope& c) { c.IssuedAt = kT0 - 61; }); },
       "refused", "candidate list rolled back", true, 9, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts at kT0 with a new follower, so no held directory leaks between rows.
    clock_.SetWall(base::WallTime::FromUnix(kT0));
    follow_ = follower(preset(), client_, clock_);
    std::int64_t lastOK = 0;
    // Held rows first install generation 8 at kT0; that success time is what LastOKAt must keep
    // when the row's refresh falls short.
    if (row.held) {
      serveGood(8);
      ASSERT_FALSE(refresh().err);
      lastOK = kT0;
    }
    clock_.SetWall(base::WallTime::FromUnix(kT0 + row.after));
    serveGood(9);
    row.answers();
    // The client's request log persists across rows, so this row's requests are counted from this
    // index.
    const std::size_t before = client_.requests().size();

    RefreshResult got = refresh();
    EXPECT_FALSE(got.canceled);
    EXPECT_EQ(got.changed, row.changed);
    EXPECT_EQ(got.err.text(), row.reason);
    // Only refused rows may carry the ErrRefused identity; missing answers such as 503 or too
    // large must not.
    const bool refused = std::string(row.state) == "refused";
    EXPECT_EQ(isRefused(got.err), refused);

    NetView v = follow_.view(now());
    EXPECT_EQ(v.State, row.state);
    EXPECT_EQ(v.Reason, row.reason);
    EXPECT_EQ(v.Generation, row.generation);
    EXPECT_EQ(v.LastAttemptAt, kT0 + row.after);
    // LastOKAt moves only on full success; otherwise it stays kT0 for held rows and 0 for fresh
    // ones.
    EXPECT_EQ(v.LastOKAt, row.fullSuccess ? kT0 + row.after : lastOK);

    const std::vector<httpclient::Request> reqs = client_.requests();
    ASSERT_GE(reqs.size(), before + 1);
    EXPECT_EQ(reqs[before].url, kDirURL);
    // The candidate list is asked for only once the directory was installed.
    const bool installed = row.changed || row.fullSuccess;
    ASSERT_EQ(reqs.size(), before + (installed ? 2 : 1));
    if (installed) {
      EXPECT_EQ(reqs[before + 1].url, kCandURL);
    }
    // Every request, directory or candidates, is a GET bounded to kMaxAnswerBytes that fails on
    // overflow instead of truncating.
    for (std::size_t i = before; i < reqs.size(); ++i) {
      EXPECT_EQ(reqs[i].method, httpclient::Method::kGet);
      EXPECT_EQ(reqs[i].body_limit, kMaxAnswerBytes);
      EXPECT_EQ(reqs[i].overflow, httpclient::Overflow::kFail);
    }
  }
}

// A repeat of generation 8 with a later IssuedAt replaces the held envelope, visible in the view,
// while changed stays false.
TEST_F(FollowerTest, SameGenerationReplacesTheHeldEnvelope) {
  serveGood(8);
  ASSERT_TRUE(refresh().changed);
  dpwire::DirectoryEnvelope again = directory(8);
  again.IssuedAt = kT0 + 5;
  dir_ = answer(200, sign(again));
  advance(30);
  RefreshResult got = refresh();
  EXPECT_FALSE(got.err) << got.err.text();
  EXPECT_FALSE(got.changed);
  EXPECT_EQ(follow_.view(now()).IssuedAt, kT0 + 5);
}

TEST_F(FollowerTest, CountsAndProfilesOfTheHeldLists) {
  dpwire::CandidatesEnvelope cand = candidates();
  // The list now expires at kT0+600, before the directory, so the two expiries can be seen apart.
  cand.ExpiresAt = kT0 + 600;  // before the directory's expiry
  dir_ = answer(200, sign(directory(3)));
  cand_ = answer(200, sign(cand));
  ASSERT_FALSE(refresh().err);

  NetView v = follow_.view(now());
  EXPECT_EQ(v.Generation, 3);
  EXPECT_EQ(v.IssuedAt, kT0 - 60);
  EXPECT_EQ(v.ExpiresAt, kT0 + 3600);
  EXPECT_EQ(v.AdmittedNodes, 2);  // node 3 is admitted until kT0, not after
  EXPECT_EQ(v.Profiles, (std::vector<std::string>{kProbe, kStore}));
  EXPECT_EQ(v.Candidates, 1);
  // Counts come only from admitted nodes: probe from node 1, store from nodes 1 and 2; archive is
  // absent because node 3 has ended.
  EXPECT_EQ(follow_.profileCounts(now()), (std::vector<ProfileCount>{{kProbe, 1}, {kStore, 2}}));

  // The candidate list expires first; its count goes, the directory's stays.
  v = follow_.view(kT0 + 600);
  EXPECT_EQ(v.Candidates, 0);
  EXPECT_EQ(v.AdmittedNodes, 2);
  EXPECT_EQ(v.State, "connected");

  // The directory expires with no new one: stale, still shown, but no capabilities and no
  // admission.
  v = follow_.view(kT0 + 3600);
  // At kT0+3600 the directory is expired: state turns stale and counts remain shown, but
  // profileCounts and admission give nothing.
  EXPECT_EQ(v.State, "stale");
  EXPECT_EQ(v.Generation, 3);
  EXPECT_EQ(v.AdmittedNodes, 2);
  EXPECT_TRUE(follow_.profileCounts(kT0 + 3600).empty());
  EXPECT_EQ(follow_.admission(hexID('1'), kT0 + 3600).State, "unknown");
}

TEST_F(FollowerTest, AdmissionOfTheOwnNode) {
  const std::int64_t kUntil = kT0 + 7200;
  struct Row {
    const char* name;
    std::int64_t inDirectory;  // the own node's admitted_until there, 0 for absent
    std::int64_t inCandidates;
    std::int64_t at;  // seconds after kT0
    Admission want;
  };
  // Admission in the directory wins over candidacy; an end equal to the asked time counts as over;
  // an expired candidate list counts as none; an expired directory gives "unknown" with both times
  // 0. The third field is kT0 whenever the directory is valid.
  const Row rows[] = {
      {"admitted", kUntil, 0, 10, {"admitted", kUntil, kT0}},
      {"admitted and a candidate", kUntil, kUntil + 5, 10, {"admitted", kUntil, kT0}},
      {"candidate", 0, kUntil, 10, {"candidate", kUntil, kT0}},
      {"admission over, still a candidate", kT0 + 5, kUntil, 10, {"candidate", kUntil, kT0}},
      {"admission ends now", kT0 + 10, 0, 10, {"not_admitted", 0, kT0}},
      {"candidacy over", 0, kT0 + 5, 10, {"not_admitted", 0, kT0}},
      {"candidate list expired", 0, kUntil, 1800, {"not_admitted", 0, kT0}},
      {"absent", 0, 0, 10, {"not_admitted", 0, kT0}},
      {"directory expired", kUntil, kUntil, 3600, {"unknown", 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    clock_.SetWall(base::WallTime::FromUnix(kT0));
    follow_ = follower(preset(), client_, clock_);
    dpwire::DirectoryEnvelope dir = directory(4);
    // The own node is added with the store profile and the row's admission end.
    if (row.inDirectory != 0) dir.Nodes.push_back(relayNode('9', {kStore}, row.inDirectory));
    dpwire::CandidatesEnvelope cand = candidates();
    // Ends at kT0+1800, between the rows at kT0+10 and the directory's expiry.
    cand.ExpiresAt = kT0 + 1800;
    if (row.inCandidates != 0) {
      cand.Nodes.push_back({kOwnID, "https://own.example", row.inCandidates});
    }
    dir_ = answer(200, sign(dir));
    cand_ = answer(200, sign(cand));
    ASSERT_FALSE(refresh().err);
    EXPECT_EQ(follow_.admission(kOwnID, kT0 + row.at), row.want);
  }
}

TEST_F(FollowerTest, ReasonIsCleaned) {
  // Mixes a newline, a tab, a DEL byte and 300 filler bytes to exercise both the character filter
  // and the length bound.
  const std::string raw = "Get \"x\": broken\n\tpipe\x7f " + std::string(300, 'x');
  dir_ = noAnswer(raw);
  RefreshResult got = refresh();
  // The returned error keeps the raw text; only the view's reason is sanitized.
  EXPECT_EQ(got.err.text(), raw);
  NetView v = follow_.view(now());
  EXPECT_EQ(v.Reason, base::sanitize(raw));
  EXPECT_EQ(v.Reason.find_first_of("\n\t\x7f"), std::string::npos);
  EXPECT_LE(v.Reason.size(), 203u);
  // Control characters are dropped, not replaced, so "broken\n\tpipe" reads "brokenpipe".
  EXPECT_EQ(v.Reason.rfind("Get \"x\": brokenpipe ", 0), 0u);
}

// A refresh that the stopping daemon cancels says nothing about the network: whatever it
// had reached, the follower is left as it was.
TEST_F(FollowerTest, CanceledRefreshIsDiscarded) {
  // Wraps a Serve so that ctx_ is canceled while the answer is being made; serve's own Done check
  // has already passed by then.
  auto canceling = [this](Serve then) {
    return [this, then](const base::Context& ctx) {
      ctx_.Cancel();
      return then(ctx);
    };
  };
  // Reports the context's error as its cause, the form the follower must recognize as
  // cancellation.
  auto asTheClientDoes = [](const base::Context& ctx) -> base::Result<Response> {
    return base::Error::WithCause("Get \"u\": " + ctx.Err().text(), ctx.Err());
  };
  struct Row {
    const char* name;
    bool held;
    std::function<void()> answers;
  };
  const Row rows[] = {
      {"during the first directory request", false, [&] { dir_ = canceling(asTheClientDoes); }},
      {"during the directory request", true, [&] { dir_ = canceling(asTheClientDoes); }},
      {"during the candidate request", true, [&] { cand_ = canceling(asTheClientDoes); }},
      {"while a refused answer came", true, [&] { dir_ = canceling(answer(200, "{")); }},
      {"while a 503 came", true, [&] { cand_ = canceling(answer(503, "")); }},
      {"before the refresh", true, [&] { ctx_.Cancel(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    clock_.SetWall(base::WallTime::FromUnix(kT0));
    // A canceled context stays canceled, so every row needs a new one.
    ctx_ = base::Context::Background(clock_);
    follow_ = follower(preset(), client_, clock_);
    if (row.held) {
      serveGood(8);
      ASSERT_FALSE(refresh().err);
    }
    // Moves time on so that any recorded attempt time would differ from the saved view and fail
    // the comparison.
    advance(30);
    const NetView before = follow_.view(now());
    serveGood(9);
    row.answers();
    RefreshResult got = refresh();
    EXPECT_TRUE(got.canceled);
    EXPECT_TRUE(got.err.Is(base::ErrCanceled())) << got.err.text();
    EXPECT_FALSE(got.changed);
    EXPECT_EQ(follow_.view(now()), before);
  }
}

// A passed deadline is a time-out like the client's own: a missing answer, recorded.
TEST_F(FollowerTest, DeadlineIsAMissingAnswer) {
  serveGood(8);
  ASSERT_FALSE(refresh().err);
  advance(30);
  // The deadline is kT0+31; the directory answer advances the clock to kT0+32, past it.
  ctx_ = base::Context::Background(clock_).WithTimeout(std::chrono::seconds(1));
  dir_ = [this](const base::Context& ctx) -> base::Result<Response> {
    advance(2);
    return base::Error::WithCause("Get \"u\": " + ctx.Err().text(), ctx.Err());
  };
  RefreshResult got = refresh();
  EXPECT_FALSE(got.canceled);
  EXPECT_TRUE(got.err.Is(base::ErrDeadlineExceeded()));
  NetView v = follow_.view(now());
  EXPECT_EQ(v.State, "degraded");
  EXPECT_EQ(v.Reason, "Get \"u\": context deadline exceeded");
  // The attempt time is the refresh's start, kT0+30, not the kT0+32 at which the deadline passed.
  EXPECT_EQ(v.LastAttemptAt, kT0 + 30);
}

// The runtime may fetch on a task of its own while it keeps reading the view.
TEST_F(FollowerTest, FetchTouchesNoStateUntilApplied) {
  serveGood(8);
  ASSERT_FALSE(refresh().err);
  advance(30);
  const NetView before = follow_.view(now());

  serveGood(9);
  // The fetch is prepared from the follower's state, then run without touching the follower; the
  // view stays unchanged until apply.
  DirectoryFetch fetch = follow_.prepareFetch();
  FetchResult fetched = fetch.run(ctx_);
  ASSERT_FALSE(fetched.err) << fetched.err.text();
  EXPECT_EQ(fetched.at, kT0 + 30);
  EXPECT_EQ(follow_.view(now()), before);

  // Applied 5 s after the fetch began, yet LastOKAt is the fetch's start, kT0+30.
  advance(5);
  RefreshResult got = follow_.apply(std::move(fetched));
  EXPECT_TRUE(got.changed);
  NetView v = follow_.view(now());
  EXPECT_EQ(v.State, "connected");
  EXPECT_EQ(v.Generation, 9);
  EXPECT_EQ(v.LastOKAt, kT0 + 30);  // as of the fetch's start
}

TEST_F(FollowerTest, ApplyChecksAgainstWhatIsHeldNow) {
  serveGood(8);
  ASSERT_FALSE(refresh().err);
  // Prepared while generation 8 was held; generation 10 is installed before this fetch is applied.
  DirectoryFetch older = follow_.prepareFetch();  // knows of generation 8 only
  serveGood(10);
  ASSERT_FALSE(refresh().err);

  serveGood(9);
  FetchResult fetched = older.run(ctx_);
  ASSERT_FALSE(fetched.err) << fetched.err.text();
  // apply compares against generation 10 held now, not the 8 the fetch knew, so 9 counts as a
  // rollback and 10 stays.
  RefreshResult got = follow_.apply(std::move(fetched));
  EXPECT_EQ(got.err.text(), "directory generation rolled back (9 < 10)");
  EXPECT_EQ(follow_.view(now()).Generation, 10);
}

// Only a fetch's own run marks its records as checked: a result made by hand goes
// through every check when it is applied.
TEST_F(FollowerTest, ApplyVerifiesRecordsThatNoFetchChecked) {
  FetchResult made;
  made.at = kT0;
  // Hand-made directory with no signature; apply refuses it and installs nothing, not even the
  // signed candidate list.
  made.dir = directory(3);  // no signature
  made.cand = signedBy(candidates(), *ed_);
  RefreshResult got = follow_.apply(std::move(made));
  EXPECT_EQ(got.err.text(),
            "directory does not verify with a pinned key: signature does not verify");
  EXPECT_EQ(follow_.directory(), nullptr);

  FetchResult half;
  half.at = kT0;
  half.dir = signedBy(directory(3), *ed_);
  half.cand = candidates();  // no signature
  // A verified directory installs even though the unsigned candidate list is then refused, leaving
  // candidates empty.
  got = follow_.apply(std::move(half));
  EXPECT_EQ(got.err.text(),
            "candidate list does not verify with a pinned key: signature does not verify");
  ASSERT_NE(follow_.directory(), nullptr);
  EXPECT_EQ(follow_.directory()->Generation, 3);
  EXPECT_EQ(follow_.candidates(), nullptr);
}

TEST_F(FollowerTest, InstallDirectly) {
  // install returns whether the held directory changed; true here since none was held.
  base::Result<bool> got = follow_.install(signedBy(directory(2), *ed_), kT0);
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_TRUE(*got);
  // An unsigned envelope is refused with the refused identity and leaves generation 2 in place.
  got = follow_.install(directory(3), kT0);  // no signature
  EXPECT_EQ(got.error().text(),
            "directory does not verify with a pinned key: signature does not verify");
  EXPECT_TRUE(isRefused(got.error()));
  ASSERT_NE(follow_.directory(), nullptr);
  EXPECT_EQ(follow_.directory()->Generation, 2);

  // installCandidates returns an error that is empty on success and verifies signatures just as
  // install does.
  EXPECT_FALSE(follow_.installCandidates(signedBy(candidates(), *ed_), kT0));
  ASSERT_NE(follow_.candidates(), nullptr);
  EXPECT_EQ(follow_.installCandidates(candidates(), kT0).text(),
            "candidate list does not verify with a pinned key: signature does not verify");
}

}  // namespace
}  // namespace desktopnode
