/*
 * Turns a finished identity run into a NodeIdentity: its trimmed standard output when the run
 * exited with 0 and printed a well-formed NodeID, else an error line giving the reason.
 */
#include "desktop/model/identity_run.h"

#include <algorithm>

#include "desktop/model/outside_text.h"

namespace vk {
namespace {

bool isNodeId(const std::string& text) {
  if (text.size() != 66 || text.compare(0, 2, "0x") != 0) return false;
  return std::all_of(text.begin() + 2, text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

NodeIdentity identityOfRun(ExitStatus status, std::string_view output, std::string_view errors) {
  NodeIdentity identity;
  std::string out = trimmedOutsideText(output);
  if (status.exited && status.code == 0 && isNodeId(out)) {
    identity.nodeId = std::move(out);
  } else {
    // Any non-empty standard error wins over the exit status, even when trimming leaves it blank,
    // so an error of blanks alone yields just the prefix.
    identity.error = identityUnreadable(!errors.empty() ? trimmedOutsideText(errors)
                                                        : "exit " + std::to_string(status.value()));
  }
  return identity;
}

std::string identityUnreadable(std::string_view why) {
  return "Could not create or read the node identity: " + std::string(why);
}

}  // namespace vk
