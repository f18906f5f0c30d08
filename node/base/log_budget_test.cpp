#include "node/base/log_budget.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "node/base/fake_clock.h"
#include "node/base/log_testutil.h"

namespace base {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

// The bytes of every line sink was given.
std::size_t bytesOf(RecordingSink& sink) {
  std::size_t n = 0;
  for (const std::string& line : sink.lines()) n += line.size();
  return n;
}

// A line of exactly n bytes, newline included.
std::string lineOf(std::size_t n, char c = 'x') { return std::string(n - 1, c) + "\n"; }

class LogBudgetTest : public ::testing::Test {
 protected:
  // 2026-03-01 09:15:02 UTC, as the summary lines show it.
  FakeClock clock_{WallTime::FromUnix(1772356502)};
  std::shared_ptr<RecordingSink> out_ = std::make_shared<RecordingSink>();
};

// What the daemon logs when all goes well and when a part of it keeps failing stays whole
// under the daemon's budget: a burst at the start, then an hour in which every status write
// fails (one line every 5 seconds) while peer passes, rounds and a refused command add theirs.
TEST_F(LogBudgetTest, OrdinaryLoggingIsNeverDropped) {
  BudgetLogSink sink(out_, clock_);
  std::size_t written = 0;
  auto write = [&](std::size_t n) {
    sink.Write(lineOf(n));
    ++written;
  };
  for (int i = 0; i < 100; ++i) write(300);  // the start, far more than it logs
  for (int tick = 0; tick < 720; ++tick) {
    write(400);                      // event=status_write_failed error=…
    if (tick % 12 == 0) write(200);  // a round a minute
    if (tick % 60 == 0)              // a peer pass every 5 minutes
      for (int peer = 0; peer < 16; ++peer) write(300);
    if (tick % 120 == 0) write(500);  // a refused command
    clock_.Advance(5s);
  }
  sink.Flush();
  EXPECT_EQ(out_->lines().size(), written);
}

// A loop that logs without end: the first window takes up to its budget, the rest of it is
// dropped (also lines that would still fit), and the next window starts with the count.
TEST_F(LogBudgetTest, ARunawayLoopIsCutAtTheBudgetAndTheDropsAreTold) {
  BudgetLogSink sink(out_, clock_, LogBudget{1000, 1min});
  for (int i = 0; i < 9; ++i) sink.Write(lineOf(100, 'a'));
  sink.Write(lineOf(150, 'b'));  // does not fit into the 100 bytes left
  sink.Write(lineOf(50, 'c'));   // would fit, but the window is cut already
  clock_.Advance(59s);
  sink.Write(lineOf(10, 'd'));  // still the same window
  EXPECT_EQ(out_->lines().size(), 9u);
  EXPECT_EQ(bytesOf(*out_), 900u);

  clock_.Advance(1s);
  sink.Write(lineOf(100, 'e'));
  std::vector<std::string> lines = out_->lines();
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[9],
            "velmo-desktop-node 2026/03/01 09:16:02 event=log_dropped lines=3 bytes=210\n");
  EXPECT_EQ(lines[10], lineOf(100, 'e'));

  // A window's share is its own: a full one never lets more than the budget through.
  for (int i = 0; i < 1000; ++i) sink.Write(lineOf(100, 'f'));
  EXPECT_LE(bytesOf(*out_) - 900, 1000u);
}

// The lines that must get out (the fatal line) pass a spent budget, after the count of what
// was dropped; Flush tells a count once, and nothing when nothing was dropped.
TEST_F(LogBudgetTest, UnbudgetedLinesAndFlush) {
  BudgetLogSink sink(out_, clock_, LogBudget{100, 10min});
  sink.Flush();
  EXPECT_THAT(out_->lines(), IsEmpty());
  sink.Write(lineOf(100, 'a'));
  sink.Write(lineOf(40, 'b'));
  sink.Unbudgeted().Write("fatal line\n");
  sink.Write(lineOf(40, 'c'));
  sink.Flush();
  sink.Flush();
  EXPECT_THAT(out_->lines(),
              ElementsAre(lineOf(100, 'a'),
                          "velmo-desktop-node 2026/03/01 09:15:02 event=log_dropped lines=1 "
                          "bytes=40\n",
                          "fatal line\n",
                          "velmo-desktop-node 2026/03/01 09:15:02 event=log_dropped lines=1 "
                          "bytes=40\n"));
}

// Lines from several threads at once are each passed or counted, never both or neither.
TEST_F(LogBudgetTest, EveryLineFromManyThreadsIsPassedOrCounted) {
  BudgetLogSink sink(out_, clock_, LogBudget{10000, 10min});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) sink.Write(lineOf(20));
    });
  }
  for (std::thread& t : threads) t.join();
  sink.Flush();
  const std::vector<std::string> lines = out_->lines();
  ASSERT_EQ(lines.size(), 501u);  // 10000 / 20 passed, then the count
  EXPECT_EQ(lines.back(),
            "velmo-desktop-node 2026/03/01 09:15:02 event=log_dropped lines=1500 bytes=30000\n");
}

}  // namespace
}  // namespace base
