// What the app takes from a run of the daemon with -identity: the NodeID it printed, or the
// user-facing text on why there is none. Pure, any thread.
#ifndef DESKTOP_MODEL_IDENTITY_RUN_H_
#define DESKTOP_MODEL_IDENTITY_RUN_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/platform/child_process.h"

namespace vk {

// What an identity run may print on each stream: a NodeID, or an error line.
inline constexpr std::size_t kIdentityOutputCap = 64 * 1024;

struct NodeIdentity {
  std::optional<std::string> nodeId;  // "0x" and 64 lowercase hex digits
  std::string error;                  // the user-facing text when there is no NodeID
};

// The identity of a run that ended with `status`, having printed `output` and `errors`: its
// NodeID when it exited with 0 and printed one alone, else its error line (or its status).
NodeIdentity identityOfRun(ExitStatus status, std::string_view output, std::string_view errors);
// The user-facing text for an identity that could not be had, and why.
std::string identityUnreadable(std::string_view why);

}  // namespace vk

#endif  // DESKTOP_MODEL_IDENTITY_RUN_H_
