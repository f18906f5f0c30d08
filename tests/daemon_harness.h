// What the whole-program tests of the daemon share: the built velmo-desktop-node started as
// a child process against an in-process devnet control plane, each test in a folder of its
// own, and the status document read back by polling. One test thread uses a fixture; the
// control plane serves on its own threads.
#ifndef TESTS_DAEMON_HARNESS_H_
#define TESTS_DAEMON_HARNESS_H_

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devnet/control_plane.h"
#include "devnet/presets.h"
#include "devnet/probe_service.h"
#include "devnet/relay_servers.h"
#include "testsupport/child_process.h"
#include "testsupport/temp_dir.h"

namespace tests {

using Json = nlohmann::json;
using std::chrono::milliseconds;

// How long a test waits for something the daemon does at once (a start, an exit, its first
// step against the local control plane). Generous: a limit, not a measurement.
inline constexpr milliseconds kPatience(10000);
// How often a status file is read while waiting for a change.
inline constexpr milliseconds kPollEvery(20);

// The environment variable through which a test shortens the daemon's follow period (a Go
// duration such as 100ms), for tests that need a second refresh in one process.
inline constexpr std::string_view kFollowEveryEnv = "VELMO_DESKTOP_NODE_TEST_FOLLOW_EVERY";

// The built daemon.
std::string DaemonProgram();

// The status document at path, or empty when it is missing or not JSON.
std::optional<Json> ReadStatus(const std::string& path);
// Reads the status document every kPollEvery until pred holds for it or limit passes; the
// last document read when pred never held (empty when none could be read). Check with
// StatusMatches.
struct StatusWait {
  bool matched = false;
  std::optional<Json> doc;
};
StatusWait WaitForStatus(const std::string& path, const std::function<bool(const Json&)>& pred,
                         milliseconds limit = kPatience);

// Predicates over a document.
bool IsRunning(const Json& doc);
// Running, and the first refresh has finished (the network state is no longer "connecting").
bool FirstStepDone(const Json& doc);

// The newest activity entry of kind, or empty.
std::optional<Json> LastActivity(const Json& doc, std::string_view kind);

// Lines of text that contain part.
std::vector<std::string> LinesWith(std::string_view text, std::string_view part);

// Every file and folder under dir, as paths relative to it, sorted.
std::vector<std::string> FilesUnder(const std::string& dir);
// The permission bits of path, or -1 when it cannot be looked up.
int ModeOf(const std::string& path);

// One log line's shape: "velmo-desktop-node YYYY/MM/DD HH:MM:SS " and the message.
bool IsLogLine(std::string_view line, std::string_view message);

// A test with a devnet control plane of its own, its presets and CA in <dir>/devnet, and the
// daemon's files under <dir>/node as the app lays them out.
class DaemonTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const std::string& root() const { return dir_.path(); }
  std::string wallet() const { return dir_.File("node/wallet"); }
  std::string status_file() const { return dir_.File("node/v2/status.json"); }
  devnet::ControlPlane& cp() { return *cp_; }
  const devnet::PresetFiles& presets() const { return presets_; }

  // -wallet, -network and -status-file of this test's node.
  std::vector<std::string> NodeArgs() const;
  // The seven arguments the app starts its daemon with: NodeArgs, the probe preset and
  // state, commands on standard input, bindings only once confirmed.
  std::vector<std::string> AppArgs() const;
  // The daemon with args, SSL_CERT_FILE at the devnet's CA and no key password.
  testsupport::ChildOptions DaemonOptions(std::vector<std::string> args) const;
  // The same, rewriting its status every 200 ms and, with quickProbe, taking the probe
  // role's steps every 200 ms.
  testsupport::ChildOptions QuickDaemonOptions(std::vector<std::string> args,
                                               bool quickProbe) const;

  // Relay servers listed by this test's control plane, and its probe service with one round
  // for the whole test and two assignments a round.
  struct ProbeNet {
    std::unique_ptr<devnet::RelayServers> relays;
    std::shared_ptr<devnet::ProbeService> probe;
  };
  // Fails the test when they cannot be started.
  void StartProbeNet(int relays, ProbeNet& net);
  // Starts a daemon; fails the test when it cannot be started.
  std::unique_ptr<testsupport::ChildProcess> StartDaemon(std::vector<std::string> args);
  // Runs a daemon that is expected to end by itself within kPatience.
  testsupport::ChildRun RunDaemon(std::vector<std::string> args, std::string_view input = "");

  // SIGTERM and the exit status within limit.
  static std::optional<testsupport::ExitStatus> Stop(testsupport::ChildProcess& daemon,
                                                     milliseconds limit = kPatience);

 private:
  testsupport::TempDir dir_;
  std::unique_ptr<devnet::ControlPlane> cp_;
  devnet::PresetFiles presets_;
};

}  // namespace tests

#endif  // TESTS_DAEMON_HARNESS_H_
