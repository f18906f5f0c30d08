#include "desktop/platform/signing_assessment.h"

#include <QString>

#include "desktop/platform/child_process.h"

namespace vk {
namespace {

// Invalid UTF-8 is repaired with replacement characters, never refused.
std::string repaired(const std::string& bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

}  // namespace

SigningAssessment::SigningAssessment(std::optional<std::string> tool, Limits limits)
    // The tool runs as the app does, in the environment as it is when the runner is built.
    : m_tool(std::move(tool)), m_limits(limits), m_environment(currentEnvironment()) {}

std::optional<std::string> SigningAssessment::systemTool() {
#if defined(__APPLE__)
  return "/usr/sbin/spctl";
#else
  return std::nullopt;
#endif
}

std::optional<SigningStatus::Assessment> SigningAssessment::assess(
    const std::string& appPath) const {
  if (!m_tool) return std::nullopt;
  ProcessSpec spec;
  spec.program = *m_tool;
  spec.arguments = {"--assess", "--type", "execute", "-vv", appPath};
  spec.environment = m_environment;
  const BoundedRun run = runBounded(spec, m_limits.time, m_limits.output);
  if (!run.started || run.timedOut) return std::nullopt;
  // The tool reports on its error stream; both streams are read as one text, the error
  // stream last, so its "source=" line is the one that counts.
  return SigningStatus::parse(repaired(run.out + run.err), run.status.value());
}

}  // namespace vk
