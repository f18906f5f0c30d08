// The platform's code-signing assessment of the app: runs the assessment tool on the
// app's install tree and reads its verdict. Linux has no such tool, so there the runner has
// no tool and never gives an assessment; tests give it a stand-in. The run is bounded in
// time and output. Blocks its caller: call it off the main thread. Any thread; one object
// may serve several threads at once.
#ifndef DESKTOP_PLATFORM_SIGNING_ASSESSMENT_H_
#define DESKTOP_PLATFORM_SIGNING_ASSESSMENT_H_

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "desktop/core/signing_status.h"

namespace vk {

struct SigningAssessmentLimits {
  // A tool that takes longer is killed and gives no assessment.
  std::chrono::milliseconds time{60000};
  // Output beyond this (per stream) is read and dropped.
  std::size_t output = 1024 * 1024;
};

class SigningAssessment {
 public:
  using Limits = SigningAssessmentLimits;

  // `tool`: the assessment tool's absolute path, none when the platform has none.
  explicit SigningAssessment(std::optional<std::string> tool, Limits limits = {});

  // The platform's own tool: /usr/sbin/spctl on macOS, none on Linux.
  static std::optional<std::string> systemTool();

  // The verdict on the app at `appPath`; none without a tool, when the tool could not be
  // started, or when it ran out of time.
  std::optional<SigningStatus::Assessment> assess(const std::string& appPath) const;

 private:
  std::optional<std::string> m_tool;
  Limits m_limits;
  std::map<std::string, std::string> m_environment;
};

}  // namespace vk

#endif  // DESKTOP_PLATFORM_SIGNING_ASSESSMENT_H_
