// What the whole-program tests of the app share: an install tree assembled around the built
// app with the devnet's presets and a daemon that trusts the devnet's test CA, a data and a
// settings folder of the test's own, the app started as a child process on the offscreen
// platform, and the daemon it starts found through its pid file. One test thread uses a
// fixture; the devnet serves on its own threads.
#ifndef TESTS_APP_HARNESS_H_
#define TESTS_APP_HARNESS_H_

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devnet/control_plane.h"
#include "devnet/presets.h"
#include "testsupport/child_process.h"
#include "testsupport/temp_dir.h"

namespace tests {

using std::chrono::milliseconds;

// Generous limits for what the app and its daemon do at once.
inline constexpr milliseconds kAppPatience(20000);

// The argv of a running process (/proc/<pid>/cmdline), empty when it is gone.
std::vector<std::string> ArgvOf(pid_t pid);
// The names of its environment variables (/proc/<pid>/environ).
std::vector<std::string> EnvironmentNamesOf(pid_t pid);
// Whether the process exists and is not a zombie.
bool ProcessAlive(pid_t pid);

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The install tree: <root>/bundle.
  const std::string& bundle() const { return m_bundle; }
  // The app's data folder (developer-preview tier): <xdg data>/Velmo Korvex.
  std::string dataDir() const;
  std::string nodeDir() const { return dataDir() + "/node"; }
  std::string statusFile() const { return nodeDir() + "/v2/status.json"; }
  std::string pidFile() const { return nodeDir() + "/v2/velmo-desktop-node.pid"; }
  std::string nodeLog() const { return nodeDir() + "/v2/node.log"; }
  const devnet::PresetFiles& presets() const { return m_presets; }
  devnet::ControlPlane& cp() { return *m_cp; }
  const testsupport::TempDir& dir() const { return m_dir; }

  // Starts the app from the bundle with the test's folders (and `env` added), on the
  // offscreen platform unless `env` names another.
  std::unique_ptr<testsupport::ChildProcess> StartApp(std::map<std::string, std::string> env = {});
  // The pid of the daemon the app started, once its pid file names a live daemon process.
  std::optional<pid_t> WaitForDaemon(milliseconds limit = kAppPatience);
  // The status document's "state" once it equals `state`.
  bool WaitForState(const std::string& state, milliseconds limit = kAppPatience);
  // The register of the running copy, and there its lock, its entry and its socket.
  std::string registry() const { return m_dir.File("runtime/velmo-korvex"); }
  std::string lockFile() const { return registry() + "/" + bundleId() + ".lock"; }
  std::string entryFile() const { return registry() + "/" + bundleId() + ".json"; }
  std::string socketFile() const { return registry() + "/" + bundleId() + ".sock"; }
  // The bundle's CFBundleIdentifier.
  std::string bundleId() const;
  // The pid the entry names; none when there is no entry.
  std::optional<pid_t> entryPid() const;
  // Once the copy `pid` is the running copy and answers on its socket, which it does from
  // the end of its launch on (its signals then take the ordinary quit).
  bool waitListening(pid_t pid) const;
  // The daemons of this test's data folder that run now.
  std::vector<pid_t> daemons() const;

 private:
  testsupport::TempDir m_dir;
  std::unique_ptr<devnet::ControlPlane> m_cp;
  devnet::PresetFiles m_presets;
  std::string m_bundle;
};

}  // namespace tests

#endif  // TESTS_APP_HARNESS_H_
