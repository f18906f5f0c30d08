/*
 * Checks the process line for each supervisor kind. Checks the panel before the daemon writes a
 * document, after it does, and for a node that cannot start. Times are formatted through the plain
 * format under the fixture's local zone, so the expected time strings depend on that fixture.
 */
#include "desktop/core/node_panel.h"

#include <gtest/gtest.h>

#include "desktop/core/testing/local_zone.h"
#include "desktop/core/testing/plain_time_format.h"

namespace vk {
namespace {

// Includes a negative exit status, which std::to_string prints with its minus sign.
TEST(ProcessLine, EverySupervisorState) {
  const struct {
    SupervisorState state;
    std::string line;
  } rows[] = {
      {SupervisorState::running(4242), "running (pid 4242)"},
      {SupervisorState::backoff(10, 2), "exited (status 2); restarting in 10 s"},
      {SupervisorState::backoff(5, -1), "exited (status -1); restarting in 5 s"},
      {SupervisorState::starting(), "starting…"},
      {SupervisorState::stopped(), "stopped"},
  };
  for (const auto& row : rows) EXPECT_EQ(processLine(row.state), row.line);
}

using NodePanelDerive = coretest::LocalZoneTest;

// Built in memory rather than decoded, so only the fields the panel reads are set and the schema
// is left empty.
NodeStatus runningStatus() {
  NodeStatus s;
  s.state = "running";
  s.software.name = "velmo-desktop-node";
  s.software.version = "1.0.0";
  s.software.commit = "c0ffee1234567890";
  s.node.nodeId = "0xabc";
  s.startedAt = 1700000000;
  s.node.identitySince = 1699990000;
  s.updatedAt = 1700000060;
  return s;
}

TEST_F(NodePanelDerive, WithoutAndWithTheDaemonsDocument) {
  const coretest::PlainTimeFormat times;
  const std::string bundled = "2.3.4";
  const std::string folder = "~/.local/share/Velmo Korvex/node";
  const std::optional<std::string> noID;
  const std::optional<std::string> id = "0xabc";
  const std::optional<NodeStatus> none;
  const std::optional<NodeStatus> running = runningStatus();

  // With no document yet, each time reads as a dash and both version fields read as the bundled
  // one.
  const NodePanel before = NodePanel::derive({.status = none,
                                              .nodeID = noID,
                                              .state = SupervisorState::starting(),
                                              .binaryVersion = bundled,
                                              .dataDirectory = folder,
                                              .times = times});
  EXPECT_EQ(before.nodeID, std::nullopt);
  EXPECT_EQ(before.nodeIDPlaceholder, "Generating…");
  EXPECT_EQ(before.fullNodeID, "—");
  EXPECT_EQ(before.software, "2.3.4");
  EXPECT_EQ(before.softwareLine, "2.3.4");
  EXPECT_EQ(before.commit, "");
  EXPECT_EQ(before.process, "starting…");
  EXPECT_EQ(before.dataDirectory, folder);
  for (const std::string& time : {before.started, before.identityCreated, before.statusUpdated}) {
    EXPECT_EQ(time, "—");
  }
  EXPECT_EQ(before.legacy, "None");

  const NodePanel after = NodePanel::derive({.status = running,
                                             .nodeID = id,
                                             .state = SupervisorState::running(42),
                                             .binaryVersion = bundled,
                                             .dataDirectory = folder,
                                             .legacyPresent = true,
                                             .times = times});
  EXPECT_EQ(after.nodeID, id);
  EXPECT_EQ(after.fullNodeID, "0xabc");
  // The running daemon's version, not the bundled one.
  EXPECT_EQ(after.software, "1.0.0");
  // The line stops at "commit "; the full commit is kept in its own field.
  EXPECT_EQ(after.softwareLine, "velmo-desktop-node 1.0.0 · commit ");
  EXPECT_EQ(after.commit, "c0ffee1234567890");
  EXPECT_EQ(after.process, "running (pid 42)");
  // started and updated are 60 s apart, which is one minute on the clock. The identity is 10000 s,
  // or 2 h 46 min 40 s, before the start, which gives 19:26 against 22:13.
  EXPECT_EQ(after.started, "2023-11-14 22:13");
  EXPECT_EQ(after.identityCreated, "2023-11-14 19:26");
  EXPECT_EQ(after.statusUpdated, "2023-11-14 22:14");
  EXPECT_EQ(after.legacy, "Present — kept untouched");
}

// With cannotStart set, the placeholder is a dash instead of Generating…. Only the placeholder and
// the process line are checked.
TEST_F(NodePanelDerive, ANodeThatCannotStartGeneratesNothing) {
  const coretest::PlainTimeFormat times;
  const std::string empty;
  const std::optional<std::string> noID;
  const std::optional<NodeStatus> none;
  const NodePanel panel = NodePanel::derive({.status = none,
                                             .nodeID = noID,
                                             .state = SupervisorState::stopped(),
                                             .cannotStart = true,
                                             .binaryVersion = empty,
                                             .dataDirectory = empty,
                                             .times = times});
  EXPECT_EQ(panel.nodeIDPlaceholder, "—");
  EXPECT_EQ(panel.process, "stopped");
}

}  // namespace
}  // namespace vk
