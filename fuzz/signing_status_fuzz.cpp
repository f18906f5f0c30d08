// The reader of the code-signing assessment tool's output, on any output and exit status,
// and the lines the settings show from it. The first byte is the exit status (as a signed
// byte); the rest is the tool's output. Beyond not crashing: the verdict accepts only on
// status 0 and the tool's own words, its source is the rest of the last line that begins
// "source=", and every build's lines are there and none is empty. A violation aborts.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/core/signing_status.h"

namespace {

// The rest of the last line of `output` that begins with "source=", found from the end.
std::optional<std::string> lastSource(std::string_view output) {
  constexpr std::string_view kSource = "source=";
  for (std::size_t at = output.rfind(kSource); at != std::string_view::npos;
       at = at == 0 ? std::string_view::npos : output.rfind(kSource, at - 1)) {
    if (at != 0 && output[at - 1] != '\n') continue;
    const std::string_view rest = output.substr(at + kSource.size());
    return std::string(rest.substr(0, rest.find('\n')));
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::int32_t status = static_cast<std::int8_t>(data[0]);
  const std::string_view output(reinterpret_cast<const char*>(data) + 1, size - 1);
  const vk::SigningStatus::Assessment assessment = vk::SigningStatus::parse(output, status);
  if (assessment.accepted && (status != 0 || output.find(": accepted") == std::string_view::npos)) {
    std::abort();
  }
  if (assessment.source != lastSource(output)) std::abort();
  for (const std::string_view build :
       {"developer-id", "identity:Developer ID Application: A", "identity", "unknown"}) {
    for (const std::optional<vk::SigningStatus::Assessment>& given :
         {std::optional(assessment), std::optional<vk::SigningStatus::Assessment>()}) {
      const auto lines = vk::SigningStatus::lines(build, given);
      if (lines.empty()) std::abort();
      for (const std::string& line : lines) {
        if (line.empty()) std::abort();
      }
    }
  }
  return 0;
}
