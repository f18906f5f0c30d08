/*
 * Turns the code-signing assessment tool's output and the build's signing setting into short
 * display lines. parse reads the tool's text and exit status into an Assessment. lines picks the
 * build's class from the setting alone, and only for a distribution build adds what that
 * Assessment says.
 */
#include "desktop/core/signing_status.h"

#include <algorithm>
#include <cctype>

#include "desktop/core/platform_words.h"

namespace vk::SigningStatus {
namespace {

// A text shorter than the prefix yields a shorter substring, which compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  // Each byte goes through unsigned char before tolower, since a negative char value is outside
  // tolower's domain.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

Assessment parse(std::string_view output, std::int32_t status) {
  Assessment assessment;
  std::size_t start = 0;
  // Using <= lets the text after the last newline count as a line even without a newline. Each
  // later source= line overwrites the earlier one, so the last one wins.
  while (start <= output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    const std::string_view line = output.substr(start, end - start);
    constexpr std::string_view kSource = "source=";
    if (startsWith(line, kSource)) assessment.source = std::string(line.substr(kSource.size()));
    start = end + 1;
  }
  // The tool's words alone never accept: a failing exit status outranks what it printed.
  assessment.accepted = status == 0 && output.find(": accepted") != std::string_view::npos;
  return assessment;
}

std::vector<std::string> lines(std::string_view buildSigning,
                               const std::optional<Assessment>& assessment) {
  // Matching is case-sensitive, and the certificate-name form needs the blank after "Developer
  // ID": "identity:Developer ID" alone falls through to the development branch.
  if (buildSigning == "developer-id" || startsWith(buildSigning, "identity:Developer ID ")) {
    std::vector<std::string> out{platformText("{signing: distribution}")};
    if (!assessment) {
      out.push_back(platformText("{signing: not checked}"));
      return out;
    }
    // A plain substring match on the lowered source, so "Unnotarized" also yields the notarized
    // line.
    if (assessment->source && lowered(*assessment->source).find("notarized") != std::string::npos) {
      out.push_back(platformText("{signing: notarized}"));
    }
    out.push_back(
        platformText(assessment->accepted ? "{signing: accepted}" : "{signing: not accepted}"));
    return out;
  }
  if (buildSigning == "identity" || startsWith(buildSigning, "identity:")) {
    return {platformText("{signing: development}")};
  }
  return {platformText("{signing: local}")};
}

}  // namespace vk::SigningStatus
