/*
 * Checks the log line format, that a default Logger discards lines, and that lines written to a
 * pipe from several threads arrive whole.
 */
#include "node/base/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "node/base/fake_clock.h"
#include "node/base/log_testutil.h"

namespace base {
namespace {

TEST(LoggerTest, LineFormat) {
  // The quarter second does not show, because the time is printed to whole seconds.
  FakeClock clock(WallTime::FromUnix(1772356502, 250'000'000));  // 2026-03-01 09:15:02.25 UTC
  RecordingSink sink;
  Logger log(sink, clock);
  log.Print("event=stop");
  // %q quotes the argument, so the tab appears as \t inside quotes.
  log.Printf("event=network state=%s reason=%q", "unreachable", "a\tb");
  log.Print("ends in newline\n");
  // An empty message still gets the blank after the time and a newline.
  log.Print("");
  const auto lines = sink.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "velmo-desktop-node 2026/03/01 09:15:02 event=stop\n");
  EXPECT_EQ(lines[1],
            "velmo-desktop-node 2026/03/01 09:15:02 event=network state=unreachable "
            "reason=\"a\\tb\"\n");
  EXPECT_EQ(lines[2], "velmo-desktop-node 2026/03/01 09:15:02 ends in newline\n");
  EXPECT_EQ(lines[3], "velmo-desktop-node 2026/03/01 09:15:02 \n");
}

// With no sink, Print and Printf return without formatting; the test passes if nothing crashes.
TEST(LoggerTest, DefaultLoggerDiscards) {
  Logger log;
  log.Print("nowhere");
  log.Printf("%d", 1);
}

TEST(FdLogSinkTest, WritesWholeLinesFromManyThreads) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  FdLogSink sink(fds[1]);
  Logger log(sink, RealClock());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < 50; ++i) log.Printf("event=test thread=%d i=%d", t, i);
    });
  }
  for (auto& th : threads) th.join();
  ::close(fds[1]);
  std::string all;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) all.append(buf, n);
  ::close(fds[0]);
  int lines = 0;
  // Every newline must end a line that begins with the prefix, and there must be 4 × 50 = 200 of
  // them.
  for (std::size_t start = 0; start < all.size(); ++lines) {
    const std::size_t end = all.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = all.substr(start, end - start);
    EXPECT_EQ(line.rfind("velmo-desktop-node ", 0), 0u) << line;
    EXPECT_NE(line.find(" event=test thread="), std::string::npos) << line;
    start = end + 1;
  }
  EXPECT_EQ(lines, 200);
}

}  // namespace
}  // namespace base
