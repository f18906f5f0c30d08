#include "desktop/model/node_files.h"

#include <unistd.h>

#include <ctime>
#include <string_view>
#include <utility>

#include "desktop/core/pid_text.h"
#include "desktop/model/outside_text.h"
#include "desktop/platform/files.h"

namespace vk {
namespace {

// node.log is started afresh at a launch that finds it larger than this, and cut back while
// the daemon runs once it has grown past it.
constexpr std::uint64_t kLogLimit = 8 * 1024 * 1024;
constexpr std::size_t kPidFileCap = 4096;

std::string utcIso(std::chrono::system_clock::time_point t) {
  std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// One line of node.log that the app writes, between the daemon's lines.
std::string banner(std::string_view what, std::chrono::system_clock::time_point now) {
  return "\n──── Velmo Korvex " + std::string(what) + " " + utcIso(now) + " ────\n";
}

std::optional<std::int32_t> recordedPid(const std::string& pidFile) {
  // The app writes its pid file by renaming a file of its own into place: a link there is
  // not its record.
  FileRead read = readFileCapped(pidFile, kPidFileCap, Links::refuse);
  if (!read.bytes) return std::nullopt;
  return recordedPidIn(*read.bytes);
}

}  // namespace

std::optional<std::int32_t> recordedPidIn(std::string_view pidFile) {
  return pidFromText(trimmedOutsideText(pidFile));
}

std::string pidFileText(pid_t pid) { return std::to_string(pid) + "\n"; }

struct NodeFiles::Log {
  Fd fd;
};

NodeFiles::NodeFiles(Paths paths, std::chrono::milliseconds quitLimit, Gate gate)
    : m_paths(std::move(paths)),
      m_quitLimit(quitLimit),
      m_gate(std::move(gate)),
      m_log(std::make_shared<Log>()) {
  m_worker.setQuitLimit(quitLimit);
}

NodeFiles::~NodeFiles() {
  // On a file system that flushes at the close (NFS, FUSE) even the close may wait.
  // Without a worker node.log closes here instead, with the last hold on it.
  static_cast<void>(post([log = m_log] { log->fd.close(); }));
}

bool NodeFiles::run(std::function<WorkerThread::Delivery()> job) {
  return m_worker.post([gate = m_gate, job = std::move(job)](std::stop_token) {
    if (gate) gate();
    return job();
  });
}

bool NodeFiles::post(std::function<void()> work) {
  return run([work = std::move(work)]() -> WorkerThread::Delivery {
    work();
    return {};
  });
}

void NodeFiles::checkLaunch(std::function<void(LaunchCheck)> done) {
  const bool posted = run([paths = m_paths, done]() -> WorkerThread::Delivery {
    LaunchCheck check;
    check.executable = isExecutableFile(paths.binary);
    check.pid = recordedPid(paths.pidFile);
    return [done, check] { done(check); };
  });
  // No thread to look with (no descriptor left to wake this one by): the launch is tried as
  // if nothing were recorded, and the spawn tells whether the daemon is there.
  if (!posted) done(LaunchCheck{true, std::nullopt});
}

void NodeFiles::writePidFile(pid_t pid, std::function<void(const std::string& why)> failed) {
  // A failure is not the launch's: the next start finds no record and kills nothing.
  const bool posted = run([path = m_paths.pidFile, pid, failed]() -> WorkerThread::Delivery {
    std::string why;
    if (writeFileAtomic(path, pidFileText(pid), &why)) return {};
    return [failed, why] { failed(why); };
  });
  if (!posted) failed("no thread to write it on");
}

void NodeFiles::removePidFile(pid_t ownedBy) {
  // A record left behind names a process that has gone: the next launch replaces it.
  static_cast<void>(post([path = m_paths.pidFile, ownedBy] {
    if (recordedPid(path) == ownedBy) removeFile(path);
  }));
}

void NodeFiles::openLog(std::chrono::system_clock::time_point now,
                        std::function<void(int fd)> done) {
  const bool posted = run([path = m_paths.log, log = m_log, now, done]() -> WorkerThread::Delivery {
    log->fd.close();
    // A link, FIFO, device or folder at the path is refused: the daemon's output then stays
    // where the app's goes. The size is the opened file's own, so the check never follows a
    // link onto another file.
    log->fd = openForAppend(path);
    if (log->fd.get() >= 0 && fileSize(log->fd.get()).value_or(0) > kLogLimit) {
      log->fd.close();
      removeFile(path);
      log->fd = openForAppend(path);
    }
    // A banner that does not fit on the disk leaves the daemon's output to say what it can.
    if (log->fd.valid()) static_cast<void>(writeAll(log->fd.get(), banner("app start", now)));
    return [done, fd = log->fd.get()] { done(fd); };
  });
  if (!posted) done(-1);
}

void NodeFiles::checkLog(std::chrono::system_clock::time_point now) {
  if (m_checking) return;
  m_checking = run([this, log = m_log, now]() -> WorkerThread::Delivery {
    const int fd = log->fd.get();
    // The daemon's descriptor shares this one's O_APPEND file: its next write lands at
    // the new end, so the file starts again from the banner rather than from a hole.
    if (fd >= 0 && fileSize(fd).value_or(0) > kLogLimit && ::ftruncate(fd, 0) == 0) {
      // As at the launch, a banner lost does not stop the cut.
      static_cast<void>(writeAll(fd, banner("log trimmed", now)));
    }
    return [this] { m_checking = false; };
  });
}

bool NodeFiles::finish() { return m_worker.waitForJobs(m_quitLimit); }

}  // namespace vk
