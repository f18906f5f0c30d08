/*
 * Limits each time window to a byte budget. Lines go to the target until one does not fit; from
 * then on, every line of the window is only counted. The count is written as a summary line when
 * the next window opens, at Flush, or before an unbudgeted line. One mutex orders all of it.
 */
#include "node/base/log_budget.h"

#include <utility>

#include "node/base/format.h"

namespace base {

BudgetLogSink::BudgetLogSink(std::shared_ptr<LogSink> target, const Clock& clock, LogBudget budget,
                             std::string prefix)
    : target_(std::move(target)), clock_(clock), budget_(budget), prefix_(std::move(prefix)) {}

void BudgetLogSink::Write(std::string_view line) {
  std::lock_guard g(mu_);
  const MonoTime now = clock_.MonoNow();
  if (!open_ || now >= ends_) {
    open_ = true;
    ends_ = AddSaturating(now, budget_.window);
    used_ = 0;
    dropping_ = false;
    // The summary is written after used_ is reset, so its bytes count against the new window.
    tellDroppedLocked();
  }
  // Budget 1000 with nine 100-byte lines: 150 bytes do not fit in the 100 left, and once dropping_
  // is set a later 50-byte line is dropped too.
  if (dropping_ || line.size() > budget_.bytes - used_) {
    dropping_ = true;
    ++droppedLines_;
    droppedBytes_ += static_cast<std::int64_t>(line.size());
    return;
  }
  used_ += line.size();
  target_->Write(line);
}

void BudgetLogSink::Flush() {
  std::lock_guard g(mu_);
  tellDroppedLocked();
}

// The line does not add to used_ and is not dropped, whatever the window's state.
void BudgetLogSink::Bypass::Write(std::string_view line) {
  std::lock_guard g(owner_.mu_);
  owner_.tellDroppedLocked();
  owner_.target_->Write(line);
}

void BudgetLogSink::tellDroppedLocked() {
  if (droppedLines_ == 0) return;
  const std::string line =
      FormatLogLine(prefix_, clock_.Now(),
                    Format("event=log_dropped lines=%d bytes=%d", droppedLines_, droppedBytes_));
  droppedLines_ = 0;
  droppedBytes_ = 0;
  // The summary takes its share of the window it opens, but is never dropped itself.
  used_ = used_ + line.size() > budget_.bytes ? budget_.bytes : used_ + line.size();
  target_->Write(line);
}

}  // namespace base
