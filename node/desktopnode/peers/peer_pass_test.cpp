/*
 * Tests the peer pass against fake relays and a fake clock. It covers which directory nodes count
 * as admitted and how the rotating sample moves from round to round. It also covers when activity
 * entries appear, how the table sheds nodes no longer admitted and is trimmed to its limit, and
 * how cancellation, the pass deadline and the four-way concurrency behave. The fixture's pass()
 * applies each result that was not canceled the way the runtime would, keeping the new table and
 * moving to the next round. Repeated calls therefore walk through the rotation.
 */
#include "node/desktopnode/peers/peer_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "node/base/context.h"
#include "node/base/fake_clock.h"
#include "node/base/text.h"
#include "node/desktopnode/peers/peer_testutil.h"

namespace desktopnode {
namespace {

constexpr std::int64_t kT0 = 1'767'225'600;
// Bounds real-time waits on other threads, so a hang fails the test instead of blocking it.
constexpr auto kRealLimit = std::chrono::seconds(10);

class PeerPassTest : public ::testing::Test {
 protected:
  PeerPassTest() : clock_(base::WallTime::FromUnix(kT0)), peers_(clock_) {
    net_.Name = "Test Net";
    net_.Network = "testnet";
    // The network's Env matches the env the fake relays sign for, so their records agree with the
    // pass's env.
    net_.Env = kPeerEnv;
  }

  // n relays, in NodeID order.
  void addRelays(int n) {
    for (int i = 0; i < n; ++i) dir_.Nodes.push_back(peers_.Add(static_cast<std::uint8_t>(i + 1)));
    // Sorting makes index i of dir_.Nodes equal admitted position i, which is what the sample
    // positions refer to.
    std::sort(dir_.Nodes.begin(), dir_.Nodes.end(),
              [](const dpwire::DirNode& a, const dpwire::DirNode& b) { return a.Node < b.Node; });
  }

  PeerPassEnv env() {
    // Built fresh for each pass, so a test that changes limits_ between passes gets the new
    // limits.
    return PeerPassEnv(&peers_, &clock_, &net_, base::Logger(sink_, clock_),
                       std::chrono::seconds(300), limits_);
  }

  // One pass of round_ under ctx_; the table and round move on as the runtime's would.
  PeerPassResult pass() {
    PeerPassResult r =
        verifyPeers(ctx_, env(), PeerPass{dir_, table_, round_, clock_.Now().UnixSeconds()});
    // A canceled pass leaves both the table and the round where they were, so the same round runs
    // again next time.
    if (!r.canceled) {
      table_ = r.Peers;
      ++round_;
    }
    return r;
  }

  std::set<std::string> tableIDs() const {
    std::set<std::string> ids;
    for (const auto& [id, s] : table_) ids.insert(id);
    return ids;
  }

  std::vector<std::string> peerLogLines() const {
    std::vector<std::string> out;
    for (const std::string& l : sink_.lines()) {
      if (l.find("event=peer ") != std::string::npos) out.push_back(l);
    }
    return out;
  }

  base::FakeClock clock_;
  FakePeers peers_;
  Network net_;
  LinesSink sink_;
  PeerPassLimits limits_;
  dpwire::DirectoryEnvelope dir_;
  PeerTable table_;
  std::int64_t round_ = 0;
  base::Context ctx_ = base::Context::Background(clock_);
};

TEST_F(PeerPassTest, AdmittedNodesAreTheUnexpiredInNodeIDOrder) {
  dpwire::Directory d;
  auto node = [](char id, std::int64_t until) {
    dpwire::DirNode n;
    n.Node = dpwire::hexID(id);
    n.AdmittedUntil = until;
    return n;
  };
  // Node b's admission ends exactly at kT0 and d's before it, so both are dropped: admitted_until
  // must lie strictly after now. The remaining a and c come back sorted.
  d.Nodes = {node('c', kT0 + 1), node('a', kT0 + 10), node('b', kT0), node('d', kT0 - 5)};
  std::vector<std::string> ids;
  for (const dpwire::DirNode& n : admittedNodes(d, kT0)) ids.push_back(n.Node);
  EXPECT_EQ(ids, (std::vector<std::string>{dpwire::hexID('a'), dpwire::hexID('c')}));
}

TEST_F(PeerPassTest, SampleRotatesThroughTheAdmittedNodes) {
  auto range = [](std::size_t from, std::size_t to) {
    std::vector<std::size_t> v;
    for (std::size_t i = from; i < to; ++i) v.push_back(i);
    return v;
  };
  auto join = [](std::vector<std::size_t> a, const std::vector<std::size_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // When count is at most 16, every round gets all positions. Otherwise the start is round * 16
  // mod count: for 40 nodes in round 2 the start is 32, giving 32-39 and then wrapping to 0-7; for
  // 70 nodes in round 4 the start is 64, giving 64-69 then 0-9.
  const struct {
    std::size_t count;
    std::int64_t round;
    std::vector<std::size_t> want;
  } cases[] = {
      {5, 0, range(0, 5)},
      {5, 7, range(0, 5)},
      {16, 3, range(0, 16)},
      {0, 2, {}},
      {40, 0, range(0, 16)},
      {40, 1, range(16, 32)},
      {40, 2, join(range(32, 40), range(0, 8))},
      {40, 3, range(8, 24)},
      {70, 4, join(range(64, 70), range(0, 10))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " nodes, round " << c.round);
    EXPECT_EQ(peerSample(c.count, c.round, 16), c.want);
  }
}

TEST_F(PeerPassTest, EntriesOnlyWhenTheSummaryChanges) {
  addRelays(5);
  const dpwire::DirNode& bad = dir_.Nodes[3];
  PeerScript invalid;
  invalid.signer = dpwire::testEd25519Signer(0x77);
  // Node 3 signs with another key, which makes its descriptor invalid and its hello fail with code
  // signature.
  peers_.Script(bad, invalid);

  PeerPassResult first = pass();
  ASSERT_FALSE(first.canceled);
  // A node new to the table always gets an entry. Entries follow the sample, which is in NodeID
  // order, so index i matches dir_.Nodes[i].
  ASSERT_EQ(first.Events.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    const std::string id = base::shortID(dir_.Nodes[i].Node);
    if (i == 3) {
      EXPECT_EQ(first.Events[i], "Could not fully verify " + id +
                                     ": descriptor invalid, ready ready, hello relay-store.v1 "
                                     "failed:signature");
    } else {
      EXPECT_EQ(first.Events[i],
                "Verified " + id + " (provider): signed descriptor, hello for 1 profile(s), ready");
    }
  }
  EXPECT_EQ(table_.size(), 5u);
  const std::vector<std::string> logs = peerLogLines();
  ASSERT_EQ(logs.size(), 5u);
  EXPECT_TRUE(logs[0].ends_with("event=peer node=" + dir_.Nodes[0].Node +
                                " descriptor=verified ready=ready accounting=fresh "
                                "hello=map[relay-store.v1:verified]\n"))
      << logs[0];

  // Unchanged, or only accounting and clock changed: no entry, but every check is logged.
  clock_.Advance(std::chrono::seconds(300));
  EXPECT_TRUE(pass().Events.empty());
  PeerScript stale;
  stale.accounting_age = 4000;
  stale.skew = 500;
  // accounting_age 4000 is beyond the 3720 s limit and the skew marks the clock skewed. The
  // summary leaves both out, so no entry appears, though each pass still logs five lines: 3 passes
  // × 5 = 15.
  peers_.Script(dir_.Nodes[0], stale);
  clock_.Advance(std::chrono::seconds(300));
  EXPECT_TRUE(pass().Events.empty());
  EXPECT_EQ(table_.at(dir_.Nodes[0].Node).Record.Accounting, "stale");
  EXPECT_EQ(table_.at(dir_.Nodes[0].Node).Record.Clock, "skewed");
  EXPECT_EQ(peerLogLines().size(), 15u);

  peers_.Script(bad, PeerScript{});
  // Only the repaired node's summary changes, so the pass yields exactly one Verified entry.
  PeerPassResult mended = pass();
  EXPECT_EQ(
      mended.Events,
      (std::vector<std::string>{"Verified " + base::shortID(bad.Node) +
                                " (provider): signed descriptor, hello for 1 profile(s), ready"}));
}

TEST_F(PeerPassTest, NodesNoLongerAdmittedLeaveTheTable) {
  addRelays(3);
  pass();
  ASSERT_EQ(table_.size(), 3u);
  const dpwire::DirNode gone = dir_.Nodes[1];
  dir_.Nodes.erase(dir_.Nodes.begin() + 1);
  // An expired admission counts as not admitted.
  dir_.Nodes[1].AdmittedUntil = clock_.Now().UnixSeconds();
  PeerPassResult r = pass();
  // In NodeID order, as the table holds them.
  const dpwire::DirNode& expired = dir_.Nodes[1];
  std::vector<std::string> want = {base::shortID(gone.Node) + " is no longer admitted",
                                   base::shortID(expired.Node) + " is no longer admitted"};
  // Removal entries follow the table's iteration, which is NodeID order, so the expected pair is
  // swapped when the expired node sorts first.
  if (expired.Node < gone.Node) std::swap(want[0], want[1]);
  EXPECT_EQ(r.Events, want);
  EXPECT_EQ(tableIDs(), (std::set<std::string>{dir_.Nodes[0].Node}));
}

TEST_F(PeerPassTest, FortyNodesAreCheckedSixteenPerPassInRotation) {
  addRelays(40);
  // Returns the nodes whose request count changed since the last call, which are the nodes the
  // pass just checked.
  auto checkedSince = [&](std::vector<std::int64_t>& before) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < dir_.Nodes.size(); ++i) {
      const std::int64_t now = peers_.Requests(dir_.Nodes[i]);
      if (now != before[i]) out.push_back(i);
      before[i] = now;
    }
    return out;
  };
  std::vector<std::int64_t> counts(40, 0);
  std::vector<std::size_t> want;
  for (std::size_t i = 0; i < 16; ++i) want.push_back(i);
  pass();
  EXPECT_EQ(checkedSince(counts), want);
  EXPECT_EQ(table_.size(), 16u);
  pass();
  EXPECT_EQ(checkedSince(counts).front(), 16u);
  // The table grows by 16 each pass, since 40 nodes stay under the default limit of 64.
  EXPECT_EQ(table_.size(), 32u);
  pass();
  want.clear();
  for (std::size_t i = 0; i < 8; ++i) want.push_back(i);
  for (std::size_t i = 32; i < 40; ++i) want.push_back(i);
  EXPECT_EQ(checkedSince(counts), want);
  EXPECT_EQ(table_.size(), 40u);
}

TEST_F(PeerPassTest, SeventyNodesKeepAtMostSixtyFourCheckedLatest) {
  addRelays(70);
  for (int p = 0; p < 5; ++p) {
    SCOPED_TRACE(p);
    pass();
    EXPECT_LE(table_.size(), 64u);
    // The clock moves between passes so each pass's checks carry their own CheckedAt, the value
    // the trim orders by.
    clock_.Advance(std::chrono::seconds(300));
  }
  // Pass 5 checked 64-69 and 0-9: the six checked only in pass 1 (10-15) went, silently.
  auto missing = [&] {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < dir_.Nodes.size(); ++i) {
      if (!table_.contains(dir_.Nodes[i].Node)) out.push_back(i);
    }
    return out;
  };
  EXPECT_EQ(table_.size(), 64u);
  EXPECT_EQ(missing(), (std::vector<std::size_t>{10, 11, 12, 13, 14, 15}));
  // Pass 6 brings 10-15 back and drops 26-31, checked in pass 2 and not since.
  PeerPassResult sixth = pass();
  EXPECT_EQ(table_.size(), 64u);
  EXPECT_EQ(missing(), (std::vector<std::size_t>{26, 27, 28, 29, 30, 31}));
  // Trimmed nodes are still admitted, so the trim writes no "no longer admitted" entry.
  for (const std::string& e : sixth.Events)
    EXPECT_EQ(e.find(" is no longer admitted"), std::string::npos);
}

// Among equal check times the smaller NodeIDs go first, whatever the table's order.
TEST_F(PeerPassTest, TrimTiesGoByNodeID) {
  addRelays(20);
  limits_.table = 12;
  // All 16 checks share one CheckedAt, so the trim to 12 falls back to NodeID: positions 0-3 go
  // first and 4-15 remain.
  pass();  // all 16 checked at the same second
  std::vector<std::string> want;
  for (std::size_t i = 4; i < 16; ++i) want.push_back(dir_.Nodes[i].Node);
  const std::set<std::string> ids = tableIDs();
  EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.end()), want);
}

TEST_F(PeerPassTest, StopDuringAPassChangesNothing) {
  addRelays(8);
  pass();
  const PeerTable before = table_;
  const std::size_t logsBefore = peerLogLines().size();
  PeerScript broken;
  // With every route unanswered, each request fails quickly, and the fifth request cancels root
  // partway through the pass.
  broken.no_answer = {kRouteDescriptor, kRouteReady, kRouteAccounting, kRouteHello};
  peers_.ScriptAll(broken);

  base::Context root = base::Context::Background(clock_);
  ctx_ = root.WithCancel();
  int seen = 0;
  std::mutex mu;
  // The callback runs on the pass's worker threads, so seen is guarded by mu.
  peers_.OnRequest([&](const httpclient::Request&) {
    std::lock_guard g(mu);
    if (++seen == 5) root.Cancel();
  });
  PeerPassResult r = pass();
  EXPECT_TRUE(r.canceled);
  EXPECT_TRUE(r.Events.empty());
  ASSERT_EQ(r.Peers.size(), before.size());
  // The canceled result hands back the table from before the pass, and no check was logged,
  // because verifyPeers returns before it logs or merges.
  for (const auto& [id, s] : before) EXPECT_EQ(r.Peers.at(id).Record, s.Record);
  EXPECT_EQ(peerLogLines().size(), logsBefore);
}

// A node whose turn comes after the pass deadline keeps its old entry; the one cut short by
// it reports what its requests got.
TEST_F(PeerPassTest, PassDeadlineLeavesLateNodesAsTheyWere) {
  addRelays(3);
  pass();
  const PeerTable before = table_;
  // With one worker, the three nodes run one after another under the default 60 s pass deadline.
  limits_.parallel = 1;
  limits_.per_peer = std::chrono::seconds(40);
  PeerScript hang;
  hang.block = true;
  peers_.ScriptAll(hang);
  clock_.Advance(std::chrono::seconds(300));

  auto running = std::async(std::launch::async, [&] { return pass(); });
  // Waits until the blocked request is sleeping on the fake clock before advancing it, so the
  // advance reaches that request.
  ASSERT_TRUE(clock_.AwaitSleepers(1, kRealLimit));
  clock_.Advance(std::chrono::seconds(40));  // node 0 reaches its own deadline
  ASSERT_TRUE(clock_.AwaitSleepers(1, kRealLimit));
  // Node 1 started at 40 s, so the pass deadline at 60 s stops it after 20 s. Node 2's turn comes
  // after that and its slot stays empty.
  clock_.Advance(std::chrono::seconds(20));  // node 1 is cut short by the pass deadline
  PeerPassResult r = running.get();

  ASSERT_FALSE(r.canceled);
  // Only nodes 0 and 1 changed from verified to unreachable, so exactly two entries appear.
  ASSERT_EQ(r.Events.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const Peer& p = table_.at(dir_.Nodes[i].Node).Record;
    EXPECT_EQ(p.Descriptor, "unreachable");
    EXPECT_EQ(p.Ready, "unreachable");
    EXPECT_EQ(p.Hello.at(kPeerProfile), "failed:unreachable");
    EXPECT_EQ(p.Accounting, "unreachable");
  }
  EXPECT_EQ(table_.at(dir_.Nodes[0].Node).Record.RTTMillis, 40'000);
  // Node 2 was never checked in this pass, so it keeps its earlier record.
  EXPECT_EQ(table_.at(dir_.Nodes[2].Node).Record, before.at(dir_.Nodes[2].Node).Record);
  EXPECT_EQ(table_.at(dir_.Nodes[1].Node).Record.RTTMillis, 20'000);
  EXPECT_EQ(peers_.Requests(dir_.Nodes[2]), 4);  // from the first pass only
}

// Sixteen nodes, four checks at once: every descriptor request waits until four have
// arrived, so the pass runs in four waves of exactly four.
TEST_F(PeerPassTest, ConcurrentChecksRunFourAtOnce) {
  addRelays(16);
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0;
  bool stuck = false;
  // Each descriptor request waits until its whole wave of four has arrived. With fewer than four
  // checks at once the wait would time out and set stuck; MaxInFlight confirms there were never
  // more than four.
  peers_.OnRequest([&](const httpclient::Request& req) {
    if (!req.url.ends_with(kRouteDescriptor)) return;
    std::unique_lock lock(mu);
    const int wave = arrived++ / 4;
    cv.notify_all();
    if (!cv.wait_for(lock, kRealLimit, [&] { return arrived >= (wave + 1) * 4; })) stuck = true;
  });
  PeerPassResult r = pass();
  EXPECT_FALSE(stuck);
  EXPECT_EQ(arrived, 16);
  EXPECT_EQ(peers_.MaxInFlight(), 4);
  EXPECT_EQ(r.Events.size(), 16u);
  EXPECT_EQ(table_.size(), 16u);
  for (const auto& [id, s] : table_) EXPECT_EQ(s.Record.Descriptor, "verified");
}

}  // namespace
}  // namespace desktopnode
