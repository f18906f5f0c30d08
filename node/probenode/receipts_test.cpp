/*
 * Tests of receipt intake, driving takeReceipts through the harness with scripted receipt pages.
 * Each test may first seed a state file with freshState and writeState, then builds the prober,
 * scripts the pages and calls takeReceipts through ProberPeer. It checks the cursor, verdict
 * counts, recent summaries, the saved file and the error kinds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node/dpwire/probe_testutil.h"
#include "node/probenode/prober.h"
#include "node/probenode/prober_testutil.h"

namespace probenode {
namespace {

// Serves pages[i] for the i-th receipts request, then empty pages.
void servePages(ProberHarness& h, std::vector<std::vector<dpwire::ProbeReceiptEnvelope>> pages) {
  // The counter lives behind a shared pointer so every copy of the closure sees one count. The
  // harness is captured by reference and must outlive the prober's requests.
  auto calls = std::make_shared<std::size_t>(0);
  h.Set("GET receipts", [&h, pages, calls](const httpclient::Request&) {
    const std::size_t i = (*calls)++;
    return answer(
        200,
        h.receiptPage(i < pages.size() ? pages[i] : std::vector<dpwire::ProbeReceiptEnvelope>{}));
  });
}

// The after value of each receipts request, showing the cursor the prober sent.
std::vector<std::string> afters(const ProberHarness& h) {
  std::vector<std::string> out;
  for (const auto& r : h.Requests("GET receipts")) out.push_back(queryValue(r.url, "after"));
  return out;
}

// With the cursor at 4, a page of 5, 7 and 6 applies 5 and 7 in memory (ReceiptAfter 7, two
// verified), then fails on 6 without saving, so the file keeps 4. The second call asks after 7 and
// gets an empty page.
TEST(ReceiptsTest, StopsWhereSequenceNumbersGoBack) {
  ProberHarness h;
  localState st = freshState(h.node());
  st.ReceiptAfter = 4;
  ASSERT_FALSE(writeState(h.statePath(), st));
  auto p = h.make();
  servePages(h, {{h.receipt(5), h.receipt(7), h.receipt(6)}});
  base::Error err = ProberPeer::takeReceipts(*p, h.ctx());
  EXPECT_EQ(err.text(), "control plane answer did not verify: receipts went back");
  EXPECT_EQ(ProberPeer::state(*p).ReceiptAfter, 7);
  EXPECT_EQ(ProberPeer::state(*p).Receipts.Verified, 2);
  EXPECT_EQ(p->Current().first.State, "ERROR");
  EXPECT_EQ(p->Current().first.Network.Error, "ANSWER_UNVERIFIED");
  // Not saved for that page.
  EXPECT_EQ(readState(h.statePath(), h.node())->ReceiptAfter, 4);

  EXPECT_FALSE(ProberPeer::takeReceipts(*p, h.ctx()));
  EXPECT_EQ(afters(h), (std::vector<std::string>{"4", "7"}));
  EXPECT_EQ(readState(h.statePath(), h.node())->ReceiptAfter, 4);
}

// A receipt equal to the cursor counts as going back, and nothing is applied.
TEST(ReceiptsTest, TheCursorsOwnNumberGoesBack) {
  ProberHarness h;
  localState st = freshState(h.node());
  st.ReceiptAfter = 4;
  ASSERT_FALSE(writeState(h.statePath(), st));
  auto p = h.make();
  servePages(h, {{h.receipt(4)}});
  EXPECT_TRUE(isUnverified(ProberPeer::takeReceipts(*p, h.ctx())));
  EXPECT_EQ(ProberPeer::state(*p).ReceiptAfter, 4);
  EXPECT_TRUE(ProberPeer::state(*p).Recent.empty());
}

// Twenty-five receipts arrive in pages of 12 and 13. Multiples of 5 are voided (five), seq 3 is
// contradicted and the other nineteen are verified. A third request after 25 gets the empty page,
// and the summaries kept run 6 to 25.
TEST(ReceiptsTest, KeepsTheNewestTwentyAndCountsEveryVerdict) {
  ProberHarness h;
  auto p = h.make();
  std::vector<dpwire::ProbeReceiptEnvelope> first, second;
  for (int seq = 1; seq <= 25; ++seq) {
    const char* verdict = seq % 5 == 0 ? "NEGATIVE_VOIDED"
                          : seq == 3   ? "NEGATIVE_CONTRADICTED"
                                       : "VERIFIED";
    (seq <= 12 ? first : second).push_back(h.receipt(seq, "", "", verdict));
  }
  servePages(h, {first, second});
  ASSERT_FALSE(ProberPeer::takeReceipts(*p, h.ctx()));
  EXPECT_EQ(afters(h), (std::vector<std::string>{"0", "12", "25"}));

  std::vector<ReceiptSummary> recent = p->RecentReceipts();
  ASSERT_EQ(recent.size(), 20u);
  EXPECT_EQ(recent.front().Seq, 25);
  EXPECT_EQ(recent.back().Seq, 6);
  EXPECT_EQ(recent.front().KeyID, "cp-ed");
  EXPECT_EQ(recent.front().Target, h.relays()[0].node);

  const localState st = ProberPeer::state(*p);
  EXPECT_EQ(st.Recent.front().Seq, 6);  // oldest first in the file
  EXPECT_EQ(st.Receipts.Verified, 19);
  EXPECT_EQ(st.Receipts.NegativeVoided, 5);
  EXPECT_EQ(st.Receipts.NegativeContradicted, 1);
  EXPECT_EQ(st.WorkUnits, 19);
  EXPECT_EQ(p->Current().second.WorkUnits, 19);
  EXPECT_EQ(p->Current().second.Receipts.Verified, 19);
  base::Result<localState> saved = readState(h.statePath(), h.node());
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->ReceiptAfter, 25);
  EXPECT_EQ(saved->Recent.size(), 20u);
}

// The bad receipt comes second, yet the good first one is not applied either, since the whole page
// is verified before anything is taken in.
TEST(ReceiptsTest, APageThatDoesNotVerifyIsTakenInNotAtAll) {
  struct Case {
    const char* name;
    std::function<dpwire::ProbeReceiptEnvelope(ProberHarness&)> bad;
    const char* why;
  };
  const Case cases[] = {
      {"unknown key id",
       [](ProberHarness& h) {
         dpwire::ProbeReceiptEnvelope r = h.receipt(2);
         r.KeyID = "cp-old";
         return r;
       },
       "receipt signature"},
      {"tampered",
       [](ProberHarness& h) {
         dpwire::ProbeReceiptEnvelope r = h.receipt(2);
         r.Round += 1;
         return r;
       },
       "receipt signature"},
      {"another prober",
       [](ProberHarness& h) {
         dpwire::ProbeReceipt r = h.receipt(2);
         r.Prober = h.relays()[3].node;
         return dpwire::signedEnvelope<dpwire::ProbeReceiptEnvelope>(
             r, dpwire::kProbeReceiptEnvelopeName, *h.cp().ed);
       },
       "receipt names another environment or prober"},
  };
  for (const Case& c : cases) {
    ProberHarness h;
    auto p = h.make();
    servePages(h, {{h.receipt(1), c.bad(h)}});
    base::Error err = ProberPeer::takeReceipts(*p, h.ctx());
    EXPECT_EQ(err.text(), std::string("control plane answer did not verify: ") + c.why) << c.name;
    EXPECT_EQ(ProberPeer::state(*p).ReceiptAfter, 0) << c.name;
    EXPECT_TRUE(p->RecentReceipts().empty()) << c.name;
    EXPECT_EQ(p->Current().first.State, "ERROR") << c.name;
  }
}

// The folder is broken before the call, so the page applies in memory but its save fails.
TEST(ReceiptsTest, AFailedSaveIsAStateError) {
  ProberHarness h;
  auto p = h.make();
  servePages(h, {{h.receipt(1)}});
  h.BreakStateFolder();
  base::Error err = ProberPeer::takeReceipts(*p, h.ctx());
  EXPECT_TRUE(isStateError(err)) << err.text();
  EXPECT_EQ(ProberPeer::state(*p).ReceiptAfter, 1);  // kept in memory for the next write
}

// Every page holds one new receipt and never comes back empty, so only the page limit ends the
// call at 50.
TEST(ReceiptsTest, AtMostFiftyPagesPerCall) {
  ProberHarness h;
  auto p = h.make();
  auto seq = std::make_shared<std::int64_t>(0);
  h.Set("GET receipts", [&h, seq](const httpclient::Request&) {
    return answer(200, h.receiptPage({h.receipt(++*seq)}));
  });
  ASSERT_FALSE(ProberPeer::takeReceipts(*p, h.ctx()));
  EXPECT_EQ(h.Requests("GET receipts").size(), 50u);
  EXPECT_EQ(ProberPeer::state(*p).ReceiptAfter, 50);
}

}  // namespace
}  // namespace probenode

namespace probenode {
namespace {

// A file holding 25 summaries still loads; only the display is trimmed to the newest 20.
TEST(ReceiptsTest, RecentNeverShowsMoreThanTwentyFromAnOverfullFile) {
  ProberHarness h;
  localState st = freshState(h.node());
  for (int seq = 1; seq <= 25; ++seq) {
    ReceiptSummary s;
    s.Seq = seq;
    st.Recent.push_back(s);
  }
  ASSERT_FALSE(writeState(h.statePath(), st));
  auto p = h.make();
  std::vector<ReceiptSummary> recent = p->RecentReceipts();
  ASSERT_EQ(recent.size(), 20u);
  EXPECT_EQ(recent.front().Seq, 25);
  EXPECT_EQ(recent.back().Seq, 6);
}

}  // namespace
}  // namespace probenode
