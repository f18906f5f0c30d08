#include "desktop/model/legacy_cleanup.h"

#include <signal.h>

#include "desktop/platform/files.h"
#include "desktop/platform/process_table.h"
#include "desktop/platform/system_log.h"

namespace vk {
namespace {

// owner.json holds one small object and the pid file one number; larger files are not the
// earlier product's and are read as unreadable.
constexpr std::size_t kOwnerFileCap = 64 * 1024;
constexpr std::size_t kPidFileCap = 4 * 1024;

std::string inFolder(const std::string& folder, std::string_view name) {
  return folder + "/" + std::string(name);
}

}  // namespace

LegacyCleanup::LegacyCleanup(ProcessTable& processes, SystemLog& log, LegacyStopPeriods periods)
    : m_processes(processes), m_log(log), m_periods(periods) {}

LegacyInstall LegacyCleanup::detect(const std::string& nodeDir) {
  LegacyInstall found;
  for (std::string_view name : LegacyInstall::kLeftovers) {
    if (pathExists(inFolder(nodeDir, name))) {
      found.present = true;
      break;
    }
  }
  const FileRead owner =
      readFileCapped(inFolder(nodeDir, LegacyInstall::kOwnerFile), kOwnerFileCap);
  if (owner.bytes) found.ownerAddress = LegacyInstall::ownerAddressIn(*owner.bytes);
  return found;
}

std::optional<std::int32_t> LegacyCleanup::stopLegacyDaemon(const std::string& nodeDir) {
  const std::string pidFile = inFolder(nodeDir, LegacyInstall::kPidFile);
  const FileRead read = readFileCapped(pidFile, kPidFileCap);
  if (!read.bytes) return std::nullopt;
  const std::optional<std::int32_t> pid = LegacyInstall::pidIn(*read.bytes);
  if (!pid || *pid <= 1) return std::nullopt;

  // The handle comes first: the checks below then speak of the process it holds, and every
  // signal goes through it, so a pid that is reused after the checks is never signalled.
  const std::unique_ptr<ProcessHandle> handle = m_processes.open(*pid);
  if (!handle || !handle->alive()) return std::nullopt;
  const std::optional<std::string> name = command(*pid);
  if (!name || !LegacyInstall::isLegacyDaemon(*name)) return std::nullopt;
  // The lookup may have met a newer process under the pid: the handle's process must still
  // be the one that was looked at.
  if (!handle->alive()) return std::nullopt;

  m_log.log("velmo-korvex: stopping the legacy velmo-storage daemon (pid " + std::to_string(*pid) +
            ") left by an earlier app");
  // A process that cannot be signalled (it has just gone, or belongs to someone else) is
  // not waited for.
  if (handle->signal(SIGTERM)) {
    for (int round = 0; round < m_periods.rounds; ++round) {
      if (handle->waitGone(m_periods.round)) break;
    }
    if (handle->alive()) handle->signal(SIGKILL);
  }
  removeFile(pidFile);
  return pid;
}

std::optional<std::string> LegacyCleanup::command(pid_t pid) const {
  const std::optional<ProcessInfo> info = m_processes.lookup(pid);
  // A zombie has ended; it only waits for its parent.
  if (!info || info->zombie) return std::nullopt;
  if (!info->executable.empty()) return info->executable;
  if (!info->argv.empty() && !info->argv.front().empty()) return info->argv.front();
  return std::nullopt;
}

}  // namespace vk
