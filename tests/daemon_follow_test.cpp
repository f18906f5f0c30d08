// The directory follower of the running daemon, seen through its status document and log:
// each network state word against the devnet's answers and faults. The follow period is
// 30 s, so a case scripts the control plane before the start and reads the document of the
// first step, which runs at once.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "devnet/fake_relays.h"
#include "node/base/quote.h"
#include "tests/daemon_harness.h"

namespace tests {
namespace {

using devnet::Doc;
using devnet::Fault;

constexpr int kRelays = 3;
constexpr std::int64_t kGeneration = 7;
constexpr std::int64_t kAdmissionSeconds = 30 * 24 * 3600;
const Json kRelayCapabilities = Json::array({Json{{"id", "probe.v1"},
                                                  {"network_nodes", kRelays},
                                                  {"serving", false},
                                                  {"reason", "NO_PUBLIC_ENDPOINT"}}});

class FollowTest : public DaemonTest {
 protected:
  void SetUp() override {
    DaemonTest::SetUp();
    if (HasFatalFailure()) return;
    const std::string base = cp().BaseUrl();
    admitted_until_ = static_cast<std::int64_t>(std::time(nullptr)) + kAdmissionSeconds;
    auto relays = devnet::MakeFakeRelays(
        kRelays, [&](int i) { return base + "/relay/" + std::to_string(i); }, admitted_until_);
    ASSERT_TRUE(relays.ok()) << relays.error().text();
    relays_ = std::move(*relays);
    cp().SetGeneration(kGeneration);
    cp().SetSpaces({devnet::DefaultSpace()});
    cp().SetNodes(devnet::Entries(relays_));
    std::vector<dpwire::CandidateNode> candidates;
    for (const devnet::FakeRelay& r : relays_) candidates.push_back(r.AsCandidate());
    cp().SetCandidates(candidates);
  }

  // Starts the daemon and returns the document of its first step (the test has failed when
  // there is none).
  std::optional<Json> FirstStep() {
    daemon_ = StartDaemon(NodeArgs());
    if (daemon_ == nullptr) return std::nullopt;
    StatusWait w = WaitForStatus(status_file(), FirstStepDone);
    EXPECT_TRUE(w.matched) << "no first step; last document:\n"
                           << (w.doc ? w.doc->dump(2) : "none") << "\n"
                           << daemon_->Output(testsupport::Stream::kStderr);
    if (!w.matched) return std::nullopt;
    return w.doc;
  }

  std::string Log() const { return daemon_->Output(testsupport::Stream::kStderr); }
  // The log lines with part, once there is one: the status document may show a step before
  // its log line has come through the pipe.
  std::vector<std::string> LogLines(std::string_view part) const {
    daemon_->WaitForText(testsupport::Stream::kStderr, part, kPatience);
    return LinesWith(Log(), part);
  }

  std::int64_t admitted_until_ = 0;
  std::vector<devnet::FakeRelay> relays_;
  std::unique_ptr<testsupport::ChildProcess> daemon_;
};

TEST_F(FollowTest, ConnectedWithTheServedGenerationAndTheNodesStanding) {
  // This node is a candidate of the network, not yet admitted.
  testsupport::ChildRun identity = RunDaemon({"-identity", "-wallet=" + wallet()});
  ASSERT_TRUE(identity.status && identity.status->ExitedWith(0)) << identity.err;
  const std::string id = identity.out.substr(0, identity.out.size() - 1);
  std::vector<dpwire::CandidateNode> candidates;
  for (const devnet::FakeRelay& r : relays_) candidates.push_back(r.AsCandidate());
  candidates.push_back(dpwire::CandidateNode{id, cp().BaseUrl() + "/own", admitted_until_});
  cp().SetCandidates(candidates);

  std::optional<Json> doc = FirstStep();
  ASSERT_TRUE(doc.has_value());
  const Json& net = (*doc)["network"];
  EXPECT_EQ(net["name"], "Velmo Devnet");
  EXPECT_EQ(net["network"], "devnet");
  EXPECT_EQ(net["env"], "development");
  EXPECT_EQ(net["control"], cp().BaseUrl());
  EXPECT_EQ(net["state"], "connected");
  EXPECT_FALSE(net.contains("reason"));
  EXPECT_EQ(net["generation"], kGeneration);
  EXPECT_EQ(net["admitted_nodes"], kRelays);
  EXPECT_EQ(net["candidates"], kRelays + 1);
  EXPECT_EQ(net["profiles"], Json::array({"probe.v1"}));
  EXPECT_NE(net["last_ok_at"], 0);
  EXPECT_EQ(net["last_ok_at"], net["last_attempt_at"]);
  EXPECT_GT(net["expires_at"].get<std::int64_t>(), net["issued_at"].get<std::int64_t>());

  const Json& node = (*doc)["node"];
  EXPECT_EQ(node["node_id"], id);
  EXPECT_EQ(node["admission"], (Json{{"state", "candidate"},
                                     {"admitted_until", admitted_until_},
                                     {"checked_at", net["last_ok_at"]}}));
  EXPECT_EQ(node["capabilities"], kRelayCapabilities);

  std::optional<Json> entry = LastActivity(*doc, "network");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ((*entry)["message"], "Verified the signed directory of Velmo Devnet: generation " +
                                     std::to_string(kGeneration) + ", 3 admitted node(s)");
  std::vector<std::string> lines = LogLines("event=directory ");
  ASSERT_EQ(lines.size(), 1u) << Log();
  EXPECT_TRUE(IsLogLine(lines[0], "event=directory generation=7 nodes=3 candidates=4")) << lines[0];
  EXPECT_TRUE(LinesWith(Log(), "event=network ").empty()) << Log();
}

struct FaultCase {
  const char* name;
  std::function<void(devnet::ControlPlane&)> script;
  std::string state;
  std::string reason;  // exact, or the beginning when prefix
  bool prefix;
  bool directory_held;  // the directory was installed before the failure
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FollowFaultTest : public FollowTest, public ::testing::WithParamInterface<FaultCase> {};

// A first refresh that fails: the state word by what is held and the kind of failure, the
// reason, the one "Network …" entry and log line, and nothing recorded as good.
TEST_P(FollowFaultTest, FirstStepAgainstAFault) {
  const FaultCase& c = GetParam();
  c.script(cp());
  std::optional<Json> doc = FirstStep();
  ASSERT_TRUE(doc.has_value());
  const Json& net = (*doc)["network"];
  EXPECT_EQ(net["state"], c.state) << net.dump(2);
  const std::string reason = net.value("reason", "");
  if (c.prefix) {
    EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
  } else {
    EXPECT_EQ(reason, c.reason);
  }
  EXPECT_EQ(net["last_ok_at"], 0);
  EXPECT_NE(net["last_attempt_at"], 0);
  EXPECT_EQ(net["generation"], c.directory_held ? kGeneration : 0);
  EXPECT_EQ(net["admitted_nodes"], c.directory_held ? kRelays : 0);
  EXPECT_EQ(net["candidates"], 0);
  const Json& node = (*doc)["node"];
  EXPECT_EQ(node["admission"]["state"], c.directory_held ? "not_admitted" : "unknown");
  EXPECT_EQ(node["capabilities"], c.directory_held ? kRelayCapabilities : Json::array());

  std::optional<Json> entry = LastActivity(*doc, "network");
  ASSERT_TRUE(entry.has_value()) << doc->dump(2);
  EXPECT_EQ((*entry)["message"], "Network " + c.state + ": " + reason);
  std::vector<std::string> lines = LogLines("event=network ");
  ASSERT_EQ(lines.size(), 1u) << Log();
  EXPECT_TRUE(
      IsLogLine(lines[0], "event=network state=" + c.state + " reason=" + base::Quote(reason)))
      << lines[0];
  EXPECT_TRUE(LinesWith(Log(), "event=directory ").empty()) << Log();
}

void fault(devnet::ControlPlane& cp, Doc doc, Fault f) { cp.SetFault(doc, f); }

INSTANTIATE_TEST_SUITE_P(
    States, FollowFaultTest,
    ::testing::Values(
        FaultCase{"DirectoryBadSignature",
                  [](auto& cp) { fault(cp, Doc::kDirectory, Fault::kBadSignature); }, "refused",
                  "directory does not verify with a pinned key: ", true, false},
        FaultCase{"DirectoryOfAnotherEnvironment", [](auto& cp) { cp.SetEnv("staging"); },
                  "refused", "directory is for another environment (staging)", false, false},
        FaultCase{"DirectoryExpired", [](auto& cp) { fault(cp, Doc::kDirectory, Fault::kExpired); },
                  "refused", "directory is not currently valid", false, false},
        FaultCase{"DirectoryNotYetValid",
                  [](auto& cp) {
                    cp.SetValidity(Doc::kDirectory, devnet::Validity{0, 300, 3600});
                  },
                  "refused", "directory is not currently valid", false, false},
        FaultCase{"DirectoryUnavailable",
                  [](auto& cp) { fault(cp, Doc::kDirectory, Fault::kUnavailable); }, "unreachable",
                  "HTTP 503", false, false},
        // Redirects are not followed: the answer is a status other than 200.
        FaultCase{"DirectoryRedirected",
                  [](auto& cp) { fault(cp, Doc::kDirectory, Fault::kRedirect); }, "unreachable",
                  "HTTP 302", false, false},
        // Over the size cap: a missing answer, not a refused one.
        FaultCase{"DirectoryTooLarge", [](auto& cp) { fault(cp, Doc::kDirectory, Fault::kHuge); },
                  "unreachable", "answer is too large", false, false},
        FaultCase{"CandidatesBadSignature",
                  [](auto& cp) { fault(cp, Doc::kCandidates, Fault::kBadSignature); }, "refused",
                  "candidate list does not verify with a pinned key: ", true, true},
        FaultCase{"CandidatesExpired",
                  [](auto& cp) { fault(cp, Doc::kCandidates, Fault::kExpired); }, "refused",
                  "candidate list is not currently valid", false, true},
        FaultCase{"CandidatesUnavailable",
                  [](auto& cp) { fault(cp, Doc::kCandidates, Fault::kUnavailable); }, "degraded",
                  "HTTP 503", false, true},
        FaultCase{"CandidatesRedirected",
                  [](auto& cp) { fault(cp, Doc::kCandidates, Fault::kRedirect); }, "degraded",
                  "HTTP 302", false, true},
        FaultCase{"CandidatesTooLarge", [](auto& cp) { fault(cp, Doc::kCandidates, Fault::kHuge); },
                  "degraded", "answer is too large", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A directory valid from 100 s ahead is within the allowed clock lead.
TEST_F(FollowTest, DirectoryValidSoonIsAccepted) {
  cp().SetValidity(Doc::kDirectory, devnet::Validity{0, 100, 3600});
  std::optional<Json> doc = FirstStep();
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ((*doc)["network"]["state"], "connected") << (*doc)["network"].dump(2);
}

// The held directory runs out while the daemon waits for its next refresh: the status rewrite
// (every 5 s) shows it stale, and the node's standing unknown.
TEST_F(FollowTest, HeldDirectoryTurnsStaleWhenItExpires) {
  cp().SetValidity(Doc::kDirectory, devnet::Validity{0, -60, 2});
  std::optional<Json> doc = FirstStep();
  ASSERT_TRUE(doc.has_value());
  ASSERT_EQ((*doc)["network"]["state"], "connected");
  StatusWait stale = WaitForStatus(
      status_file(), [](const Json& d) { return d["network"]["state"] == "stale"; },
      milliseconds(15000));
  ASSERT_TRUE(stale.matched) << (stale.doc ? stale.doc->dump(2) : "no document");
  const Json& net = (*stale.doc)["network"];
  EXPECT_EQ(net["generation"], kGeneration);
  EXPECT_FALSE(net.contains("reason"));
  EXPECT_EQ(net["admitted_nodes"], kRelays) << "admission of the nodes has not run out";
  EXPECT_EQ((*stale.doc)["node"]["admission"], (Json{{"state", "unknown"}}));
  EXPECT_EQ((*stale.doc)["node"]["capabilities"], Json::array());
  EXPECT_EQ(cp().Requests(Doc::kDirectory), 1) << "the follow period has not passed";
}

// Rollback protection lives in the process: a restarted daemon takes any valid generation.
TEST_F(FollowTest, RestartAcceptsALowerGeneration) {
  std::optional<Json> doc = FirstStep();
  ASSERT_TRUE(doc.has_value());
  ASSERT_EQ((*doc)["network"]["generation"], kGeneration);
  ASSERT_TRUE(Stop(*daemon_).has_value());
  cp().SetFault(Doc::kDirectory, Fault::kRollback);
  doc = FirstStep();
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ((*doc)["network"]["state"], "connected");
  EXPECT_EQ((*doc)["network"]["generation"], kGeneration - 1);
}

// The cases that need a second refresh in the same process: the daemon's 30 s period is
// shortened through kFollowEveryEnv.
struct SecondStepCase {
  const char* name;
  Doc doc;
  Fault fault;
  std::string state;
  std::string reason;  // exact, or the beginning when prefix
  bool prefix = false;
};
void PrintTo(const SecondStepCase& c, std::ostream* os) { *os << c.name; }

class FollowSecondStepTest : public FollowTest,
                             public ::testing::WithParamInterface<SecondStepCase> {};

TEST_P(FollowSecondStepTest, FailureAfterAGoodRefreshKeepsWhatIsHeld) {
  const SecondStepCase& c = GetParam();
  testsupport::ChildOptions o = DaemonOptions(NodeArgs());
  o.set_env[std::string(kFollowEveryEnv)] = "100ms";
  auto child = testsupport::ChildProcess::Start(o);
  ASSERT_TRUE(child.ok()) << child.error().text();
  daemon_ = std::move(*child);
  StatusWait first = WaitForStatus(status_file(), FirstStepDone);
  ASSERT_TRUE(first.matched) << Log();
  ASSERT_EQ((*first.doc)["network"]["state"], "connected");
  const Json good = (*first.doc)["network"];

  cp().SetFault(c.doc, c.fault);
  // Refreshes may still succeed between the first document and the fault: what is held is
  // then a later good directory.
  const std::int64_t faulted_at = std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count();
  const std::int64_t asked = cp().Requests(Doc::kDirectory);
  const auto deadline = std::chrono::steady_clock::now() + milliseconds(1000);
  while (cp().Requests(Doc::kDirectory) <= asked && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kPollEvery);
  }
  ASSERT_GT(cp().Requests(Doc::kDirectory), asked)
      << "the daemon did not refresh again with " << kFollowEveryEnv << "=100ms";

  StatusWait after =
      WaitForStatus(status_file(), [&](const Json& d) { return d["network"]["state"] == c.state; });
  ASSERT_TRUE(after.matched) << (after.doc ? after.doc->dump(2) : "no document");
  const Json& net = (*after.doc)["network"];
  const std::string reason = net.value("reason", "");
  if (c.prefix) {
    EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
  } else {
    EXPECT_EQ(reason, c.reason);
  }
  EXPECT_EQ(net["generation"], kGeneration) << "the held directory stays in use";
  EXPECT_GE(net["last_ok_at"], good["last_ok_at"]);
  EXPECT_LE(net["last_ok_at"], faulted_at);
  // A faulty candidate list still lets the step install the directory it fetched just
  // before, so only a directory fault keeps the directory of before the fault.
  if (c.doc == Doc::kDirectory) EXPECT_LE(net["issued_at"], faulted_at);
  EXPECT_EQ((*after.doc)["node"]["capabilities"], kRelayCapabilities);
  std::optional<Json> entry = LastActivity(*after.doc, "network");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ((*entry)["message"], "Network " + c.state + ": " + reason);
}

INSTANTIATE_TEST_SUITE_P(
    States, FollowSecondStepTest,
    ::testing::Values(SecondStepCase{"DirectoryRolledBack", Doc::kDirectory, Fault::kRollback,
                                     "refused", "directory generation rolled back (6 < 7)"},
                      SecondStepCase{"CandidatesRolledBack", Doc::kCandidates, Fault::kRollback,
                                     "refused", "candidate list rolled back"},
                      SecondStepCase{"DirectoryBadSignature", Doc::kDirectory, Fault::kBadSignature,
                                     "refused",
                                     "directory does not verify with a pinned key: ", true},
                      SecondStepCase{"DirectoryUnavailable", Doc::kDirectory, Fault::kUnavailable,
                                     "degraded", "HTTP 503"},
                      SecondStepCase{"DirectoryTooLarge", Doc::kDirectory, Fault::kHuge, "degraded",
                                     "answer is too large"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tests
