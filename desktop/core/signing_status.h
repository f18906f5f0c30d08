// How this copy of the app is signed, in the short lines the settings and the version line
// show: from the build's own signing setting ("VelmoSigning") and, where the platform has a
// code-signing assessment tool, that tool's verdict. Pure functions; any thread.
#ifndef DESKTOP_CORE_SIGNING_STATUS_H_
#define DESKTOP_CORE_SIGNING_STATUS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk::SigningStatus {

// The assessment tool's verdict on the app.
struct Assessment {
  // The tool exited with status 0 and reported acceptance.
  bool accepted = false;
  // What the tool named as the source of its decision (its last "source=" line); none when
  // it named none.
  std::optional<std::string> source;
  friend bool operator==(const Assessment&, const Assessment&) = default;
};

// The tool's combined output and its exit status, read as a verdict.
Assessment parse(std::string_view output, std::int32_t status);

// The display lines, in order, never empty: two or three for a build signed for the
// platform's distribution service, one for every other build.
std::vector<std::string> lines(std::string_view buildSigning,
                               const std::optional<Assessment>& assessment);

}  // namespace vk::SigningStatus

#endif  // DESKTOP_CORE_SIGNING_STATUS_H_
