// A running daemon's life as the app sees it: one daemon per key (the runtime lock), a
// restart after a crash, and the stop on SIGTERM or SIGINT, also while the control plane
// does not answer.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "tests/daemon_harness.h"

namespace tests {
namespace {

// The exact message a second daemon for a held key must log as fatal.
constexpr std::string_view kAnotherNode =
    "another velmo-desktop-node already runs for this NodeID (its key's runtime lock is held); "
    "not starting a second one";

// "0x" and the first 4 hex digits, "…", the last 4.
std::string shortID(const std::string& node_id) {
  // Assumes at least six characters; for example, "0x1234abcdef56" gives "0x1234…ef56".
  return node_id.substr(0, 6) + "\u2026" + node_id.substr(node_id.size() - 4);
}

using LifecycleTest = DaemonTest;

// The first daemon holds the key's lock even while stopped, so a second start must exit 3 without
// touching its status. -identity and a different key run beside it, and the lock is free again
// once the first has exited.
TEST_F(LifecycleTest, SecondDaemonForTheSameKeyExits3AndLeavesTheFirstAlone) {
  auto first = StartDaemon(NodeArgs());
  ASSERT_NE(first, nullptr);
  StatusWait up = WaitForStatus(status_file(), FirstStepDone);
  ASSERT_TRUE(up.matched) << first->Output(testsupport::Stream::kStderr);

  // Held still, so that none of its own rewrites can fall between the two reads.
  ASSERT_TRUE(first->Signal(SIGSTOP));
  std::string before;
  ASSERT_TRUE(testsupport::ReadFile(status_file(), &before));
  // RunDaemon waits up to kPatience for the second process to end by itself.
  testsupport::ChildRun second = RunDaemon(NodeArgs());
  std::string after;
  ASSERT_TRUE(testsupport::ReadFile(status_file(), &after));
  ASSERT_TRUE(first->Signal(SIGCONT));

  ASSERT_TRUE(second.status.has_value());
  EXPECT_TRUE(second.status->ExitedWith(3)) << second.status->ToString() << "\n" << second.err;
  EXPECT_EQ(after, before) << "the second daemon rewrote the first one's status";
  // The empty part returns every stderr line, so the fatal message must be the only output.
  std::vector<std::string> fatal = LinesWith(second.err, "");
  ASSERT_EQ(fatal.size(), 1u) << second.err;
  EXPECT_TRUE(IsLogLine(fatal[0], "fatal: " + std::string(kAnotherNode))) << fatal[0];

  // -identity takes no lock: it runs beside the daemon and names the same node.
  testsupport::ChildRun identity = RunDaemon({"-identity", "-wallet=" + wallet()});
  EXPECT_TRUE(identity.status && identity.status->ExitedWith(0)) << identity.err;
  // -identity prints the same NodeID the running daemon reports, followed by a newline.
  EXPECT_EQ(identity.out, (*up.doc)["node"]["node_id"].get<std::string>() + "\n");

  // Another key runs side by side.
  std::vector<std::string> other = {"-wallet=" + root() + "/other/wallet",
                                    "-network=" + presets().network,
                                    "-status-file=" + root() + "/other/status.json"};
  auto neighbour = StartDaemon(other);
  ASSERT_NE(neighbour, nullptr);
  EXPECT_TRUE(WaitForStatus(root() + "/other/status.json", FirstStepDone).matched)
      << neighbour->Output(testsupport::Stream::kStderr);

  // Once the first has stopped, its lock file (still there) no longer keeps a start out.
  std::optional<testsupport::ExitStatus> stopped = Stop(*first);
  ASSERT_TRUE(stopped && stopped->ExitedWith(0));
  auto third = StartDaemon(NodeArgs());
  ASSERT_NE(third, nullptr);
  // The pid check makes sure the matching document was written by the new process.
  EXPECT_TRUE(
      WaitForStatus(status_file(),
                    [&](const Json& d) { return FirstStepDone(d) && d["pid"] == third->pid(); })
          .matched)
      << third->Output(testsupport::Stream::kStderr);
  // The lock file beside the wallet is owner read-write only.
  EXPECT_EQ(ModeOf(wallet() + ".lock"), 0600);
  EXPECT_TRUE(Stop(*third).has_value());
  EXPECT_TRUE(Stop(*neighbour).has_value());
}

// SIGKILL gives the daemon no chance to clean up, so a successful second start shows the lock does
// not outlive its holder. The second run must load the same identity instead of creating one.
TEST_F(LifecycleTest, KilledDaemonsKeyIsFreeAndLoadedAgain) {
  auto first = StartDaemon(NodeArgs());
  ASSERT_NE(first, nullptr);
  StatusWait up = WaitForStatus(status_file(), FirstStepDone);
  ASSERT_TRUE(up.matched) << first->Output(testsupport::Stream::kStderr);
  const Json node = (*up.doc)["node"];
  const std::string id = node["node_id"];
  EXPECT_EQ(node["identity_created"], true);
  ASSERT_TRUE((*up.doc)["activity"].size() >= 1u);
  EXPECT_EQ((*up.doc)["activity"][0]["message"],
            "Created this computer's node identity " + shortID(id));

  std::optional<testsupport::ExitStatus> killed = first->Kill();
  ASSERT_TRUE(killed && killed->KilledBy(SIGKILL));

  auto second = StartDaemon(NodeArgs());
  ASSERT_NE(second, nullptr);
  StatusWait again = WaitForStatus(
      status_file(), [&](const Json& d) { return FirstStepDone(d) && d["pid"] == second->pid(); });
  ASSERT_TRUE(again.matched) << second->Output(testsupport::Stream::kStderr);
  const Json& node2 = (*again.doc)["node"];
  EXPECT_EQ(node2["node_id"], id);
  EXPECT_EQ(node2["identity_created"], false);
  // An unchanged identity_since shows the key was loaded, not created again.
  EXPECT_EQ(node2["identity_since"], node["identity_since"]);
  EXPECT_EQ((*again.doc)["activity"][0]["message"],
            "Loaded this computer's node identity " + shortID(id));
  std::optional<testsupport::ExitStatus> stopped = Stop(*second);
  EXPECT_TRUE(stopped && stopped->ExitedWith(0));
}

struct StopCase {
  const char* name;
  int signal;
  bool hang;  // the control plane holds the directory request
};
// Lets gtest print a case by its name instead of raw bytes.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopTest : public DaemonTest, public ::testing::WithParamInterface<StopCase> {};

// The app kills the daemon 5 s after SIGTERM; the stop must come well before, with the last
// document written.
constexpr milliseconds kStopBound(3000);

TEST_P(StopTest, SignalEndsTheRunWithTheStoppedDocument) {
  const StopCase& c = GetParam();
  // The fault is set before the start so the daemon's first directory request is held.
  if (c.hang) cp().SetFault(devnet::Doc::kDirectory, devnet::Fault::kHang);
  auto daemon = StartDaemon(NodeArgs());
  ASSERT_NE(daemon, nullptr);
  if (c.hang) {
    // The network stays "connecting" while the request is held, so FirstStepDone could never
    // match; any readable document shows the daemon is up.
    ASSERT_TRUE(cp().WaitHeld(1, kPatience)) << daemon->Output(testsupport::Stream::kStderr);
    ASSERT_TRUE(WaitForStatus(status_file(), [](const Json&) { return true; }).matched);
  } else {
    ASSERT_TRUE(WaitForStatus(status_file(), FirstStepDone).matched)
        << daemon->Output(testsupport::Stream::kStderr);
  }

  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(daemon->Signal(c.signal));
  std::optional<testsupport::ExitStatus> status = daemon->Wait(kPatience);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(status.has_value()) << "still running after SIGTERM";
  EXPECT_TRUE(status->ExitedWith(0)) << status->ToString();
  // Measured from the signal, and below the 5 s the app allows.
  EXPECT_LT(took, kStopBound) << "the stop waited on something";

  std::optional<Json> doc = ReadStatus(status_file());
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ((*doc)["state"], "stopped");
  EXPECT_FALSE(doc->contains("error"));
  ASSERT_FALSE((*doc)["activity"].empty());
  // The timestamp is copied from the entry itself because it cannot be predicted; everything else
  // must match exactly.
  EXPECT_EQ(
      (*doc)["activity"].back(),
      (Json{{"at", (*doc)["activity"].back()["at"]}, {"kind", "node"}, {"message", "Stopped"}}));
  const std::string err = daemon->Output(testsupport::Stream::kStderr);
  // The first event= line must be the start and the last must be the stop, with any others in
  // between.
  std::vector<std::string> lines = LinesWith(err, "event=");
  ASSERT_GE(lines.size(), 2u) << err;
  EXPECT_TRUE(
      IsLogLine(lines.front(), "event=start node=" + (*doc)["node"]["node_id"].get<std::string>() +
                                   " network=devnet env=development"))
      << lines.front();
  EXPECT_TRUE(IsLogLine(lines.back(), "event=stop")) << lines.back();
  EXPECT_TRUE(LinesWith(err, "fatal").empty()) << err;
  EXPECT_EQ(daemon->Output(testsupport::Stream::kStdout), "");
}

// The generator names each case after its name field, for example
// Signals/StopTest.SignalEndsTheRunWithTheStoppedDocument/Sigint.
INSTANTIATE_TEST_SUITE_P(
    Signals, StopTest,
    ::testing::Values(StopCase{"Sigterm", SIGTERM, false}, StopCase{"Sigint", SIGINT, false},
                      StopCase{"SigtermWhileTheControlPlaneHangs", SIGTERM, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tests
