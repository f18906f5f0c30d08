/*
 * Checks Overview::derive case by case: the fatal text, the node line for each supervisor state
 * and document owner, the quiet suffix, the exit error under a restart line, the network line for
 * each state, the card document, and the count of fully verified peers. Documents come from
 * status(), with pid 7 by default, so SupervisorState::running(7) owns them, while pid 6 gives a
 * document written by an earlier daemon.
 */
#include "desktop/core/overview.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

// Descriptor and ready default to passing values, so only the hello map varies unless a case sets
// the other two.
NodeStatus::Peer peer(std::map<std::string, std::string> hello, std::string descriptor = "verified",
                      std::string ready = "ready") {
  NodeStatus::Peer p;
  p.descriptor = std::move(descriptor);
  p.ready = std::move(ready);
  p.hello = std::move(hello);
  return p;
}

// A document of the daemon with pid 7 unless told otherwise.
NodeStatus status(std::string state, std::string networkState = "connected", std::int64_t pid = 7) {
  NodeStatus s;
  s.pid = pid;
  s.state = std::move(state);
  // The name and env feed the network line; NameFallsBackToTheEnvironmentWord empties the name.
  s.network.name = "Velmo Devnet";
  s.network.env = "development";
  s.network.state = std::move(networkState);
  s.network.admittedNodes = 2;
  return s;
}

// Even with an own running document and a verified peer, the fatal text zeroes the peers and makes
// both lines bad.
TEST(OverviewDerive, FatalTextWinsOverEverything) {
  NodeStatus running = status("running");
  running.peers = {peer({{"probe.v1", "verified"}})};
  const Overview overview =
      Overview::derive("the bundle is broken", SupervisorState::running(42), running);
  // Field order: nodeLine, nodeTone, networkLine, networkTone, verifiedPeers, nodeDetail.
  EXPECT_EQ(overview, (Overview{"Cannot start: the bundle is broken", Tone::bad, "Not connected",
                                Tone::bad, 0, "the bundle is broken"}));
}

TEST(OverviewDerive, AStartUpFailuresTextGoesUnderTheHeadline) {
  const std::string missing =
      "The node is missing from this app bundle (/opt/Velmo Korvex/a/very/long/path/to/"
      "the/bundle/Contents/MacOS/velmo-desktop-node).";
  // The long path goes whole into nodeDetail, while the headline keeps only its first words.
  const Overview fatal = Overview::derive(missing, SupervisorState::stopped(), std::nullopt);
  EXPECT_EQ(fatal.nodeLine, "Cannot start: " + missing);
  // nodeHeadline cuts the detail off the end, together with the space after the colon.
  EXPECT_EQ(fatal.nodeHeadline(), "Cannot start:");
  EXPECT_EQ(fatal.nodeDetail, missing);
  // Without a failure the headline is the whole line.
  const Overview starting =
      Overview::derive(std::nullopt, SupervisorState::stopped(), std::nullopt);
  // "Stopped" with an empty detail loses nothing when the headline is cut.
  EXPECT_EQ(starting.nodeHeadline(), starting.nodeLine);
  EXPECT_EQ(starting.nodeDetail, "");
}

TEST(OverviewDerive, NodeLineFollowsTheSupervisorAndTheDocument) {
  NodeStatus withError = status("error");
  withError.error = "runtime: the lock is held";
  // The same error document under pid 6, which running(7) does not own, so the line waits as
  // "Starting…".
  auto withError6 = [&] {
    NodeStatus s = withError;
    s.pid = 6;
    return s;
  };
  const struct {
    const char* what;
    SupervisorState supervisor;
    std::optional<NodeStatus> status;
    std::string line;
    Tone tone;
  } cases[] = {
      {"running, no document", SupervisorState::running(7), std::nullopt, "Starting…",
       Tone::working},
      {"running, running", SupervisorState::running(7), status("running"), "Running", Tone::good},
      {"running, error", SupervisorState::running(7), withError, "Error: runtime: the lock is held",
       Tone::bad},
      {"running, error without text", SupervisorState::running(7), status("error"),
       "Error: unknown", Tone::bad},
      {"running, stopped", SupervisorState::running(7), status("stopped"), "Stopping…",
       Tone::working},
      {"running, starting", SupervisorState::running(7), status("starting"), "Starting…",
       Tone::working},
      {"running, Running", SupervisorState::running(7), status("Running"), "Starting…",
       Tone::working},
      // The file still holds the document of the daemon before this one.
      {"running, the last daemon's final document", SupervisorState::running(7),
       status("stopped", "connected", 6), "Starting…", Tone::working},
      {"running, the last daemon's running document", SupervisorState::running(7),
       status("running", "connected", 6), "Starting…", Tone::working},
      {"running, the last daemon's error", SupervisorState::running(7), withError6(), "Starting…",
       Tone::working},
      {"backoff", SupervisorState::backoff(20, 1), status("running"), "Restarting in 20 s",
       Tone::warning},
      {"backoff after a failed launch", SupervisorState::backoff(5, -1), std::nullopt,
       "Restarting in 5 s", Tone::warning},
      {"stopped", SupervisorState::stopped(), std::nullopt, "Stopped", Tone::bad},
      {"stopped, old running document", SupervisorState::stopped(), status("running"), "Stopped",
       Tone::bad},
      {"starting", SupervisorState::starting(), status("running"), "Starting…", Tone::working},
  };
  // derive is called without a watch, so no quiet suffix or exit error applies and each line is
  // nodePart's alone.
  for (const auto& c : cases) {
    const Overview overview = Overview::derive(std::nullopt, c.supervisor, c.status);
    EXPECT_EQ(overview.nodeLine, c.line) << c.what;
    EXPECT_EQ(overview.nodeTone, c.tone) << c.what;
  }
}

// The running daemon that writes nothing new: the line says how long, whatever it said, and
// takes at least the warning tone; its own words stay as they are while it writes.
TEST(OverviewDerive, AQuietDaemonsNodeLineSaysHowLong) {
  using std::chrono::minutes;
  using std::chrono::seconds;
  // An error document takes the suffix too, and its bad tone stays above warning.
  NodeStatus withError = status("error");
  withError.error = "runtime: the lock is held";
  const struct {
    const char* what;
    SupervisorState supervisor;
    std::optional<NodeStatus> status;
    NodeWatch watch;
    std::string line;
    Tone tone;
  } cases[] = {
      {"writing",
       SupervisorState::running(7),
       status("running"),
       {seconds(29), true},
       "Running",
       Tone::good},
      {"quiet",
       SupervisorState::running(7),
       status("running"),
       {seconds(30), true},
       "Running — no status for 30 s",
       Tone::warning},
      {"quiet for long",
       SupervisorState::running(7),
       status("running"),
       {minutes(2) + seconds(13), true},
       "Running — no status for 2 min",
       Tone::warning},
      {"quiet since its start",
       SupervisorState::running(7),
       std::nullopt,
       {minutes(1), false},
       "Starting… — no status for 1 min",
       Tone::warning},
      {"quiet, the last daemon's document",
       SupervisorState::running(7),
       status("running", "connected", 6),
       {seconds(45), false},
       "Starting… — no status for 45 s",
       Tone::warning},
      {"quiet while stopping",
       SupervisorState::running(7),
       status("stopped"),
       {seconds(40), true},
       "Stopping… — no status for 40 s",
       Tone::warning},
      {"quiet with an error",
       SupervisorState::running(7),
       withError,
       {seconds(31), true},
       "Error: runtime: the lock is held — no status for 31 s",
       Tone::bad},
      // Only a daemon that runs can be quiet.
      {"restarting",
       SupervisorState::backoff(5, 1),
       status("running"),
       {minutes(3), true},
       "Restarting in 5 s",
       Tone::warning},
  };
  for (const auto& c : cases) {
    // A quiet suffix sets no detail, so each line is also its own headline.
    const Overview overview = Overview::derive(std::nullopt, c.supervisor, c.status, c.watch);
    EXPECT_EQ(overview.nodeLine, c.line) << c.what;
    EXPECT_EQ(overview.nodeHeadline(), c.line) << c.what;
    EXPECT_EQ(overview.nodeTone, c.tone) << c.what;
  }
  // The network part is the document's still.
  const Overview quiet = Overview::derive(std::nullopt, SupervisorState::running(7),
                                          status("running"), {minutes(2), true});
  // Two minutes of silence change only the node line; the network line still reads the document.
  EXPECT_EQ(quiet.networkLine, "Connected to Velmo Devnet");
}

// While the supervisor waits to start it again, why the daemon went shows under the line:
// only from the document it wrote itself.
TEST(OverviewDerive, ADaemonThatWentSaysWhyUnderTheRestartLine) {
  // Backoff after exit code 1, with the daemon's own error document: the error goes under the
  // line.
  NodeStatus failed = status("error");
  failed.error =
      "identity: wallet is readable by other users (mode 644); it must be 0600 — fix the mode";
  const Overview overview =
      Overview::derive(std::nullopt, SupervisorState::backoff(5, 1), failed, {std::nullopt, true});
  EXPECT_EQ(overview.nodeLine, "Restarting in 5 s: " + *failed.error);
  EXPECT_EQ(overview.nodeHeadline(), "Restarting in 5 s:");
  EXPECT_EQ(overview.nodeDetail, *failed.error);
  // The line keeps backoff's warning tone, not the error document's bad one.
  EXPECT_EQ(overview.nodeTone, Tone::warning);
  // The document is an error, so the network part stays "Not connected".
  EXPECT_EQ(overview.networkLine, "Not connected");
  // Worded by the rules of the node's other errors.
  failed.error = "runtime: the control plane said DP_NODE_NOT_ADMITTED";
  EXPECT_EQ(
      Overview::derive(std::nullopt, SupervisorState::backoff(5, 1), failed, {std::nullopt, true})
          .nodeDetail,
      "this computer is not bound to a Velmo ID yet. Bind it to your Velmo ID first.");
  // An earlier run's error document says nothing of this daemon.
  const Overview earlier =
      Overview::derive(std::nullopt, SupervisorState::backoff(5, 1), failed, {std::nullopt, false});
  EXPECT_EQ(earlier.nodeLine, "Restarting in 5 s");
  EXPECT_EQ(earlier.nodeDetail, "");
}

TEST(OverviewDerive, NetworkLineFollowsTheNetworkState) {
  const struct {
    std::string state;
    std::string line;
    Tone tone;
  } cases[] = {
      {"connected", "Connected to Velmo Devnet", Tone::good},
      {"degraded", "Velmo Devnet: the last refresh failed; using the last verified directory",
       Tone::warning},
      {"stale", "Velmo Devnet: no current directory. Check the internet connection.", Tone::bad},
      {"refused",
       "Velmo Devnet: the network's answer did not verify. Check this computer's date and time.",
       Tone::bad},
      {"unreachable", "Velmo Devnet is unreachable. Check the internet connection.", Tone::bad},
      {"connecting", "Connecting to Velmo Devnet…", Tone::working},
      {"Connected", "Connecting to Velmo Devnet…", Tone::working},
      {"", "Connecting to Velmo Devnet…", Tone::working},
  };
  for (const auto& c : cases) {
    // running(1) does not own the pid-7 document, yet the network line reads it all the same.
    const Overview overview =
        Overview::derive(std::nullopt, SupervisorState::running(1), status("running", c.state));
    // Matching is exact: "Connected" with a capital and "" both fall to the connecting line.
    EXPECT_EQ(overview.networkLine, c.line) << c.state;
    EXPECT_EQ(overview.networkTone, c.tone) << c.state;
  }
}

TEST(OverviewDerive, NetworkPartWithoutAUsableDocument) {
  // With no document at all, the network reads "Connecting…" in the working tone, not "Not
  // connected".
  EXPECT_EQ(Overview::derive(std::nullopt, SupervisorState::stopped(), std::nullopt),
            (Overview{"Stopped", Tone::bad, "Connecting…", Tone::working, 0, ""}));
  NodeStatus failed = status("error");
  failed.peers = {peer({{"probe.v1", "verified"}})};
  // An error document with a verified peer: derive returns before counting, so there are zero
  // peers and the network stays "Not connected".
  EXPECT_EQ(Overview::derive(std::nullopt, SupervisorState::running(7), failed),
            (Overview{"Error: unknown", Tone::bad, "Not connected", Tone::bad, 0, ""}));
}

// The status file may still hold the last daemon's document while the supervisor waits.
TEST(OverviewDerive, NetworkPartIsReadWhileRestarting) {
  // In backoff the network part is still read from whatever document the file holds.
  const Overview overview =
      Overview::derive(std::nullopt, SupervisorState::backoff(20, 2), status("running"));
  EXPECT_EQ(overview, (Overview{"Restarting in 20 s", Tone::warning, "Connected to Velmo Devnet",
                                Tone::good, 0, ""}));
}

// A new daemon has started and has not written yet: the node waits for its document, the
// network is as the last daemon's document left it.
TEST(OverviewDerive, NetworkPartReadsTheLastDaemonsDocument) {
  NodeStatus last = status("stopped", "connected", 6);
  last.peers = {peer({{"probe.v1", "verified"}})};
  // The pid-6 stopped document: the node line waits, while the network line and its one peer come
  // from it.
  EXPECT_EQ(Overview::derive(std::nullopt, SupervisorState::running(7), last),
            (Overview{"Starting…", Tone::working, "Connected to Velmo Devnet", Tone::good, 1, ""}));
}

// Through a start the cards show a document of their own (the one they held, or none): the
// network line says what the Network card says, the node line reads the file's.
TEST(OverviewDerive, TheNetworkPartReadsTheCardsDocument) {
  NodeStatus held = status("running", "connected", 6);
  held.peers = {peer({{"probe.v1", "verified"}})};
  const NodeStatus own = status("running", "unreachable", 7);
  // An empty card document hides the own document's unreachable network, so the line reads
  // "Connecting…".
  EXPECT_EQ(Overview::derive(std::nullopt, SupervisorState::running(7), own, {}, std::nullopt),
            (Overview{"Running", Tone::good, "Connecting…", Tone::working, 0, ""}));
  // Starting with no file document: the network line and 1 peer come from the held pid-6 document.
  EXPECT_EQ(Overview::derive(std::nullopt, SupervisorState::starting(), std::nullopt, {}, held),
            (Overview{"Starting…", Tone::working, "Connected to Velmo Devnet", Tone::good, 1, ""}));
  // Passing the status itself as cardStatus gives the same result as the four-argument form.
  EXPECT_EQ(Overview::derive(std::nullopt, SupervisorState::running(7), own, {}, own),
            Overview::derive(std::nullopt, SupervisorState::running(7), own));
}

TEST(OverviewDerive, ADocumentSettlesOnceTheRunningDaemonHasWrittenPastItsStart) {
  const struct {
    const char* what;
    SupervisorState supervisor;
    std::optional<NodeStatus> status;
    bool own, settled;
  } cases[] = {
      {"no document", SupervisorState::running(7), std::nullopt, false, false},
      {"own, starting", SupervisorState::running(7), status("starting"), true, false},
      {"own, running", SupervisorState::running(7), status("running"), true, true},
      {"own, error", SupervisorState::running(7), status("error"), true, true},
      {"own, stopped", SupervisorState::running(7), status("stopped"), true, true},
      {"the last daemon's, running", SupervisorState::running(7), status("running", "connected", 6),
       false, false},
      {"the last daemon's, stopped", SupervisorState::running(7), status("stopped", "connected", 6),
       false, false},
      // Only a daemon that runs has a document of its own.
      {"starting", SupervisorState::starting(), status("running", "connected", 0), false, false},
      {"stopped", SupervisorState::stopped(), status("running", "connected", 0), false, false},
      {"backoff", SupervisorState::backoff(5, 1), status("running", "connected", 0), false, false},
  };
  // Owning needs a running state and a matching pid; settling also rules out "starting". Starting,
  // stopped and backoff own no document, even at pid 0.
  for (const auto& c : cases) {
    EXPECT_EQ(isOwnDocument(c.supervisor, c.status), c.own) << c.what;
    EXPECT_EQ(hasSettledDocument(c.supervisor, c.status), c.settled) << c.what;
  }
}

TEST(OverviewDerive, NameFallsBackToTheEnvironmentWord) {
  NodeStatus s = status("running");
  s.network.name = "";
  // With the name empty, the line takes its name from env "test".
  s.network.env = "test";
  EXPECT_EQ(Overview::derive(std::nullopt, SupervisorState::running(1), s).networkLine,
            "Connected to Velmo TEST");
}

TEST(OverviewDerive, CountsOnlyFullyVerifiedPeers) {
  NodeStatus s = status("running");
  // Two count: the first (probe and relay verified) and the last. The relay timeout, the empty
  // hello, the refused descriptor and the not-ready peer do not.
  s.peers = {
      peer({{"probe.v1", "verified"}, {"relay.v1", "verified"}}),
      peer({{"probe.v1", "verified"}, {"relay.v1", "timeout"}}),
      peer({}),
      peer({{"probe.v1", "verified"}}, "refused"),
      peer({{"probe.v1", "verified"}}, "verified", "not-ready"),
      peer({{"probe.v1", "verified"}}),
  };
  EXPECT_EQ(Overview::derive(std::nullopt, SupervisorState::running(1), s).verifiedPeers, 2);
  s.network.state = "unreachable";
  // Peers are counted apart from the network state, so an unreachable network still gives 2.
  EXPECT_EQ(Overview::derive(std::nullopt, SupervisorState::running(1), s).verifiedPeers, 2);
}

}  // namespace
}  // namespace vk
