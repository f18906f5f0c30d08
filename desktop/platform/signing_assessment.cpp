#include "desktop/platform/signing_assessment.h"

#include <unistd.h>

#include <QString>
#include <map>

#include "desktop/platform/child_process.h"

extern char** environ;

namespace vk {
namespace {

// The tool runs as the app does, with the app's environment, taken once on the thread that
// builds the runner (the environment may not be read while another thread changes it).
std::map<std::string, std::string> currentEnvironment() {
  std::map<std::string, std::string> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    env.emplace(text.substr(0, eq), text.substr(eq + 1));
  }
  return env;
}

// Invalid UTF-8 is repaired with replacement characters, never refused.
std::string repaired(const std::string& bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

}  // namespace

SigningAssessment::SigningAssessment(std::optional<std::string> tool, Limits limits)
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
