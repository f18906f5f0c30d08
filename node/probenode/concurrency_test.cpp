// Overlapping use of one prober: commands while a round runs, snapshots meanwhile. Short, so
// that a ThreadSanitizer build runs it as it is.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "node/probenode/prober.h"
#include "node/probenode/prober_testutil.h"

namespace probenode {
namespace {

TEST(ConcurrencyTest, ActsAndSnapshotsDuringRounds) {
  ProberHarness h;
  auto p = h.make();
  h.ServeRound({0, 1, 2, 3, 4, 5});
  auto gen = std::make_shared<std::atomic<std::int64_t>>(10);
  h.ServeMembership([&h, gen](const std::string& action) {
    return h.entry(action == "pause" ? "PAUSED" : "ADMITTED", ++*gen);
  });
  h.Set("GET status", [&h, gen](const httpclient::Request&) {
    return answer(200, h.proberAnswer(h.entry("ADMITTED", gen->load())));
  });
  ASSERT_FALSE(p->act(h.ctx(), "joined", "join").err);

  std::atomic<bool> done{false};
  std::thread rounds([&] {
    for (int i = 0; i < 4; ++i) (void)p->RunRound(h.ctx());
    done = true;
  });
  std::thread actions([&] {
    for (int i = 0; i < 6; ++i) {
      (void)(i % 2 == 0 ? p->act(h.ctx(), "paused", "pause") : p->act(h.ctx(), "joined", "resume"));
    }
  });
  int snapshots = 0;
  while (!done || snapshots < 10) {
    auto [js, cs] = p->Current();
    EXPECT_EQ(js.State, cs.State);
    (void)p->RecentReceipts();
    ++snapshots;
  }
  rounds.join();
  actions.join();

  // The newest kept entry is the last one the control plane answered.
  const localState st = ProberPeer::state(*p);
  ASSERT_TRUE(st.Entry);
  EXPECT_EQ(st.Entry->Generation, gen->load());
  EXPECT_EQ(st.Intent, "joined");
}

}  // namespace
}  // namespace probenode
