// The probe.v1 role of the built daemon against the devnet's probe service and relay nodes:
// the app's join line leads to an admitted entry, rounds whose reports the service verifies,
// and receipts counted in the status document; a leave reaches "left"; a restart keeps the
// intent and the counts and probes nothing twice.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devnet/probe_service.h"
#include "devnet/relay_servers.h"
#include "tests/daemon_harness.h"

namespace tests {
namespace {

constexpr std::string_view kSchema = "velmo-korvex/desktop-node-command@1";
constexpr int kRelays = 3;

std::string line(Json fields) { return fields.dump() + "\n"; }

// The join status of the contribution block, or null.
Json joinOf(const Json& doc) {
  if (!doc.contains("contribution")) return Json();
  return doc["contribution"].value("join", Json());
}
std::int64_t verifiedReceipts(const Json& doc) {
  if (!doc.contains("contribution")) return 0;
  const Json& c = doc["contribution"]["contribution"];
  return c.is_object() ? c["receipts"].value("verified", std::int64_t{0}) : 0;
}

class ProbeRoleTest : public DaemonTest {
 protected:
  void SetUp() override {
    DaemonTest::SetUp();
    if (HasFatalFailure()) return;
    devnet::RelayServersOptions ro;
    ro.count = kRelays;
    auto relays = devnet::RelayServers::Start(cp().ca(), ro);
    ASSERT_TRUE(relays.ok()) << relays.error().text();
    relays_ = std::move(*relays);
    cp().SetNodes(relays_->Entries());
    devnet::ProbeServiceOptions po;
    po.round_seconds = 3600;  // one round for the whole test
    po.assignments_per_round = 2;
    auto probe = devnet::ProbeService::Attach(cp(), po);
    ASSERT_TRUE(probe.ok()) << probe.error().text();
    probe_ = *probe;
  }
  void TearDown() override {
    if (daemon_) daemon_->Kill();
    if (relays_) relays_->Shutdown();
    DaemonTest::TearDown();
  }

  std::string probeState() const { return root() + "/node/v2/probe-state.json"; }

  // The daemon as the app runs it, with short step periods.
  void StartNode() {
    std::vector<std::string> args = NodeArgs();
    args.push_back("-probe-network=" + presets().probe_network);
    args.push_back("-probe-state=" + probeState());
    args.push_back("-control=stdin");
    testsupport::ChildOptions o = DaemonOptions(args);
    o.set_env["VELMO_DESKTOP_NODE_TEST_PROBE_EVERY"] = "200ms";
    o.set_env["VELMO_DESKTOP_NODE_TEST_STATUS_EVERY"] = "200ms";
    auto child = testsupport::ChildProcess::Start(o);
    ASSERT_TRUE(child.ok()) << child.error().text();
    daemon_ = std::move(*child);
    StatusWait w = WaitForStatus(status_file(), [](const Json& d) { return IsRunning(d); });
    ASSERT_TRUE(w.matched) << daemon_->Output(testsupport::Stream::kStderr);
  }
  std::string Log() const { return daemon_->Output(testsupport::Stream::kStderr); }

  std::unique_ptr<devnet::RelayServers> relays_;
  std::shared_ptr<devnet::ProbeService> probe_;
  std::unique_ptr<testsupport::ChildProcess> daemon_;
};

TEST_F(ProbeRoleTest, JoinLeadsToRoundsAndReceiptsThenLeaveAndRestartKeepWhatWasDone) {
  StartNode();
  if (HasFatalFailure()) return;
  StatusWait fresh = WaitForStatus(
      status_file(), [](const Json& d) { return joinOf(d).value("state", "") == "NOT_JOINED"; });
  ASSERT_TRUE(fresh.matched) << (fresh.doc ? fresh.doc->dump(2) : Log());

  ASSERT_TRUE(daemon_->Write(line({{"id", "join-1"}, {"probe", "join"}, {"v", kSchema}})));
  StatusWait earned = WaitForStatus(status_file(), [](const Json& d) {
    return verifiedReceipts(d) >= 2 && d["contribution"]["contribution"]["reported"] == 2;
  });
  ASSERT_TRUE(earned.matched) << (earned.doc ? earned.doc->dump(2) : "") << Log();
  const Json& doc = *earned.doc;
  EXPECT_EQ(joinOf(doc)["intent"], "joined");
  EXPECT_EQ(joinOf(doc)["admission"]["state"], "ADMITTED");
  EXPECT_EQ(doc["contribution"]["contribution"]["assignments"], 2);
  EXPECT_EQ(probe_->AcceptedReportCount(), 2) << "the service verified both reports";
  EXPECT_EQ(probe_->Requests(devnet::ProbeEndpoint::kReport), 2);
  std::optional<Json> entry = LastActivity(doc, "contribution");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ((*entry)["message"].get<std::string>().rfind("Round ", 0), 0u) << *entry;

  // A restart keeps the intent, the cursor and the counts, and probes nothing twice.
  ASSERT_TRUE(Stop(*daemon_).has_value());
  StartNode();
  if (HasFatalFailure()) return;
  StatusWait again = WaitForStatus(status_file(), [](const Json& d) {
    return joinOf(d).value("intent", "") == "joined" && verifiedReceipts(d) == 2;
  });
  ASSERT_TRUE(again.matched) << (again.doc ? again.doc->dump(2) : Log());

  // The leave reaches the control plane and the entry reads LEFT.
  ASSERT_TRUE(daemon_->Write(line({{"id", "leave-1"}, {"probe", "leave"}, {"v", kSchema}})));
  StatusWait left = WaitForStatus(status_file(), [](const Json& d) {
    const Json j = joinOf(d);
    return j.value("intent", "") == "left" && j["admission"].is_object() &&
           j["admission"].value("state", "") == "LEFT";
  });
  ASSERT_TRUE(left.matched) << (left.doc ? left.doc->dump(2) : Log());
  EXPECT_EQ(joinOf(*left.doc)["state"], "NOT_JOINED");
  EXPECT_EQ((*left.doc)["contribution"]["action"]["state"], "done");
  EXPECT_EQ(probe_->Requests(devnet::ProbeEndpoint::kReport), 2)
      << "nothing of the round was reported again";
  EXPECT_EQ(probe_->AcceptedReportCount(), 2);
}

}  // namespace
}  // namespace tests
