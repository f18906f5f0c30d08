// What the app's tests need around the fake daemon (fake-velmo-desktop-node): its path, the
// scenario file it reads in its working folder, and the records it writes ("record FILE").
// Header only, plain C++; used by one test thread.
#ifndef TESTSUPPORT_FAKE_DAEMON_FAKE_DAEMON_H_
#define TESTSUPPORT_FAKE_DAEMON_FAKE_DAEMON_H_

#include <sys/types.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

#ifdef VK_FAKE_DAEMON
inline constexpr const char* kFakeDaemon = VK_FAKE_DAEMON;
#endif

// What the identity run prints unless the scenario says otherwise.
inline constexpr const char* kFakeNodeID =
    "0xaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";

// Writes the scenario (one directive a line) into the daemon's working folder.
inline void writeScenario(const std::string& folder, const std::string& text) {
  std::ofstream(folder + "/fake-daemon.scenario", std::ios::trunc) << text;
}

// One start of the fake daemon, as it recorded itself.
struct DaemonRecord {
  pid_t pid = 0;
  pid_t parent = 0;
  std::vector<std::string> argv;
  std::map<std::string, std::string> environment;
  std::vector<int> fds;
  std::map<std::string, std::string> signals;  // "SigIgn" → the mask's hex digits, …
};

// Every complete record in the file, in start order.
inline std::vector<DaemonRecord> readRecords(const std::string& path) {
  std::vector<DaemonRecord> records;
  std::ifstream in(path);
  std::string line;
  DaemonRecord current;
  while (std::getline(in, line)) {
    if (line.rfind("Sig", 0) == 0) {  // "SigIgn:\t0000000000000000", as /proc writes it
      std::istringstream value(line.substr(line.find(':') + 1));
      value >> current.signals[line.substr(0, line.find(':'))];
      continue;
    }
    auto blank = line.find(' ');
    std::string key = line.substr(0, blank);
    std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
    if (key == "pid") {
      current = DaemonRecord{};
      current.pid = std::stoi(rest);
    } else if (key == "ppid") {
      current.parent = std::stoi(rest);
    } else if (key == "arg") {
      current.argv.push_back(rest);
    } else if (key == "env") {
      auto eq = rest.find('=');
      current.environment[rest.substr(0, eq)] = eq == std::string::npos ? "" : rest.substr(eq + 1);
    } else if (key == "fd") {
      current.fds.push_back(std::stoi(rest));
    } else if (key == "end") {
      records.push_back(current);
    }
  }
  return records;
}

}  // namespace testsupport

#endif  // TESTSUPPORT_FAKE_DAEMON_FAKE_DAEMON_H_
