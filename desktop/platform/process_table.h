// Other processes of this user, read from /proc (no child process is started for a query):
// parent, exact argument vector, executable, start time and whether it is a zombie; and a
// handle that signals one process through a pidfd opened before it was checked, so a pid
// reused in between is never signalled. A fake table stands in for tests. Main thread.
#ifndef DESKTOP_PLATFORM_PROCESS_TABLE_H_
#define DESKTOP_PLATFORM_PROCESS_TABLE_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

struct ProcessInfo {
  pid_t pid = 0;
  pid_t parent = 0;
  std::vector<std::string> argv;  // /proc/<pid>/cmdline, split at its NUL bytes
  std::string executable;         // /proc/<pid>/exe, "" when it cannot be read
  std::uint64_t startTicks = 0;   // field 22 of /proc/<pid>/stat (clock ticks after boot)
  bool zombie = false;            // state Z: it has exited and waits for its parent
};

// One process, held by a pidfd: signals reach the process that was opened or none at all.
class ProcessHandle {
 public:
  virtual ~ProcessHandle() = default;
  virtual pid_t pid() const = 0;
  // False when the process has gone (a zombie counts as gone).
  virtual bool alive() = 0;
  virtual bool signal(int sig) = 0;
  // Blocks up to `limit`; true when the process is gone.
  virtual bool waitGone(std::chrono::milliseconds limit) = 0;
};

class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  // The process with this pid, or none when there is none (or it cannot be read).
  virtual std::optional<ProcessInfo> lookup(pid_t pid) const = 0;
  // A handle on the process, or none when it does not exist.
  virtual std::unique_ptr<ProcessHandle> open(pid_t pid) = 0;
};

// The readers of two /proc entries. `parseProcStat` takes /proc/<pid>/stat, whose command
// name may hold blanks and ")"; false when the text is not of that form. `splitCmdline`
// gives the exact elements of /proc/<pid>/cmdline.
bool parseProcStat(std::string_view text, ProcessInfo* info);
std::vector<std::string> splitCmdline(std::string_view bytes);

// The real table over /proc and pidfd_open.
std::unique_ptr<ProcessTable> systemProcessTable();

// A table of made-up processes for tests: `add` them, then watch what was signalled.
// A process that gets SIGTERM or SIGKILL is gone unless `ignoreTerm` is set (then only
// SIGKILL ends it) or `survivesKill` (held by the kernel: nothing ends it). A wait for it
// returns at once, counting the time its caller was ready to block in `waited`.
class FakeProcessTable final : public ProcessTable {
 public:
  struct Entry {
    ProcessInfo info;
    bool ignoreTerm = false;
    bool survivesKill = false;
    bool gone = false;
    std::vector<int> signals;  // every signal it was sent, in order
    std::chrono::milliseconds waited{0};
  };
  void add(ProcessInfo info, bool ignoreTerm = false, bool survivesKill = false);
  const Entry* entry(pid_t pid) const;

  std::optional<ProcessInfo> lookup(pid_t pid) const override;
  std::unique_ptr<ProcessHandle> open(pid_t pid) override;

 private:
  std::map<pid_t, Entry> m_entries;
};

}  // namespace vk

#endif  // DESKTOP_PLATFORM_PROCESS_TABLE_H_
