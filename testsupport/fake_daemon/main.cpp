// A stand-in for velmo-desktop-node in the app's tests. The supervisor gives its daemon a
// clean environment, so this program is steered by the file "fake-daemon.scenario" in its
// working folder instead: one directive a line, "#" starts a comment. Texts take the
// escapes \n, \t and \\.
//
// In both modes:
//   record FILE           append pid, ppid, argv, environment, the open descriptors and the
//                         SigIgn, SigBlk and SigCgt lines of /proc/self/status to FILE, as
//                         found at start; written once the directives below have taken
//                         effect, so a test that sees the record can rely on them
// With -identity:
//   identity-out TEXT     write TEXT to standard output (default: a fixed NodeID and "\n")
//   identity-err TEXT     write TEXT to standard error
//   identity-exit N       exit with N (default 0)
//   identity-hang         never end
//   identity-after F      write standard output and end only once the file F exists
// Otherwise (the long run):
//   lock                  take the runtime lock (<wallet>.lock, flock); held: exit 3
//   comm NAME             set the process's command name
//   ignore-term           ignore SIGTERM
//   say TEXT              write TEXT and "\n" to standard output and to standard error
//   spew BYTES MS         write BYTES bytes of text lines to standard output every MS
//                         milliseconds, the first at start (as output that runs away)
//   status TEXT           write TEXT to the -status-file path, every "{pid}" in it replaced
//                         by the process's pid (a document of this daemon's own)
//   exit N [MS]           exit with N after MS milliseconds (default 0)
//   echo FILE             append every line read from standard input to FILE
//   stop-reading          never read standard input
//   close-stdin           close standard input at start (writes to it then fail)
//   pause-reading-until F read standard input only once the file F exists
// Plain C++ and POSIX only: it links nothing of the app or the daemon.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/fake_daemon/fake_daemon.h"

extern char** environ;

namespace {

struct Scenario {
  std::vector<std::pair<std::string, std::string>> directives;  // name, rest of the line

  std::optional<std::string> find(const std::string& name) const {
    for (const auto& [n, rest] : directives) {
      if (n == name) return rest;
    }
    return std::nullopt;
  }
  bool has(const std::string& name) const { return find(name).has_value(); }
};

std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      char c = text[++i];
      out.push_back(c == 'n' ? '\n' : c == 't' ? '\t' : c);
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

Scenario readScenario() {
  Scenario scenario;
  std::ifstream in("fake-daemon.scenario");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto blank = line.find(' ');
    std::string name = line.substr(0, blank);
    std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
    scenario.directives.emplace_back(name, rest);
  }
  return scenario;
}

void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void appendTo(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  writeAll(fd, text);
  close(fd);
}

std::string flagValue(int argc, char** argv, const std::string& flag) {
  const std::string prefix = flag + "=";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind(prefix, 0) == 0) return arg.substr(prefix.size());
  }
  return "";
}

[[noreturn]] void hang() {
  for (;;) pause();
}

int identityRun(const Scenario& scenario) {
  if (auto err = scenario.find("identity-err")) writeAll(2, unescape(*err));
  if (scenario.has("identity-hang")) hang();
  if (auto file = scenario.find("identity-after")) {
    while (access(file->c_str(), F_OK) != 0) usleep(5000);
  }
  auto out = scenario.find("identity-out");
  writeAll(1, out ? unescape(*out) : std::string(testsupport::kFakeNodeID) + "\n");
  auto code = scenario.find("identity-exit");
  return code ? std::atoi(code->c_str()) : 0;
}

std::string describeStart(int argc, char** argv) {
  std::ostringstream out;
  out << "pid " << getpid() << "\nppid " << getppid() << "\n";
  for (int i = 0; i < argc; ++i) out << "arg " << argv[i] << "\n";
  for (char** e = environ; *e != nullptr; ++e) out << "env " << *e << "\n";
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(fds)) {
      std::string name = entry->d_name;
      if (name != "." && name != ".." && std::atoi(name.c_str()) != dirfd(fds)) {
        out << "fd " << name << "\n";
      }
    }
    closedir(fds);
  }
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigIgn:", 0) == 0 || line.rfind("SigBlk:", 0) == 0 ||
        line.rfind("SigCgt:", 0) == 0) {
      out << line << "\n";
    }
  }
  out << "end\n";
  return out.str();
}

// Reads standard input as the scenario allows until `exitAt`, echoing whole lines.
[[noreturn]] void longRun(const Scenario& scenario, int exitCode,
                          std::optional<std::chrono::steady_clock::time_point> exitAt) {
  const auto echo = scenario.find("echo");
  const auto resumeFile = scenario.find("pause-reading-until");
  bool reading = !scenario.has("stop-reading");
  std::string spew;
  std::chrono::milliseconds spewEvery(0);
  auto spewAt = std::chrono::steady_clock::now();
  if (auto directive = scenario.find("spew")) {
    std::istringstream in(*directive);
    std::size_t bytes = 0;
    long everyMs = 0;
    in >> bytes >> everyMs;
    const std::string line = "fake daemon output that runs away\n";
    while (spew.size() + line.size() <= bytes) spew += line;
    spew.append(bytes - spew.size(), '.');
    spewEvery = std::chrono::milliseconds(std::max(everyMs, 1L));
  }
  std::string pending;
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    if (exitAt && now >= *exitAt) std::exit(exitCode);
    if (!spew.empty() && now >= spewAt) {
      writeAll(1, spew);
      spewAt += spewEvery;
      continue;
    }
    int timeout = -1;
    if (exitAt) {
      timeout =
          static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*exitAt - now).count());
    }
    if (!spew.empty()) {
      const int untilSpew =
          static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(spewAt - now).count());
      if (timeout < 0 || untilSpew < timeout) timeout = untilSpew;
    }
    bool paused = resumeFile && access(resumeFile->c_str(), F_OK) != 0;
    if (paused && (timeout < 0 || timeout > 10)) timeout = 10;
    struct pollfd p {
      0, POLLIN, 0
    };
    int ready = poll(&p, reading && !paused ? 1 : 0, timeout);
    if (ready <= 0) continue;
    char buffer[65536];
    ssize_t n = read(0, buffer, sizeof buffer);
    if (n <= 0) {
      reading = false;  // the real daemon keeps running at the end of its input too
      continue;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t newline;
    while ((newline = pending.find('\n')) != std::string::npos) {
      if (echo) appendTo(*echo, pending.substr(0, newline + 1));
      pending.erase(0, newline + 1);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Scenario scenario = readScenario();
  const auto recordFile = scenario.find("record");
  const std::string start = recordFile ? describeStart(argc, argv) : "";
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "-identity") {
      if (recordFile) appendTo(*recordFile, start);
      return identityRun(scenario);
    }
  }
  if (scenario.has("close-stdin")) {
    // The pipe's only reader goes; /dev/null takes descriptor 0 so no later file does.
    close(0);
    open("/dev/null", O_RDONLY);
  }
  if (scenario.has("lock")) {
    std::string lockPath = flagValue(argc, argv, "-wallet") + ".lock";
    int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
      writeAll(2, "fake daemon: runtime lock held\n");
      if (recordFile) appendTo(*recordFile, start);
      return 3;
    }
  }
  if (auto name = scenario.find("comm")) prctl(PR_SET_NAME, name->c_str());
  if (scenario.has("ignore-term")) signal(SIGTERM, SIG_IGN);
  if (auto text = scenario.find("say")) {
    writeAll(1, unescape(*text) + "\n");
    writeAll(2, unescape(*text) + "\n");
  }
  if (auto text = scenario.find("status")) {
    std::string path = flagValue(argc, argv, "-status-file");
    if (!path.empty()) {
      std::string document = unescape(*text);
      const std::string pid = std::to_string(getpid());
      for (auto at = document.find("{pid}"); at != std::string::npos;
           at = document.find("{pid}", at + pid.size())) {
        document.replace(at, 5, pid);
      }
      std::ofstream(path, std::ios::trunc) << document;
    }
  }
  if (recordFile) appendTo(*recordFile, start);
  int exitCode = 0;
  std::optional<std::chrono::steady_clock::time_point> exitAt;
  if (auto exit = scenario.find("exit")) {
    std::istringstream in(*exit);
    long afterMs = 0;
    in >> exitCode >> afterMs;
    exitAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(afterMs);
  }
  longRun(scenario, exitCode, exitAt);
}
