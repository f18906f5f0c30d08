// The daemon log: one line per entry, "velmo-desktop-node " then the UTC date and time
// ("2006/01/02 15:04:05 ") and the message, each line handed to the sink whole. A Logger is
// a cheap handle; any thread may log through it at any time.
#ifndef NODE_BASE_LOG_H_
#define NODE_BASE_LOG_H_

#include <mutex>
#include <string>
#include <string_view>

#include "node/base/clock.h"
#include "node/base/format.h"

namespace base {

inline constexpr std::string_view kDaemonLogPrefix = "velmo-desktop-node ";

// Where whole log lines go. Write gets one complete line, newline included, and must keep
// lines whole when called from several threads.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Write(std::string_view line) = 0;
};

// Writes each line with one write(2) on a descriptor it does not own (standard error in
// the daemon), going on after a short write or EINTR; errors are dropped, as a log cannot
// report its own failure.
class FdLogSink final : public LogSink {
 public:
  explicit FdLogSink(int fd) : fd_(fd) {}
  void Write(std::string_view line) override;

 private:
  const int fd_;
  std::mutex mu_;  // keeps lines whole when one write(2) cannot take a line at once
};

// One whole line: prefix, the UTC date and time of t, a blank, the message, and a newline
// unless the message already ends in one.
std::string FormatLogLine(std::string_view prefix, WallTime t, std::string_view message);

class Logger {
 public:
  // Discards every line (the default log function of the runtime and its roles).
  Logger() = default;
  // sink and clock must outlive the logger and its copies.
  Logger(LogSink& sink, const Clock& clock, std::string prefix = std::string(kDaemonLogPrefix))
      : sink_(&sink), clock_(&clock), prefix_(std::move(prefix)) {}

  // One line: prefix, date, blank, time, blank, message, and a newline unless the message
  // already ends in one.
  void Print(std::string_view message) const;
  // Print of Format(format, args...).
  template <typename... Args>
  void Printf(std::string_view format, const Args&... args) const {
    if (sink_ != nullptr) Print(Format(format, args...));
  }

 private:
  LogSink* sink_ = nullptr;
  const Clock* clock_ = nullptr;
  std::string prefix_;
};

}  // namespace base

#endif  // NODE_BASE_LOG_H_
