// A budget on the daemon log, so that a loop that logs cannot fill the disk the log goes to:
// lines past the budget of a window are dropped and counted, and one line tells the count
// when the next window opens (or at Flush). Any thread may write at any time.
#ifndef NODE_BASE_LOG_BUDGET_H_
#define NODE_BASE_LOG_BUDGET_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "node/base/clock.h"
#include "node/base/log.h"

namespace base {

// Far above what the daemon logs when all goes well or when a part of it keeps failing (a
// few KB an hour, tens of KB in ten minutes of failed status writes), and low enough that a
// runaway loop writes at most 144 MiB a day.
struct LogBudget {
  std::size_t bytes = std::size_t{1} << 20;  // in one window, summary lines included
  Duration window = std::chrono::minutes(10);
};

// Passes whole lines to target while the window's budget lasts. A window opens with the
// first line after the previous one closed and lasts LogBudget::window on the clock's
// monotonic time; once a line does not fit, every later line of the window is dropped,
// so the log never shows a gap that it does not announce. The count then goes out as
// "event=log_dropped lines=<n> bytes=<n>" before the first line of the next window.
class BudgetLogSink final : public LogSink {
 public:
  // clock must outlive the sink; it also stamps the summary line, which carries prefix.
  BudgetLogSink(std::shared_ptr<LogSink> target, const Clock& clock, LogBudget budget = {},
                std::string prefix = std::string(kDaemonLogPrefix));
  BudgetLogSink(const BudgetLogSink&) = delete;
  BudgetLogSink& operator=(const BudgetLogSink&) = delete;

  void Write(std::string_view line) override;

  // A sink for the few lines that must get out whatever the budget (the fatal line at the
  // end of a run): the count of dropped lines first, when there is one, then the line. It
  // lives as long as this sink.
  LogSink& Unbudgeted() { return unbudgeted_; }

  // Tells the count of the lines dropped so far, if any (at the end of a run, when no next
  // window may come).
  void Flush();

 private:
  class Bypass final : public LogSink {
   public:
    explicit Bypass(BudgetLogSink& owner) : owner_(owner) {}
    void Write(std::string_view line) override;

   private:
    BudgetLogSink& owner_;
  };

  // mu_ held.
  void tellDroppedLocked();

  const std::shared_ptr<LogSink> target_;
  const Clock& clock_;
  const LogBudget budget_;
  const std::string prefix_;
  Bypass unbudgeted_{*this};

  std::mutex mu_;  // guards the members below and keeps the target's lines in order
  bool open_ = false;
  MonoTime ends_{};
  std::size_t used_ = 0;
  bool dropping_ = false;
  std::int64_t droppedLines_ = 0;
  std::int64_t droppedBytes_ = 0;
};

}  // namespace base

#endif  // NODE_BASE_LOG_BUDGET_H_
