// A log sink for tests that keeps every line it is given, in order. Test code only; any
// thread may write while another reads.
#ifndef NODE_BASE_LOG_TESTUTIL_H_
#define NODE_BASE_LOG_TESTUTIL_H_

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "node/base/log.h"

namespace base {

class RecordingSink final : public LogSink {
 public:
  void Write(std::string_view line) override {
    std::lock_guard g(mu_);
    lines_.emplace_back(line);
  }
  std::vector<std::string> lines() {
    std::lock_guard g(mu_);
    return lines_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace base

#endif  // NODE_BASE_LOG_TESTUTIL_H_
