/*
 * Formats the supervisor's state as the process line and fills the Node tab's panel. Each field
 * comes from the status document when there is one and from the app's own inputs otherwise.
 */
#include "desktop/core/node_panel.h"

namespace vk {
namespace {

constexpr const char* kDash = "—";

}  // namespace

std::string processLine(const SupervisorState& state) {
  switch (state.kind) {
    case SupervisorState::Kind::running:
      return "running (pid " + std::to_string(state.pid) + ")";
    case SupervisorState::Kind::backoff:
      return "exited (status " + std::to_string(state.lastExit) + "); restarting in " +
             std::to_string(state.seconds) + " s";
    case SupervisorState::Kind::starting:
      return "starting…";
    case SupervisorState::Kind::stopped:
      return "stopped";
  }
  // Reached only for a kind value outside the four cases, which then reads as stopped.
  return "stopped";
}

NodePanel NodePanel::derive(const Inputs& in) {
  NodePanel panel;
  const auto& status = in.status;
  panel.nodeID = in.nodeID;
  panel.nodeIDPlaceholder = in.cannotStart ? kDash : "Generating…";
  panel.fullNodeID = in.nodeID.value_or(kDash);
  panel.software = status ? status->software.version : in.binaryVersion;
  panel.started = status ? localTime(status->startedAt, in.times) : kDash;
  panel.process = processLine(in.state);
  if (status) {
    const auto& software = status->software;
    // Without a status, commit keeps its empty default, so the view has no commit to append.
    panel.softwareLine = software.name + " " + software.version + " · commit ";
    panel.commit = software.commit;
  } else {
    panel.softwareLine = in.binaryVersion;
  }
  panel.dataDirectory = in.dataDirectory;
  panel.identityCreated = status ? localTime(status->node.identitySince, in.times) : kDash;
  panel.statusUpdated = status ? localTime(status->updatedAt, in.times) : kDash;
  panel.legacy = in.legacyPresent ? "Present — kept untouched" : "None";
  return panel;
}

}  // namespace vk
