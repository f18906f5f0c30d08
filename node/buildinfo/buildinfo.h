// The daemon's build information: its release version, the source revision it was built
// from and the platform it was built for. Fixed when the daemon is built; pure, any thread.
#ifndef NODE_BUILDINFO_BUILDINFO_H_
#define NODE_BUILDINFO_BUILDINFO_H_

#include <string>
#include <string_view>

namespace buildinfo {

struct Info {
  std::string version;  // the release's version text
  std::string commit;   // the source revision, or "unknown"
};

// The build information of this executable. Cannot fail.
Info Get();

// The build target in Go's <os>/<arch> naming. The version line, the status document and
// the binding statements all name this one value, so a node never signs a platform it does
// not run on.
#if defined(__APPLE__) && defined(__aarch64__)
inline constexpr std::string_view kPlatform = "darwin/arm64";
#elif defined(__APPLE__) && defined(__x86_64__)
inline constexpr std::string_view kPlatform = "darwin/amd64";
#elif defined(__linux__) && defined(__x86_64__)
inline constexpr std::string_view kPlatform = "linux/amd64";
#elif defined(__linux__) && defined(__aarch64__)
inline constexpr std::string_view kPlatform = "linux/arm64";
#else
#error "unsupported build target: name its <os>/<arch> platform here"
#endif

// The commit rule, apart from the build so it can be checked: the fixed revision when it is
// non-empty, else the version-control revision when non-empty, else "unknown".
std::string chooseCommit(std::string_view fixed, std::string_view vcs_revision);

}  // namespace buildinfo

#endif  // NODE_BUILDINFO_BUILDINFO_H_
