// What the node supervisor knows of the daemon's process, as the display models read it.
// A plain value; the supervisor publishes a new one on every change (main thread).
#ifndef DESKTOP_CORE_SUPERVISOR_STATE_H_
#define DESKTOP_CORE_SUPERVISOR_STATE_H_

#include <cstdint>

namespace vk {

struct SupervisorState {
  enum class Kind {
    stopped,   // no daemon is wanted, or none runs
    starting,  // a launch is in progress
    running,   // started and not seen to exit: `pid`
    backoff,   // exited or could not start; relaunch due after `seconds`; `lastExit`
  };
  Kind kind = Kind::stopped;
  std::int32_t pid = 0;       // running
  std::int64_t seconds = 0;   // backoff
  std::int32_t lastExit = 0;  // backoff: the exit status, or -1 when the launch failed

  static SupervisorState stopped() { return {}; }
  static SupervisorState starting() { return {Kind::starting}; }
  static SupervisorState running(std::int32_t pid) { return {Kind::running, pid}; }
  static SupervisorState backoff(std::int64_t seconds, std::int32_t lastExit) {
    return {Kind::backoff, 0, seconds, lastExit};
  }
  bool isRunning() const { return kind == Kind::running; }

  friend bool operator==(const SupervisorState&, const SupervisorState&) = default;
};

}  // namespace vk

#endif  // DESKTOP_CORE_SUPERVISOR_STATE_H_
