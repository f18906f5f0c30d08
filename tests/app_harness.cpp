/*
 * Builds, for each test, a devnet control plane and a temporary install tree, starts the copied
 * app as a child with a fixed environment, and watches what it and its daemon leave behind. SetUp
 * fills the shared state (the control plane, the preset files and the bundle path under the
 * temporary folder); StartApp and bundleId read it, so SetUp must run first. The wait helpers poll
 * every 20 ms until a deadline, reading the pid, status and entry files and /proc, so a file that
 * is absent or only half written counts as not yet.
 */
#include "tests/app_harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

namespace tests {
namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Splits on NUL bytes with no empty part after a final NUL: "a\0b\0" gives {"a", "b"}, "a\0b"
// gives the same, and an empty input gives no parts.
std::vector<std::string> splitNul(const std::string& bytes) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (start < bytes.size()) {
    const auto end = bytes.find('\0', start);
    parts.push_back(
        bytes.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

// Copies the content, then sets `mode` on the copy so the copy's permissions are exactly `mode`.
void copyFile(const std::string& from, const std::string& to, mode_t mode) {
  ASSERT_TRUE(testsupport::WriteFile(to, readAll(from))) << to;
  ASSERT_EQ(::chmod(to.c_str(), mode), 0) << to;
}

// Makes each prefix that ends before a '/', then the whole path, all at 0700; errors are ignored,
// so folders that already exist are fine. For "/t/a/b" it makes "/t", "/t/a" and "/t/a/b";
// starting at 1 skips the empty prefix before a leading '/'.
void makeDirs(const std::string& path) {
  for (std::string::size_type i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0700);
  }
}

}  // namespace

std::vector<std::string> ArgvOf(pid_t pid) {
  return splitNul(readAll("/proc/" + std::to_string(pid) + "/cmdline"));
}

// The name is the text before the first '='; an entry without one is kept whole.
std::vector<std::string> EnvironmentNamesOf(pid_t pid) {
  std::vector<std::string> names;
  for (const std::string& entry : splitNul(readAll("/proc/" + std::to_string(pid) + "/environ"))) {
    names.push_back(entry.substr(0, entry.find('=')));
  }
  return names;
}

// The state letter comes two bytes after the last ')', because the command name in parentheses may
// itself hold ')' or spaces. A zombie ('Z') or an unreadable stat counts as not alive.
bool ProcessAlive(pid_t pid) {
  const std::string stat = readAll("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

void AppTest::SetUp() {
  auto cp = devnet::ControlPlane::Start();
  ASSERT_TRUE(cp.ok()) << cp.error().text();
  m_cp = std::move(*cp);
  const std::string devnetDir = m_dir.File("devnet");
  makeDirs(devnetDir);
  auto files = devnet::WritePresets(*m_cp, devnetDir);
  ASSERT_TRUE(files.ok()) << files.error().text();
  m_presets = *files;

  // The app finds its tree from its own executable, so it is copied rather than linked.
  m_bundle = m_dir.File("bundle");
  const std::string share = m_bundle + "/share/velmo-korvex";
  makeDirs(m_bundle + "/bin");
  makeDirs(m_bundle + "/libexec/velmo-korvex");
  makeDirs(share);
  copyFile(std::string(VK_STAGE_DIR) + "/bin/velmo-korvex", m_bundle + "/bin/velmo-korvex", 0755);
  copyFile(std::string(VK_STAGE_DIR) + "/share/velmo-korvex/info.json", share + "/info.json", 0644);
  copyFile(m_presets.network, share + "/network.json", 0644);
  copyFile(m_presets.probe_network, share + "/probe-network.json", 0644);
  // The app passes its daemon only HOME, PATH and TMPDIR; this wrapper adds the test CA.
  const std::string wrapper = m_bundle + "/libexec/velmo-korvex/velmo-desktop-node";
  ASSERT_TRUE(testsupport::WriteFile(wrapper, "#!/bin/sh\nSSL_CERT_FILE='" + m_presets.ca +
                                                  "' exec '" VK_DAEMON_PROGRAM "' \"$@\"\n"));
  ASSERT_EQ(::chmod(wrapper.c_str(), 0755), 0);
  makeDirs(m_dir.File("home"));
  makeDirs(m_dir.File("runtime"));
}

void AppTest::TearDown() {
  if (m_cp) m_cp->Shutdown();
}

std::string AppTest::dataDir() const { return m_dir.File("xdg-data/Velmo Korvex"); }

// With inherit_env off the app sees only these variables, the sanitizers' settings and `env`,
// whose entries replace the defaults of the same name.
std::unique_ptr<testsupport::ChildProcess> AppTest::StartApp(
    std::map<std::string, std::string> env) {
  testsupport::ChildOptions o;
  o.program = m_bundle + "/bin/velmo-korvex";
  o.inherit_env = false;
  o.set_env = {
      {"HOME", m_dir.File("home")},
      {"PATH", "/usr/bin:/bin"},
      {"TMPDIR", m_dir.path()},
      {"XDG_DATA_HOME", m_dir.File("xdg-data")},
      {"XDG_CONFIG_HOME", m_dir.File("xdg-config")},
      {"XDG_RUNTIME_DIR", m_dir.File("runtime")},
      {"QT_QPA_PLATFORM", "offscreen"},
  };
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = getenv(name)) o.set_env[name] = value;
  }
  for (auto& [name, value] : env) o.set_env[name] = value;
  o.working_dir = m_dir.path();
  o.stdin_mode = testsupport::StreamMode::kNull;
  auto child = testsupport::ChildProcess::Start(std::move(o));
  EXPECT_TRUE(child.ok()) << child.error().text();
  // A failed start is recorded as a non-fatal failure and gives nullptr.
  if (!child.ok()) return nullptr;
  return std::move(*child);
}

std::optional<pid_t> AppTest::WaitForDaemon(milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string text = readAll(pidFile());
    char* end = nullptr;
    const long pid = std::strtol(text.c_str(), &end, 10);
    // The file must hold a number above 1 followed by a newline, so an empty, partly written or
    // zero pid is passed over.
    if (pid > 1 && end && *end == '\n' && ProcessAlive(pid)) {
      const auto argv = ArgvOf(pid);
      // The wrapper execs the daemon under the same pid; wait until it has.
      if (!argv.empty() && argv[0] == VK_DAEMON_PROGRAM) return static_cast<pid_t>(pid);
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
  return std::nullopt;
}

bool AppTest::WaitForState(const std::string& state, milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // A status file that is absent or does not parse as an object counts as not yet in `state`.
    const auto doc = nlohmann::json::parse(readAll(statusFile()), nullptr, false);
    if (doc.is_object() && doc.value("state", "") == state) return true;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return false;
}

std::string AppTest::bundleId() const {
  const auto info = nlohmann::json::parse(readAll(m_bundle + "/share/velmo-korvex/info.json"));
  return info.at("CFBundleIdentifier").get<std::string>();
}

// Gives the entry file's integer "pid", or none when the file is absent, not a regular file, not a
// JSON object, or lacks an integer pid.
std::optional<pid_t> AppTest::entryPid() const {
  // Whatever a test put at the entry's name (a FIFO, say) must not hold the test up.
  std::string text;
  // O_NONBLOCK keeps the open from waiting for a FIFO's writer; O_NOFOLLOW refuses a symbolic link
  // at the name.
  const int fd = ::open(entryFile().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buf[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  }
  if (fd >= 0) ::close(fd);
  const auto entry = nlohmann::json::parse(text, nullptr, false);
  if (!entry.is_object() || !entry.contains("pid") || !entry["pid"].is_number_integer()) {
    return std::nullopt;
  }
  return entry["pid"].get<pid_t>();
}

bool AppTest::waitListening(pid_t pid) const {
  const auto deadline = std::chrono::steady_clock::now() + kAppPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    // Both must hold at once: the entry names `pid` and the socket file exists.
    if (entryPid() == pid && ::access(socketFile().c_str(), F_OK) == 0) return true;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return false;
}

// Scans the numeric entries of /proc for live processes running the daemon program with this
// test's exact -status-file argument, so daemons of other data folders are left out.
std::vector<pid_t> AppTest::daemons() const {
  std::vector<pid_t> found;
  const std::string flag = "-status-file=" + statusFile();
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* d = ::readdir(proc)) {
    const std::string name = d->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    const auto argv = ArgvOf(pid);
    // The wrapper's shell holds the same arguments until it execs the daemon.
    if (argv.empty() || argv[0] != VK_DAEMON_PROGRAM || !ProcessAlive(pid)) continue;
    if (std::find(argv.begin(), argv.end(), flag) != argv.end()) found.push_back(pid);
  }
  ::closedir(proc);
  return found;
}

}  // namespace tests
