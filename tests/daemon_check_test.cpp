// The built daemon's -check mode against the devnet: a healthy network passes with exit 0, an
// unreachable control plane and a relay that serves the refusal profile fail with exit 1,
// and every run prints its report on standard output, touching no file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devnet/relay_servers.h"
#include "tests/daemon_harness.h"
#include "testsupport/temp_dir.h"

namespace tests {
namespace {

// Runs the daemon's -check mode against a devnet whose control plane lists two relays, and reads
// the JSON report each run prints on standard output.
class CheckModeTest : public DaemonTest {
 protected:
  void SetUp() override {
    DaemonTest::SetUp();
    if (HasFatalFailure()) return;
    devnet::RelayServersOptions ro;
    ro.count = 2;
    auto relays = devnet::RelayServers::Start(cp().ca(), ro);
    ASSERT_TRUE(relays.ok()) << relays.error().text();
    relays_ = std::move(*relays);
    // The relays must be registered with the control plane before any check runs, so that the
    // healthy report counts them as its 2 nodes.
    cp().SetNodes(relays_->Entries());
  }
  void TearDown() override {
    if (relays_) relays_->Shutdown();
    DaemonTest::TearDown();
  }

  // The check's report, and the names of its failed checks.
  struct Checked {
    testsupport::ExitStatus status;
    Json report;
    std::vector<std::string> failed;
  };
  // Output that is not JSON parses to a discarded value rather than throwing; the test then fails
  // with the raw output and leaves failed empty. A run with no exit status leaves status at its
  // default.
  Checked Check(const std::string& preset) {
    testsupport::ChildRun run = RunDaemon({"-check", "-network=" + preset, "-timeout=30s"});
    Checked c;
    if (run.status) c.status = *run.status;
    c.report = Json::parse(run.out, nullptr, false);
    EXPECT_TRUE(c.report.is_object()) << run.out << run.err;
    if (c.report.is_object()) {
      for (const Json& ch : c.report.value("checks", Json::array())) {
        // A check with no "pass" field counts as failed, and one with no name is recorded as an
        // empty string.
        if (!ch.value("pass", false)) c.failed.push_back(ch.value("name", ""));
      }
    }
    return c;
  }

  std::unique_ptr<devnet::RelayServers> relays_;
};

TEST_F(CheckModeTest, HealthyDevnetPasses) {
  const Checked c = Check(presets().network);
  EXPECT_TRUE(c.status.ExitedWith(0)) << c.status.ToString() << c.report.dump(2);
  EXPECT_EQ(c.report["pass"], true);
  EXPECT_EQ(c.report["network_state"], "SERVING");
  EXPECT_EQ(c.report["nodes"], 2);
  EXPECT_TRUE(c.failed.empty()) << c.report.dump(2);
  // Only the node directory is inspected: the check must leave it empty.
  EXPECT_TRUE(FilesUnder(root() + "/node").empty()) << "the check touches no file";
}

TEST_F(CheckModeTest, UnreachableControlPlaneFails) {
  devnet::PresetValues v = devnet::PresetValuesFor(cp());
  // Port 1 on loopback makes the control plane unreachable, while the rest of the preset keeps the
  // devnet's own values.
  v.control = "https://127.0.0.1:1";
  const std::string preset = root() + "/unreachable.json";
  ASSERT_TRUE(testsupport::WriteFile(preset, devnet::NetworkPresetJSON(v)));
  const Checked c = Check(preset);
  EXPECT_TRUE(c.status.ExitedWith(1)) << c.status.ToString();
  EXPECT_EQ(c.report["pass"], false);
  EXPECT_FALSE(c.failed.empty());
  EXPECT_FALSE(c.report.contains("network_state"));
}

TEST_F(CheckModeTest, RelayThatServesTheRefusalProfileFailsTheRefusalCheck) {
  devnet::RelayBehavior any;
  any.serve_any_profile = true;
  // Only the relay at index 1 misbehaves, so exactly one check, a refusal check, is expected to
  // fail.
  relays_->SetBehavior(1, any);
  const Checked c = Check(presets().network);
  EXPECT_TRUE(c.status.ExitedWith(1)) << c.status.ToString();
  ASSERT_EQ(c.failed.size(), 1u) << c.report.dump(2);
  EXPECT_TRUE(c.failed[0].starts_with("refusal ")) << c.failed[0];
}

}  // namespace
}  // namespace tests
