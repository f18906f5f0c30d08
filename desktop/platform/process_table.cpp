/*
 * Reads one process from /proc/<pid>/stat, cmdline and exe into a ProcessInfo, and opens a
 * pidfd-backed handle for signalling and waiting on that process. The stat text decides whether a
 * process is found at all; an unreadable cmdline or exe only leaves argv empty or the executable
 * "". A map-backed fake implements the same two interfaces for tests, and its handles hold
 * references into the table's map, so the fake table must outlive every handle it gave out.
 */
#include "desktop/platform/process_table.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <string_view>

#include "desktop/platform/files.h"
#include "desktop/platform/pidfd.h"

namespace vk {
namespace {

// An argument vector may be as long as the kernel's argument limit allows.
constexpr std::size_t kCmdlineCap = 4 * 1024 * 1024;
constexpr std::size_t kStatCap = 64 * 1024;

// Succeeds only when from_chars consumes every byte, so "42x" fails where a prefix parse would
// give 42; on failure *out is left as from_chars leaves it.
template <typename T>
bool parseNumber(std::string_view text, T* out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Splits at runs of spaces and stops at the first newline: " S 17\n9" gives {"S", "17"} and drops
// "9".
std::vector<std::string_view> splitBlanks(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\n') ++i;
    if (i > start) fields.push_back(text.substr(start, i - start));
    // The newline that ends a stat line ends the fields, so bytes after it are never read.
    if (i < text.size() && text[i] == '\n') break;
  }
  return fields;
}

class SystemProcessHandle final : public ProcessHandle {
 public:
  SystemProcessHandle(pid_t pid, Fd fd) : m_pid(pid), m_fd(std::move(fd)) {}
  pid_t pid() const override { return m_pid; }
  // A zero timeout makes this a poll: the process counts as alive until the pidfd reports it
  // ended.
  bool alive() override { return !pidfd::waitEnded(m_fd.get(), std::chrono::milliseconds(0)); }
  bool signal(int sig) override { return pidfd::sendSignal(m_fd.get(), sig); }
  bool waitGone(std::chrono::milliseconds limit) override {
    return pidfd::waitEnded(m_fd.get(), limit);
  }

 private:
  pid_t m_pid;
  // Const, so a handle never comes to refer to a different process than the one it opened.
  const Fd m_fd;
};

class SystemProcessTable final : public ProcessTable {
 public:
  std::optional<ProcessInfo> lookup(pid_t pid) const override {
    // A non-positive pid is refused before any /proc path is built.
    if (pid <= 0) return std::nullopt;
    const std::string dir = "/proc/" + std::to_string(pid);
    FileRead stat = readFileCapped(dir + "/stat", kStatCap);
    if (!stat.bytes) return std::nullopt;
    ProcessInfo info;
    // A stat text whose own pid differs from the one asked for counts as no process.
    if (!parseProcStat(*stat.bytes, &info) || info.pid != pid) return std::nullopt;
    FileRead cmdline = readFileCapped(dir + "/cmdline", kCmdlineCap);
    // A cmdline that cannot be read still yields the info, with argv left empty.
    if (cmdline.bytes) info.argv = splitCmdline(*cmdline.bytes);
    info.executable = readExecutable(dir + "/exe");
    return info;
  }

  std::unique_ptr<ProcessHandle> open(pid_t pid) override {
    if (pid <= 0) return nullptr;
    Fd fd = pidfd::open(pid);
    if (!fd.valid()) return nullptr;
    return std::make_unique<SystemProcessHandle>(pid, std::move(fd));
  }

 private:
  static std::string readExecutable(const std::string& link) {
    std::string target(PATH_MAX, '\0');
    ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    // A result that fills the whole buffer may be cut short, so it is treated like a failed read
    // and gives "".
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return "";
    target.resize(static_cast<std::size_t>(n));
    // An executable replaced on disk (an update) still names the program that runs.
    constexpr std::string_view kDeleted = " (deleted)";
    // The length must be strictly greater, so a target that is only " (deleted)" is kept;
    // "/d/velmo-desktop-node (deleted)" becomes "/d/velmo-desktop-node".
    if (target.size() > kDeleted.size() &&
        std::string_view(target).substr(target.size() - kDeleted.size()) == kDeleted) {
      target.resize(target.size() - kDeleted.size());
    }
    return target;
  }
};

class FakeProcessHandle final : public ProcessHandle {
 public:
  FakeProcessHandle(FakeProcessTable::Entry& entry) : m_entry(entry) {}
  pid_t pid() const override { return m_entry.info.pid; }
  bool alive() override { return !m_entry.gone; }
  bool signal(int sig) override {
    if (m_entry.gone) return false;
    m_entry.signals.push_back(sig);
    // SIGKILL always ends the process and SIGTERM ends it unless ignoreTerm is set; survivesKill
    // overrides both. Any other signal is only recorded.
    const bool ends = sig == SIGKILL || (sig == SIGTERM && !m_entry.ignoreTerm);
    if (ends && !m_entry.survivesKill) m_entry.gone = true;
    return true;
  }
  // Never blocks: the limit is added to `waited` only while the entry is not gone.
  bool waitGone(std::chrono::milliseconds limit) override {
    if (!m_entry.gone) m_entry.waited += limit;
    return m_entry.gone;
  }

 private:
  FakeProcessTable::Entry& m_entry;
};

}  // namespace

// "pid (comm) state ppid …": the command name may itself hold blanks and ")", so the
// fields start after the last ")".
bool parseProcStat(std::string_view text, ProcessInfo* info) {
  // For "4242 (a) (b) Z 9) R 17 …", open is the first " (" and close the ")" after "9", so the pid
  // is "4242" and the fields start at " R 17".
  auto open = text.find(" (");
  auto close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return false;
  }
  if (!parseNumber(text.substr(0, open), &info->pid)) return false;
  auto fields = splitBlanks(text.substr(close + 1));
  // fields[0] is field 3 of the file (the state), so field N sits at N - 3.
  constexpr std::size_t kState = 0, kParent = 1, kStartTime = 22 - 3;
  // At least 20 fields are needed after the ")" (index 19 is the start time); "(sh) S" plus the
  // test tail has only 19 and fails.
  if (fields.size() <= kStartTime || fields[kState].size() != 1) return false;
  if (!parseNumber(fields[kParent], &info->parent)) return false;
  if (!parseNumber(fields[kStartTime], &info->startTicks)) return false;
  // X is the instant after the parent reaped it; both have ended.
  info->zombie = fields[kState] == "Z" || fields[kState] == "X";
  return true;
}

// "a\0\0b\0" gives "a", "" and "b"; a final NUL adds no empty element because the loop stops once
// the bytes are used up, and empty input gives an empty vector.
std::vector<std::string> splitCmdline(std::string_view bytes) {
  std::vector<std::string> argv;
  // Each element ends with a NUL; a process that rewrote its arguments may leave the last
  // one unterminated, and it still counts.
  while (!bytes.empty()) {
    auto nul = bytes.find('\0');
    if (nul == std::string_view::npos) {
      argv.emplace_back(bytes);
      break;
    }
    argv.emplace_back(bytes.substr(0, nul));
    bytes.remove_prefix(nul + 1);
  }
  return argv;
}

std::unique_ptr<ProcessTable> systemProcessTable() {
  return std::make_unique<SystemProcessTable>();
}

// Adding a pid again replaces its entry, which resets gone, signals and waited for any handle
// already open on it.
void FakeProcessTable::add(ProcessInfo info, bool ignoreTerm, bool survivesKill) {
  Entry entry;
  entry.info = std::move(info);
  entry.ignoreTerm = ignoreTerm;
  entry.survivesKill = survivesKill;
  m_entries[entry.info.pid] = std::move(entry);
}

// Unlike lookup and open, this still returns an entry that is gone, so tests can read its signals
// afterwards.
const FakeProcessTable::Entry* FakeProcessTable::entry(pid_t pid) const {
  auto it = m_entries.find(pid);
  return it == m_entries.end() ? nullptr : &it->second;
}

std::optional<ProcessInfo> FakeProcessTable::lookup(pid_t pid) const {
  auto it = m_entries.find(pid);
  // A gone entry is invisible here and in open, just as an ended process is under /proc.
  if (it == m_entries.end() || it->second.gone) return std::nullopt;
  return it->second.info;
}

std::unique_ptr<ProcessHandle> FakeProcessTable::open(pid_t pid) {
  auto it = m_entries.find(pid);
  if (it == m_entries.end() || it->second.gone) return nullptr;
  return std::make_unique<FakeProcessHandle>(it->second);
}

}  // namespace vk
