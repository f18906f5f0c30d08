/*
 * Formats log lines and writes them. Logger::Print stamps the message with the prefix and the
 * clock's time and hands one whole line to its sink. FdLogSink writes lines under a mutex so they
 * do not interleave.
 */
#include "node/base/log.h"

#include <errno.h>
#include <unistd.h>

#include "node/base/time_format.h"

namespace base {

void FdLogSink::Write(std::string_view line) {
  std::lock_guard g(mu_);
  while (!line.empty()) {
    // A short write loops on the rest; any error other than EINTR drops the rest of the line.
    const ssize_t n = ::write(fd_, line.data(), line.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    line.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string FormatLogLine(std::string_view prefix, WallTime t, std::string_view message) {
  std::string line;
  // The 20 bytes cover the 19-byte date and time and the blank after it.
  line.reserve(prefix.size() + 20 + message.size() + 1);
  line += prefix;
  line += FormatLogTime(t);
  line += ' ';
  line += message;
  if (message.empty() || message.back() != '\n') line += '\n';
  return line;
}

void Logger::Print(std::string_view message) const {
  if (sink_ == nullptr) return;
  sink_->Write(FormatLogLine(prefix_, clock_->Now(), message));
}

}  // namespace base
