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

// The "Round …" activity entries of the contribution.
int roundEntries(const Json& doc) {
  int n = 0;
  for (const Json& e : doc.value("activity", Json::array())) {
    if (e.value("kind", "") == "contribution" && e.value("message", "").starts_with("Round ")) ++n;
  }
  return n;
}
// The record of the last command, an empty object without one.
Json actionOf(const Json& doc) {
  if (!doc.contains("contribution")) return Json::object();
  return doc["contribution"].value("action", Json::object());
}
// The assignments of the last recorded round, 0 without a record.
std::int64_t assignedOfLastRound(const Json& doc) {
  if (!doc.contains("contribution") || !doc["contribution"].contains("last_round")) return 0;
  return doc["contribution"]["last_round"].value("assigned", std::int64_t{0});
}

class ProbeRoleTest : public DaemonTest {
 protected:
  void SetUp() override {
    DaemonTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(StartProbeNet(kRelays, net_));
  }
  void TearDown() override {
    if (daemon_) daemon_->Kill();
    if (net_.relays) net_.relays->Shutdown();
    DaemonTest::TearDown();
  }

  std::string probeState() const { return root() + "/node/v2/probe-state.json"; }

  // The daemon as the app runs it, with short step periods.
  void StartNode() {
    std::vector<std::string> args = NodeArgs();
    args.push_back("-probe-network=" + presets().probe_network);
    args.push_back("-probe-state=" + probeState());
    args.push_back("-control=stdin");
    testsupport::ChildOptions o = QuickDaemonOptions(args, /*quickProbe=*/true);
    auto child = testsupport::ChildProcess::Start(o);
    ASSERT_TRUE(child.ok()) << child.error().text();
    daemon_ = std::move(*child);
    StatusWait w = WaitForStatus(status_file(), [](const Json& d) { return IsRunning(d); });
    ASSERT_TRUE(w.matched) << daemon_->Output(testsupport::Stream::kStderr);
  }
  std::string Log() const { return daemon_->Output(testsupport::Stream::kStderr); }

  ProbeNet net_;
  std::unique_ptr<testsupport::ChildProcess> daemon_;
};

TEST_F(ProbeRoleTest, JoinLeadsToRoundsAndReceiptsThenLeaveAndRestartKeepWhatWasDone) {
  StartNode();
  if (HasFatalFailure()) return;
  StatusWait fresh = WaitForStatus(
      status_file(), [](const Json& d) { return joinOf(d).value("state", "") == "NOT_JOINED"; });
  ASSERT_TRUE(fresh.matched) << (fresh.doc ? fresh.doc->dump(2) : Log());

  ASSERT_TRUE(daemon_->Write(line({{"id", "join-1"}, {"probe", "join"}, {"v", kSchema}})));
  // The prober's counts show in a document written before the driver has recorded the
  // round, so the wait covers the round's entry as well.
  StatusWait earned = WaitForStatus(status_file(), [](const Json& d) {
    return verifiedReceipts(d) >= 2 && d["contribution"]["contribution"]["reported"] == 2 &&
           roundEntries(d) >= 1;
  });
  ASSERT_TRUE(earned.matched) << (earned.doc ? earned.doc->dump(2) : "") << Log();
  const Json& doc = *earned.doc;
  EXPECT_EQ(joinOf(doc)["intent"], "joined");
  EXPECT_EQ(joinOf(doc)["admission"]["state"], "ADMITTED");
  EXPECT_EQ(doc["contribution"]["contribution"]["assignments"], 2);
  EXPECT_EQ(net_.probe->AcceptedReportCount(), 2) << "the service verified both reports";
  EXPECT_EQ(net_.probe->Requests(devnet::ProbeEndpoint::kReport), 2);
  // One entry for the round; a timed step may run it before the join command has finished,
  // so it is not always the newest entry.
  EXPECT_EQ(roundEntries(doc), 1) << doc["activity"].dump(2);

  // A restart keeps the intent, the cursor and the counts, and probes nothing twice: its
  // first round fetches the set once more and reports none of it. The counts show from the
  // first document on, read from the state file, so the wait is for that round's record.
  ASSERT_TRUE(Stop(*daemon_).has_value());
  StartNode();
  if (HasFatalFailure()) return;
  StatusWait again = WaitForStatus(status_file(), [](const Json& d) {
    return joinOf(d).value("intent", "") == "joined" && assignedOfLastRound(d) > 0;
  });
  ASSERT_TRUE(again.matched) << (again.doc ? again.doc->dump(2) : Log());
  const Json& restarted = (*again.doc)["contribution"];
  EXPECT_EQ(restarted["last_round"]["round"], doc["contribution"]["contribution"]["round"]);
  EXPECT_EQ(restarted["last_round"]["assigned"], 2);
  EXPECT_EQ(restarted["last_round"]["probed"], 0);
  EXPECT_EQ(verifiedReceipts(*again.doc), 2);
  EXPECT_EQ(net_.probe->Requests(devnet::ProbeEndpoint::kReport), 2);

  // The leave reaches the control plane and the entry reads LEFT. The prober keeps the LEFT
  // entry before the command's record is closed, so a rewrite in between shows the entry
  // LEFT under a "running" record: the wait is for the record too.
  ASSERT_TRUE(daemon_->Write(line({{"id", "leave-1"}, {"probe", "leave"}, {"v", kSchema}})));
  StatusWait left = WaitForStatus(status_file(), [](const Json& d) {
    const Json j = joinOf(d);
    return j.value("intent", "") == "left" && j["admission"].is_object() &&
           j["admission"].value("state", "") == "LEFT" &&
           actionOf(d).value("id", "") == "leave-1" && actionOf(d).value("state", "") != "running";
  });
  ASSERT_TRUE(left.matched) << (left.doc ? left.doc->dump(2) : Log());
  EXPECT_EQ(joinOf(*left.doc)["state"], "NOT_JOINED");
  EXPECT_EQ((*left.doc)["contribution"]["action"]["state"], "done");
  EXPECT_EQ(net_.probe->Requests(devnet::ProbeEndpoint::kReport), 2)
      << "nothing of the round was reported again";
  EXPECT_EQ(net_.probe->AcceptedReportCount(), 2);
}

// A pause while a round waits on relays that never answer: the pause cancels the round,
// which leaves no round record, and holds the steps until the control plane has answered;
// while paused, nothing is probed or reported, also once the relays answer again.
TEST_F(ProbeRoleTest, PauseDuringABlockedRoundCancelsItAndHoldsTheSteps) {
  StartNode();
  if (HasFatalFailure()) return;
  // The first peer verification pass has asked every relay for a hello as well; once it is
  // over the relays see only the prober's hellos (the next pass is minutes away).
  StatusWait fresh = WaitForStatus(status_file(), [](const Json& d) {
    return joinOf(d).value("state", "") == "NOT_JOINED" && d["peers"].size() == kRelays;
  });
  ASSERT_TRUE(fresh.matched) << (fresh.doc ? fresh.doc->dump(2) : Log());
  const std::int64_t peer_hellos = net_.relays->TotalHelloRequests();

  devnet::RelayBehavior hang;
  hang.hang = true;
  net_.relays->SetAllBehaviors(hang);
  ASSERT_TRUE(daemon_->Write(line({{"id", "join-1"}, {"probe", "join"}, {"v", kSchema}})));
  // The join is done and both assignments of the round are out at once (Parallel 4), held
  // by their relays.
  StatusWait blocked = WaitForStatus(status_file(), [this, peer_hellos](const Json& d) {
    return actionOf(d).value("id", "") == "join-1" && actionOf(d).value("state", "") == "done" &&
           net_.relays->TotalHelloRequests() >= peer_hellos + 2;
  });
  ASSERT_TRUE(blocked.matched) << (blocked.doc ? blocked.doc->dump(2) : Log());

  // The pause's membership request is held too, so its record stays "running" until the
  // control plane answers; that request can only go out once the cancelled round has ended,
  // while the relays still hold its hellos.
  net_.probe->SetFault(devnet::ProbeEndpoint::kMembership, devnet::ProbeFault::kHang, 1);
  ASSERT_TRUE(daemon_->Write(line({{"id", "pause-1"}, {"probe", "pause"}, {"v", kSchema}})));
  StatusWait running = WaitForStatus(status_file(), [](const Json& d) {
    return actionOf(d).value("id", "") == "pause-1" && actionOf(d).value("state", "") == "running";
  });
  ASSERT_TRUE(running.matched) << (running.doc ? running.doc->dump(2) : Log());
  ASSERT_TRUE(cp().WaitHeld(1, kPatience)) << "the cancelled round never ended\n" << Log();
  EXPECT_EQ(net_.probe->Requests(devnet::ProbeEndpoint::kReport), 0);

  // The activity entry reaches the document on its own way, so the wait covers it too.
  cp().ReleaseHeld();
  StatusWait paused = WaitForStatus(status_file(), [](const Json& d) {
    const Json j = joinOf(d);
    const std::optional<Json> last = LastActivity(d, "contribution");
    return j.value("state", "") == "PAUSED" && j["admission"].is_object() &&
           j["admission"].value("state", "") == "PAUSED" &&
           actionOf(d).value("state", "") == "done" && last &&
           last->value("message", "").starts_with("Pause: ");
  });
  ASSERT_TRUE(paused.matched) << (paused.doc ? paused.doc->dump(2) : Log());
  const Json& doc = *paused.doc;
  EXPECT_EQ(joinOf(doc)["reason"], "");
  EXPECT_EQ(joinOf(doc)["intent"], "paused");
  EXPECT_EQ(actionOf(doc)["id"], "pause-1");
  EXPECT_EQ(assignedOfLastRound(doc), 0) << "the cancelled round was recorded";
  EXPECT_EQ(LastActivity(doc, "contribution").value_or(Json())["message"], "Pause: PAUSED");

  // Relays that answer again change nothing while paused: later steps reconcile the
  // membership (each fetches the entry) but fetch no assignments and report nothing, so
  // what they record is an empty round.
  const std::int64_t hellos = net_.relays->TotalHelloRequests();
  const std::int64_t fetched = net_.probe->Requests(devnet::ProbeEndpoint::kAssignments);
  const std::int64_t entries = net_.probe->Requests(devnet::ProbeEndpoint::kStatus);
  net_.relays->ReleaseHeld();
  StatusWait later = WaitForStatus(status_file(), [this, entries](const Json&) {
    return net_.probe->Requests(devnet::ProbeEndpoint::kStatus) >= entries + 3;
  });
  ASSERT_TRUE(later.matched) << Log();
  ASSERT_TRUE(later.doc.has_value());
  EXPECT_EQ(net_.probe->Requests(devnet::ProbeEndpoint::kReport), 0);
  EXPECT_EQ(net_.probe->AcceptedReportCount(), 0);
  EXPECT_EQ(net_.probe->Requests(devnet::ProbeEndpoint::kAssignments), fetched);
  EXPECT_EQ(net_.relays->TotalHelloRequests(), hellos);
  EXPECT_EQ(joinOf(*later.doc)["state"], "PAUSED");
  EXPECT_EQ(assignedOfLastRound(*later.doc), 0);
  EXPECT_EQ(roundEntries(*later.doc), 0) << (*later.doc)["activity"].dump(2);
}

}  // namespace
}  // namespace tests
