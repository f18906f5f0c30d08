// For the platform tests: what a process holds as /proc tells it (its parent, children,
// descriptors and signal masks), and a stand-in for xdg-open on PATH that writes down each
// start. Test thread only.
#ifndef DESKTOP_PLATFORM_TEST_PROCESSES_H_
#define DESKTOP_PLATFORM_TEST_PROCESSES_H_

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "desktop/platform/test_env.h"
#include "desktop/testing/wait_until.h"
#include "testsupport/temp_dir.h"

namespace vk::testprocs {

using ::vk::waitUntil;

// A field of /proc/<pid>/status ("PPid", "SigIgn", …), empty when it is gone.
inline std::string statusField(pid_t pid, const std::string& name) {
  std::istringstream status(testsupport::ReadText("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) != 0) continue;
    std::istringstream value(line.substr(name.size() + 1));
    std::string first;
    value >> first;
    return first;
  }
  return "";
}

// Running and not a zombie.
inline bool alive(pid_t pid) {
  const std::string state = statusField(pid, "State");
  return !state.empty() && state != "Z";
}

// The processes whose parent is `parent`, zombies among them.
inline std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> children;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (statusField(pid, "PPid") == std::to_string(parent)) children.push_back(pid);
  }
  return children;
}

// Each open descriptor of the process and what it leads to.
inline std::map<int, std::string> descriptorsOf(pid_t pid) {
  std::map<int, std::string> fds;
  std::error_code error;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::error_code unreadable;
    const auto target = std::filesystem::read_symlink(entry.path(), unreadable);
    fds[std::stoi(entry.path().filename().string())] = unreadable ? "?" : target.string();
  }
  return fds;
}

// How many descriptors this process has open now.
inline std::size_t ownDescriptorCount() { return descriptorsOf(::getpid()).size(); }

// A folder on PATH alone, with an xdg-open that writes its arguments and its pid down (one
// line per start) and then does what `behaviour` says. Kills every start that still runs
// when it goes.
class FakeOpener {
 public:
  explicit FakeOpener(const std::string& behaviour)
      : m_path("PATH", m_bin.path() + ":/usr/bin:/bin") {
    const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + m_bin.File("args") +
                               "'\necho $$ >> '" + m_bin.File("pids") + "'\n" + behaviour + "\n";
    testsupport::WriteFile(program(), script);
    ::chmod(program().c_str(), 0700);
  }
  ~FakeOpener() {
    for (const pid_t pid : starts()) ::kill(pid, SIGKILL);
  }
  FakeOpener(const FakeOpener&) = delete;
  FakeOpener& operator=(const FakeOpener&) = delete;

  std::string program() const { return m_bin.File("xdg-open"); }
  // The last start's argument count, then each argument.
  std::vector<std::string> arguments() const {
    return testsupport::Lines(testsupport::ReadText(m_bin.File("args")));
  }
  // Every start so far, by its pid.
  std::vector<pid_t> starts() const {
    std::vector<pid_t> pids;
    for (const std::string& line : testsupport::Lines(testsupport::ReadText(m_bin.File("pids")))) {
      pids.push_back(static_cast<pid_t>(std::stol(line)));
    }
    return pids;
  }

 private:
  testsupport::TempDir m_bin;
  ScopedEnv m_path;
};

}  // namespace vk::testprocs

#endif  // DESKTOP_PLATFORM_TEST_PROCESSES_H_
