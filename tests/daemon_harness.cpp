/*
 * Helpers and the fixture behind the daemon tests. The daemon's status file is read as JSON and
 * polled until a predicate holds, and stderr text is split into lines and matched against the log
 * prefix. DaemonTest::SetUp starts a control plane and writes its presets before any argument
 * builder runs, since NodeArgs, AppArgs and DaemonOptions read presets_. DaemonOptions is the base
 * that StartDaemon, RunDaemon and QuickDaemonOptions all build on, and TearDown shuts the control
 * plane down.
 */
#include "tests/daemon_harness.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <thread>

namespace tests {

std::string DaemonProgram() { return VK_DAEMON_PROGRAM; }

std::optional<Json> ReadStatus(const std::string& path) {
  std::string text;
  if (!testsupport::ReadFile(path, &text)) return std::nullopt;
  // Parsing without exceptions yields a discarded value instead of throwing, so a file caught
  // half-rewritten reads as empty and the poll simply tries again.
  Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

StatusWait WaitForStatus(const std::string& path, const std::function<bool(const Json&)>& pred,
                         milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  StatusWait w;
  // The file is read before the deadline is checked, so even a zero limit gives one read; w.doc is
  // replaced only by a successful read, so it keeps the last good document.
  for (;;) {
    if (std::optional<Json> doc = ReadStatus(path)) {
      w.doc = std::move(doc);
      if (pred(*w.doc)) {
        w.matched = true;
        return w;
      }
    }
    // With the defaults of 10000 ms and 20 ms per poll this makes roughly 500 reads at most.
    if (std::chrono::steady_clock::now() >= deadline) return w;
    std::this_thread::sleep_for(kPollEvery);
  }
}

// value() supplies "" when the key is absent, but nlohmann throws if the document itself is not an
// object.
bool IsRunning(const Json& doc) { return doc.value("state", "") == "running"; }

bool FirstStepDone(const Json& doc) {
  // A network block without a state falls back to "connecting", so it counts as not yet done.
  return IsRunning(doc) && doc.contains("network") &&
         doc["network"].value("state", "connecting") != "connecting";
}

std::optional<Json> LastActivity(const Json& doc, std::string_view kind) {
  if (!doc.contains("activity") || !doc["activity"].is_array()) return std::nullopt;
  const Json& list = doc["activity"];
  // Walks from the back, so the first match is the entry appended last.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (it->value("kind", "") == kind) return *it;
  }
  return std::nullopt;
}

// An empty part matches every line, which turns this into a plain line splitter; "a\nb\n" with ""
// gives {"a", "b"} and no empty third line.
std::vector<std::string> LinesWith(std::string_view text, std::string_view part) {
  std::vector<std::string> out;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.find(part) != std::string_view::npos) out.emplace_back(line);
    // A last line without a newline is still checked before the loop ends.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::vector<std::string> FilesUnder(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // Any error ends the walk quietly, so a missing dir gives an empty list; sorting makes the
  // result comparable regardless of directory order.
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    out.push_back(std::filesystem::relative(it->path(), dir, ec).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

int ModeOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  // The mask keeps permission, setuid, setgid and sticky bits and drops the file type, so an
  // owner-only read-write file gives 0600.
  return static_cast<int>(st.st_mode & 07777);
}

bool IsLogLine(std::string_view line, std::string_view message) {
  // Compiled once; the anchored prefix is the program name, a date, a time and one space, and the
  // rest must equal message exactly.
  static const std::regex kPrefix(R"(^velmo-desktop-node \d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");
  std::match_results<std::string_view::const_iterator> m;
  // std::smatch works only on std::string, so the match results are typed for string_view
  // iterators.
  if (!std::regex_search(line.begin(), line.end(), m, kPrefix)) return false;
  return line.substr(static_cast<std::size_t>(m.length(0))) == message;
}

void DaemonTest::SetUp() {
  auto cp = devnet::ControlPlane::Start();
  ASSERT_TRUE(cp.ok()) << cp.error().text();
  cp_ = std::move(*cp);
  const std::string devnet_dir = dir_.File("devnet");
  // The temporary folder is new for each test, so mkdir fails only on a real error; 0700 keeps the
  // CA and presets private to the user.
  ASSERT_EQ(::mkdir(devnet_dir.c_str(), 0700), 0);
  auto files = devnet::WritePresets(*cp_, devnet_dir);
  ASSERT_TRUE(files.ok()) << files.error().text();
  presets_ = *files;
}

void DaemonTest::TearDown() {
  // Held requests are let go first, so that a daemon still waiting on one is not what keeps
  // the server's shutdown waiting.
  if (cp_) cp_->Shutdown();
}

std::vector<std::string> DaemonTest::NodeArgs() const {
  // All three paths sit in the test's own folder, so two tests never share a wallet or status
  // file.
  return {"-wallet=" + wallet(), "-network=" + presets_.network, "-status-file=" + status_file()};
}

// Three from NodeArgs plus four here make the seven the header describes.
std::vector<std::string> DaemonTest::AppArgs() const {
  std::vector<std::string> args = NodeArgs();
  args.push_back("-probe-network=" + presets_.probe_network);
  args.push_back("-probe-state=" + dir_.File("node/v2/probe-state.json"));
  args.push_back("-control=stdin");
  args.push_back("-bind-confirm");
  return args;
}

testsupport::ChildOptions DaemonTest::QuickDaemonOptions(std::vector<std::string> args,
                                                         bool quickProbe) const {
  testsupport::ChildOptions o = DaemonOptions(std::move(args));
  // The values are Go duration strings read by the daemon.
  if (quickProbe) o.set_env["VELMO_DESKTOP_NODE_TEST_PROBE_EVERY"] = "200ms";
  o.set_env["VELMO_DESKTOP_NODE_TEST_STATUS_EVERY"] = "200ms";
  return o;
}

// Relays start before SetNodes so the control plane can list their entries, and the probe service
// attaches last. An ASSERT here returns only from this function, so callers wrap it in
// ASSERT_NO_FATAL_FAILURE.
void DaemonTest::StartProbeNet(int relays, ProbeNet& net) {
  devnet::RelayServersOptions ro;
  ro.count = relays;
  auto servers = devnet::RelayServers::Start(cp().ca(), ro);
  ASSERT_TRUE(servers.ok()) << servers.error().text();
  net.relays = std::move(*servers);
  cp().SetNodes(net.relays->Entries());
  devnet::ProbeServiceOptions po;
  po.round_seconds = devnet::WholeTestRoundSeconds();
  po.assignments_per_round = 2;
  auto probe = devnet::ProbeService::Attach(cp(), po);
  ASSERT_TRUE(probe.ok()) << probe.error().text();
  net.probe = *probe;
}

testsupport::ChildOptions DaemonTest::DaemonOptions(std::vector<std::string> args) const {
  testsupport::ChildOptions o;
  o.program = DaemonProgram();
  o.args = std::move(args);
  o.set_env["SSL_CERT_FILE"] = presets_.ca;
  // Removed from the inherited environment so the daemon never finds a password, whatever the test
  // runner's environment holds.
  o.unset_env = {"VELMO_WALLET_PASSWORD"};
  o.working_dir = dir_.path();
  return o;
}

std::unique_ptr<testsupport::ChildProcess> DaemonTest::StartDaemon(std::vector<std::string> args) {
  auto child = testsupport::ChildProcess::Start(DaemonOptions(std::move(args)));
  // EXPECT rather than ASSERT because ASSERT needs a void function; the nullptr return lets
  // callers assert on it.
  EXPECT_TRUE(child.ok()) << child.error().text();
  if (!child.ok()) return nullptr;
  return std::move(*child);
}

testsupport::ChildRun DaemonTest::RunDaemon(std::vector<std::string> args, std::string_view input) {
  testsupport::ChildRun run =
      testsupport::RunChild(DaemonOptions(std::move(args)), input, kPatience);
  EXPECT_TRUE(run.error.ok()) << run.error.text();
  // An empty status means RunChild gave up after kPatience while the daemon was still running.
  EXPECT_TRUE(run.status.has_value()) << "the daemon did not end by itself; stderr:\n" << run.err;
  return run;
}

std::optional<testsupport::ExitStatus> DaemonTest::Stop(testsupport::ChildProcess& daemon,
                                                        milliseconds limit) {
  // An empty result means the daemon had not exited within limit.
  daemon.Signal(SIGTERM);
  return daemon.Wait(limit);
}

}  // namespace tests
