// The clean-up of an earlier storage product's install in the node folder: what it left
// behind (`detect`) and stopping its velmo-storage daemon when one still runs
// (`stopLegacyDaemon`). The daemon is signalled only through a process handle opened before
// it was checked, so a pid reused meanwhile is never hit. Main thread; the stop blocks it for
// up to `rounds` × `round`.
#ifndef DESKTOP_MODEL_LEGACY_CLEANUP_H_
#define DESKTOP_MODEL_LEGACY_CLEANUP_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "desktop/core/legacy_install.h"

namespace vk {

class ProcessTable;
class SystemLog;

// How long the earlier daemon gets between SIGTERM and SIGKILL; tests shorten it.
struct LegacyStopPeriods {
  int rounds = 50;
  std::chrono::milliseconds round{100};
};

class LegacyCleanup {
 public:
  // The table and the log are the caller's and outlive this object.
  LegacyCleanup(ProcessTable& processes, SystemLog& log, LegacyStopPeriods periods = {});

  // What the earlier install left in `nodeDir`. Never fails. Only reads files: any thread.
  static LegacyInstall detect(const std::string& nodeDir);
  // Stops the daemon that velmo-storage.pid in `nodeDir` names, when it still runs and is
  // velmo-storage, and deletes the pid file; the pid that was stopped, or none.
  std::optional<std::int32_t> stopLegacyDaemon(const std::string& nodeDir);
  // The process's command name (its executable, else its first argument); none when there
  // is no such live process.
  std::optional<std::string> command(pid_t pid) const;

 private:
  ProcessTable& m_processes;
  SystemLog& m_log;
  LegacyStopPeriods m_periods;
};

}  // namespace vk

#endif  // DESKTOP_MODEL_LEGACY_CLEANUP_H_
