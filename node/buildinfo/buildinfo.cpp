/*
 * Builds Info from the fixed version text and from the revision chosen out of the two build-time
 * values.
 */
#include "node/buildinfo/buildinfo.h"

#include "node/buildinfo/vcs_revision.h"

namespace buildinfo {
namespace {

constexpr std::string_view kVersion = "1.0.0";

}  // namespace

std::string chooseCommit(std::string_view fixed, std::string_view vcs_revision) {
  if (!fixed.empty()) return std::string(fixed);
  if (!vcs_revision.empty()) return std::string(vcs_revision);
  // An empty value counts as not set; both empty gives "unknown".
  return "unknown";
}

Info Get() { return Info{std::string(kVersion), chooseCommit(VK_FIXED_COMMIT, VK_VCS_REVISION)}; }

}  // namespace buildinfo
