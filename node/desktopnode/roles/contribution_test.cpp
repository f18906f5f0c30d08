#include "node/desktopnode/roles/contribution.h"

#include <errno.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "node/base/context.h"
#include "node/base/fault_file_system.h"
#include "node/base/log.h"
#include "node/desktopnode/intake/command_intake.h"
#include "node/desktopnode/roles/contribution_testutil.h"
#include "node/httpclient/fake_client.h"
#include "node/probenode/prober_testutil.h"
#include "node/probenode/state_file.h"

namespace desktopnode {
namespace {

using probenode::ProberHarness;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using namespace std::chrono_literals;

constexpr auto kEvery = 60s;
// The harness starts at kProbeT0 + 1000 (2026-01-01T00:16:40Z), inside round 5890755 of its
// 300-second rounds, which ends 200 seconds later.
constexpr std::int64_t kRound = 5890755;

std::string proberSetAnswer(const ProberHarness& h, std::vector<dpwire::ProberLine> lines) {
  dpwire::ProberSet set = dpwire::sampleProberSet();
  set.Generation = 1;  // below the entries', which share its generation floor
  set.IssuedAt = h.now();
  set.ExpiresAt = h.now() + 300;
  std::sort(
      lines.begin(), lines.end(),
      [](const dpwire::ProberLine& a, const dpwire::ProberLine& b) { return a.Node < b.Node; });
  set.Probers = std::move(lines);
  return dpwire::EncodeJSON(dpwire::signedEnvelope<dpwire::ProberSetEnvelope>(
      set, dpwire::kProberSetEnvelopeName, *h.cp().ed));
}

// The driver over a real prober and probenode's scripted control plane, with its hooks
// recorded and its tasks on a thread of their own. A route may be held at a gate that only
// opening or the request's cancellation lets through.
class Rig {
 public:
  ~Rig() { stop(); }

  ProberHarness h;
  // The prober's file system when set before build.
  base::FileSystem* fs = nullptr;

  void saveState(std::string_view intent, std::optional<dpwire::Prober> entry = std::nullopt) {
    probenode::localState st = probenode::freshState(h.node());
    st.Intent = std::string(intent);
    if (entry) st.Entry = h.envelope(*entry);
    ASSERT_FALSE(probenode::writeState(h.statePath(), st));
  }

  void hold(const std::string& route, RequestGate* gate) {
    std::lock_guard g(mu_);
    held_[route] = gate;
  }

  contribution& build() {
    probenode::Config pc = h.config();
    pc.HTTP = http_;
    pc.FS = fs;
    base::Result<std::unique_ptr<probenode::Prober>> p = probenode::New(pc);
    EXPECT_TRUE(p.ok()) << p.error().text();
    ProbeConfig cfg;
    cfg.Network = h.network();
    cfg.StateFile = h.statePath();
    cfg.Every = kEvery;  // DiscoverEvery keeps its default, 300 s
    driver_ = std::make_unique<contribution>(std::move(cfg), std::move(p).value(), h.clock(),
                                             base::Logger(h.log(), h.clock()));
    driver_->setEvent([this](std::string_view kind, std::string_view message) {
      std::lock_guard g(mu_);
      events_.push_back(std::string(kind) + ": " + std::string(message));
      cv_.notify_all();
    });
    driver_->setChanged([this] {
      // Looked at under the test's mutex, so that the snapshots of the two tasks line up
      // in the order in which the records changed.
      std::lock_guard g(mu_);
      const Contribution v = driver_->view();
      if (v.Action) {
        const std::string seen = v.Action->ID + " " + v.Action->State;
        if (actionStates_.empty() || actionStates_.back() != seen) actionStates_.push_back(seen);
      }
      cv_.notify_all();
    });
    driver_->setJoined([this] {
      std::lock_guard g(mu_);
      ++joined_;
    });
    return *driver_;
  }
  contribution& driver() { return *driver_; }

  void start() {
    thread_ = std::thread([this] { driver_->run(ctx_); });
  }
  void stop() {
    ctx_.Cancel();
    if (thread_.joinable()) thread_.join();
  }

  base::Error command(const std::string& id, const std::string& probe) {
    return HandleCommand(Command{id, probe, "", "", ""},
                         CommandRoles{driver_.get(), nullptr, false});
  }

  // Waits until pred holds; pred is looked at after every hook call.
  bool await(const std::function<bool()>& pred) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kTestLimit, pred);
  }
  // The step that fell due has run, and both tasks wait again.
  bool awaitStep() {
    const std::int64_t want = h.now() + 60;
    return await([&] { return driver_->view().NextStepAt == want; }) && h.clock().AwaitSleepers(2);
  }
  // Moves the clock to the next timed step and waits for it.
  bool nextStep() {
    h.clock().Advance(kEvery);
    return awaitStep();
  }
  // The command id has its final record.
  bool awaitAction(const std::string& id) {
    return await([&] {
      const std::optional<ActionView> a = driver_->view().Action;
      return a && a->ID == id && a->State != "running";
    });
  }

  std::vector<std::string> events() const {
    std::lock_guard g(mu_);
    return events_;
  }
  std::vector<std::string> actionStates() const {
    std::lock_guard g(mu_);
    return actionStates_;
  }
  int joined() const {
    std::lock_guard g(mu_);
    return joined_;
  }

 private:
  base::Result<httpclient::Response> serve(const base::Context& ctx,
                                           const httpclient::Request& req) {
    RequestGate* gate = nullptr;
    {
      std::lock_guard g(mu_);
      auto it = held_.find(ProberHarness::routeOf(req));
      if (it != held_.end()) gate = it->second;
    }
    if (gate != nullptr && !gate->pass(ctx)) return ctx.Err();
    return h.http().Do(ctx, req);
  }

  base::Context ctx_ = base::Context::Background(h.clock());
  std::shared_ptr<httpclient::FakeClient> http_ = std::make_shared<httpclient::FakeClient>(
      [this](const base::Context& ctx, const httpclient::Request& req) { return serve(ctx, req); });
  std::unique_ptr<contribution> driver_;
  std::thread thread_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, RequestGate*> held_;
  std::vector<std::string> events_;
  std::vector<std::string> actionStates_;
  int joined_ = 0;
};

TEST(ContributionTest, DiscoversOnceThenNotForDiscoverEvery) {
  Rig r;
  r.h.SetJSON("GET probers", 200, proberSetAnswer(r.h, {{dpwire::hexID('0'), r.h.now() + 1000}}));
  r.build();
  r.start();
  ASSERT_TRUE(r.awaitStep());
  EXPECT_EQ(r.h.Requests("GET probers").size(), 1u);
  for (int step = 2; step <= 5; ++step) {  // 60 to 240 seconds after the first
    ASSERT_TRUE(r.nextStep());
    EXPECT_EQ(r.h.Requests("GET probers").size(), 1u) << step;
  }
  ASSERT_TRUE(r.nextStep());  // 300 seconds after the first
  EXPECT_EQ(r.h.Requests("GET probers").size(), 2u);

  const Contribution v = r.driver().view();
  EXPECT_FALSE(v.LastRound);
  EXPECT_FALSE(v.Discovered);
  EXPECT_TRUE(r.h.Requests("GET status").empty());
  EXPECT_THAT(r.events(), IsEmpty());
}

TEST(ContributionTest, FailedDiscoveryIsLoggedAndRetriedLater) {
  Rig r;  // the prober set is not scripted: the control plane answers 500
  r.build();
  r.start();
  ASSERT_TRUE(r.awaitStep());
  EXPECT_TRUE(r.h.log().Has(
      "event=contribution_discover error=\"control plane refused (500 DP_INTERNAL)\""));
  ASSERT_TRUE(r.nextStep());
  EXPECT_EQ(r.h.Requests("GET probers").size(), 1u);
  EXPECT_THAT(r.events(), IsEmpty());
}

// Adoption writes its entry and runs a round in the same step. Without a known admission
// the entry shows "—" for its end rather than 1970-01-01T00:00:00Z.
TEST(ContributionTest, AdoptionEntryAndARoundInTheSameStep) {
  const std::string found =
      "contribution: Found this node's existing probe.v1 contribution on "
      "the network (admitted until ";
  {
    Rig r;
    r.h.SetJSON("GET probers", 200, proberSetAnswer(r.h, {{r.h.node(), r.h.now() + 7 * 86400}}));
    r.h.ServeRound({0, 1});
    r.build();
    const std::int64_t start = r.h.now();
    r.start();
    ASSERT_TRUE(r.awaitStep());
    EXPECT_THAT(r.events(),
                ElementsAre(found + "2026-01-08T00:16:40Z) \u2014 continuing it",
                            "contribution: Round 5890755: 2 assigned, 2 probed, 2 accepted with a "
                            "signed receipt, 0 pending corroboration"));
    const Contribution v = r.driver().view();
    EXPECT_EQ(v.Discovered, (DiscoveryView{start, start + 7 * 86400}));
    ASSERT_TRUE(v.LastRound);
    EXPECT_EQ(v.LastRound->Round, kRound);
    EXPECT_EQ(v.LastRound->Assigned, 2);
    EXPECT_EQ(v.LastRound->Probed, 2);
    EXPECT_EQ(v.LastRound->Accepted, 2);
    EXPECT_EQ(v.LastRound->At, start);
    EXPECT_EQ(v.LastRound->Error, "");
    EXPECT_EQ(v.Join["intent"], "joined");
  }
  {
    Rig r;
    r.h.SetJSON("GET probers", 200, proberSetAnswer(r.h, {{r.h.node(), r.h.now() + 7 * 86400}}));
    r.h.ServeNotFound();  // adopted, but the entry itself is not to be had
    r.build();
    r.start();
    ASSERT_TRUE(r.awaitStep());
    EXPECT_THAT(r.events(), ElementsAre(found + "\u2014) \u2014 continuing it"));
    const Contribution v = r.driver().view();
    ASSERT_TRUE(v.Discovered);
    EXPECT_EQ(v.Discovered->AdmittedUntil, 0);
    // The round ran and tried the join, which the control plane refused.
    ASSERT_TRUE(v.LastRound);
    EXPECT_THAT(v.LastRound->Error, StartsWith("control plane refused (500"));
    EXPECT_EQ(r.h.Actions(), std::vector<std::string>{"join"});
  }
}

// A join while a step waits on the network: the step goes on, the action task carries out
// the join, and its success brings a step at once.
TEST(ContributionTest, JoinWhileAStepRuns) {
  Rig r;
  RequestGate gate;
  r.hold("GET probers", &gate);
  r.h.SetJSON("GET probers", 200, proberSetAnswer(r.h, {}));
  r.h.ServeMembership([&](const std::string&) { return r.h.entry("ADMITTED"); });
  r.build();
  r.start();
  ASSERT_TRUE(gate.awaitArrivals(1));

  ASSERT_FALSE(r.command("j1", "join"));
  ASSERT_TRUE(r.awaitAction("j1"));
  EXPECT_EQ(r.driver().view().Action->State, "done");
  EXPECT_THAT(r.events(), ElementsAre("contribution: Join Velmo Korvex: JOINED "
                                      "(NO_ASSIGNMENT_THIS_ROUND)"));
  EXPECT_TRUE(r.h.Requests("GET status").empty());  // the discovery step still waits

  r.h.ServeEntry(r.h.entry("ADMITTED"));
  gate.open();
  // The step after the join runs the round without the clock moving; the assignments are
  // not scripted, so it records a failed round.
  ASSERT_TRUE(r.await([&] { return r.driver().view().LastRound.has_value(); }));
  ASSERT_TRUE(r.h.clock().AwaitSleepers(2));
  EXPECT_EQ(r.h.Requests("GET probers").size(), 1u);
  EXPECT_EQ(r.h.Requests("GET status").size(), 1u);
  EXPECT_EQ(r.h.Requests("GET assignments").size(), 1u);
  EXPECT_FALSE(r.driver().view().Discovered);  // the join came first
  EXPECT_EQ(r.joined(), 1);
}

// A pause while the round waits on the network: the round is cancelled and leaves no
// record, the pause runs once the step has ended, and its record goes from running to
// done or failed. Runs the step and action tasks against each other (ThreadSanitizer).
TEST(ContributionTest, ConcurrentPauseCancelsABlockingRound) {
  const struct {
    const char* name;
    bool answered;
    std::string state;
    std::string entry;
  } rows[] = {
      {"confirmed", true, "done", "contribution: Pause: PAUSED"},
      {"refused", false, "failed",
       "contribution: Pause did not complete: control plane refused (500 DP_INTERNAL)"},
  };
  for (const auto& row : rows) {
    Rig r;
    r.saveState(probenode::kIntentJoined, r.h.entry("ADMITTED"));
    r.h.ServeRound({0, 1});
    RequestGate gate;  // never opened
    r.hold("GET assignments", &gate);
    if (row.answered) {
      r.h.ServeMembership([&](const std::string&) { return r.h.entry("PAUSED", 6); });
    }
    r.build();
    r.start();
    ASSERT_TRUE(gate.awaitArrivals(1)) << row.name;

    ASSERT_FALSE(r.command("p1", "pause")) << row.name;
    ASSERT_TRUE(r.awaitAction("p1")) << row.name;
    ASSERT_TRUE(r.h.clock().AwaitSleepers(2)) << row.name;
    const Contribution v = r.driver().view();
    EXPECT_FALSE(v.LastRound) << row.name;
    EXPECT_EQ(v.Action->State, row.state) << row.name;
    EXPECT_EQ(v.Action->Action, "pause") << row.name;
    EXPECT_EQ(v.Action->DoneAt, r.h.now()) << row.name;
    EXPECT_THAT(r.actionStates(), ElementsAre("p1 running", "p1 " + row.state)) << row.name;
    EXPECT_THAT(r.events(), ElementsAre(row.entry)) << row.name;
    EXPECT_EQ(r.h.Actions(), std::vector<std::string>{"pause"}) << row.name;
    EXPECT_EQ(gate.arrivals(), 1) << row.name;
    EXPECT_EQ(r.joined(), 0) << row.name;
  }
}

// Nine commands at once: the intake refuses the ninth; the eight run one at a time in
// their order.
TEST(ContributionTest, EightQueuedCommandsRunInOrderAndTheNinthIsRefused) {
  Rig r;
  r.build();
  const std::string actions[] = {"join", "pause", "resume", "leave"};
  for (int i = 0; i < 8; ++i) {
    EXPECT_FALSE(r.command("c" + std::to_string(i + 1), actions[i % 4])) << i;
  }
  EXPECT_EQ(r.command("c9", "join").text(), "too many actions pending");

  const std::map<std::string, std::string> answers = {
      {"join", "ADMITTED"}, {"pause", "PAUSED"}, {"resume", "ADMITTED"}, {"leave", "LEFT"}};
  std::mutex mu;
  std::int64_t gen = 5;
  r.h.ServeMembership([&](const std::string& action) {
    std::lock_guard g(mu);
    return r.h.entry(answers.at(action), ++gen);
  });
  // The status view is not scripted: the rounds between the commands fail before they
  // could send a membership request of their own.
  r.start();
  ASSERT_TRUE(r.awaitAction("c8"));
  EXPECT_EQ(r.h.Actions(), (std::vector<std::string>{"join", "pause", "resume", "leave", "join",
                                                     "pause", "resume", "leave"}));
  const std::string joined = "contribution: Join Velmo Korvex: JOINED (NO_ASSIGNMENT_THIS_ROUND)",
                    paused = "contribution: Pause: PAUSED",
                    resumed = "contribution: Resume: JOINED (NO_ASSIGNMENT_THIS_ROUND)",
                    left = "contribution: Leave Velmo Korvex: NOT_JOINED";
  EXPECT_THAT(r.events(),
              ElementsAre(joined, paused, resumed, left, joined, paused, resumed, left));
  const std::vector<std::string> states = r.actionStates();
  std::vector<std::string> done;
  for (const std::string& s : states) {
    if (s.ends_with(" done")) done.push_back(s.substr(0, s.find(' ')));
  }
  EXPECT_THAT(done, ElementsAre("c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8"));
  ASSERT_TRUE(r.h.clock().AwaitSleepers(2));
  EXPECT_EQ(r.joined(), 4);  // two joins and two resumes
}

// A pass without assignments after a recorded round keeps the record and adds no entry:
// the same round once it is done, and the next round with an empty set.
TEST(ContributionTest, ARoundWithoutAssignmentsKeepsTheRecord) {
  Rig r;
  r.saveState(probenode::kIntentJoined, r.h.entry("ADMITTED"));
  r.h.ServeRound({0, 1, 2});
  r.build();
  r.start();
  ASSERT_TRUE(r.awaitStep());
  const std::optional<RoundView> first = r.driver().view().LastRound;
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Round, kRound);
  EXPECT_EQ(first->Assigned, 3);
  EXPECT_EQ(first->Accepted, 3);
  ASSERT_THAT(r.events(), ElementsAre("contribution: Round 5890755: 3 assigned, 3 probed, 3 "
                                      "accepted with a signed receipt, 0 pending corroboration"));

  ASSERT_TRUE(r.nextStep());  // the same round, all reported
  EXPECT_EQ(r.driver().view().LastRound, first);

  for (int i = 0; i < 2; ++i) ASSERT_TRUE(r.nextStep());
  dpwire::ProbeAssignments next = r.h.assignments({});
  next.Round += 1;
  next.ValidFrom += probenode::kPeriod;
  next.ExpiresAt += probenode::kPeriod;
  next.ReportUntil += probenode::kPeriod;
  next.IssuedAt += probenode::kPeriod;
  r.h.ServeAssignments(next);
  ASSERT_TRUE(r.nextStep());  // 240 s after the start: the next round, with no assignment
  EXPECT_EQ(r.h.Requests("GET assignments").size(), 2u);
  EXPECT_EQ(r.driver().view().LastRound, first);
  EXPECT_EQ(r.events().size(), 1u);
}

// A state file that cannot be written (a full disk) is told once in the log and the activity
// list however many writes fail, and once more when a write works again; meanwhile the role
// goes on trying at every step.
TEST(ContributionTest, FailedStateSavesAreToldOnceAndSoIsTheirEnd) {
  Rig r;
  r.saveState(probenode::kIntentJoined, r.h.entry("ADMITTED"));
  r.h.ServeRound({0});
  base::FaultFileSystem faults;
  r.fs = &faults;
  const std::string temp = r.h.statePath() + ".tmp";
  faults.FailNext(base::FaultFileSystem::Op::kAppend, base::PathError("write", temp, ENOSPC), 1000);
  const std::string failed =
      "contribution: Could not save the probe state: write " + temp + ": no space left on device";
  const std::string logged =
      "event=probe_state_save_failed error=\"write " + temp + ": no space left on device\"";
  auto count = [&](const std::string& text) {
    const std::vector<std::string> events = r.events();
    return std::count(events.begin(), events.end(), text);
  };
  auto logCount = [&](const std::string& part) {
    int n = 0;
    for (const std::string& line : r.h.log().lines()) n += line.find(part) != std::string::npos;
    return n;
  };
  r.build();
  r.start();
  ASSERT_TRUE(r.awaitStep());
  EXPECT_THAT(r.events(), ElementsAre(failed));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(r.nextStep());
  EXPECT_GE(faults.Calls(base::FaultFileSystem::Op::kAppend), 3);
  EXPECT_THAT(r.events(), ElementsAre(failed));
  EXPECT_EQ(logCount(logged), 1);

  faults.FailNext(base::FaultFileSystem::Op::kAppend, base::Error(), 0);
  ASSERT_TRUE(r.nextStep());
  ASSERT_TRUE(r.nextStep());
  EXPECT_EQ(count(failed), 1);
  EXPECT_EQ(count("contribution: Probe state saved again"), 1);
  const std::vector<std::string> events = r.events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_THAT(events[1], StartsWith("contribution: Round 5890755: 1 assigned, 1 probed"));
  EXPECT_EQ(events[2], "contribution: Probe state saved again");  // right after the step's round
  EXPECT_EQ(logCount("event=probe_state_saved_again"), 1);
  EXPECT_EQ(logCount("event=probe_state_save_failed"), 1);
}

// With intent "left" the round carries the leave out while the held entry shows the node
// taking part, also after an answer that did not verify (whose reason outranks the leave's
// own), and stops once the entry reads LEFT.
TEST(ContributionTest, LeaveIsRetriedAfterAnUnverifiedAnswer) {
  Rig r;
  r.saveState(probenode::kIntentLeft, r.h.entry("ADMITTED"));
  r.h.SetJSON("GET status", 200, "{}");  // no entry in the answer: does not verify
  r.build();
  r.start();
  ASSERT_TRUE(r.awaitStep());
  EXPECT_EQ(r.h.Requests("GET status").size(), 1u);
  EXPECT_EQ(r.driver().view().Join["reason"], "ANSWER_UNVERIFIED");
  ASSERT_TRUE(r.driver().view().LastRound);
  EXPECT_THAT(r.driver().view().LastRound->Error,
              StartsWith("control plane answer did not verify"));

  r.h.ServeEntry(r.h.entry("ADMITTED"));
  r.h.ServeMembership([&](const std::string&) { return r.h.entry("LEFT", 6); });
  ASSERT_TRUE(r.nextStep());
  EXPECT_EQ(r.h.Requests("GET status").size(), 2u);
  EXPECT_EQ(r.h.Actions(), std::vector<std::string>{"leave"});
  EXPECT_EQ(r.driver().view().Join["state"], "NOT_JOINED");
  EXPECT_EQ(r.driver().view().Join["reason"], "");

  ASSERT_TRUE(r.nextStep());  // confirmed: steps do nothing
  EXPECT_EQ(r.h.Requests("GET status").size(), 2u);
}

TEST(ContributionTest, LeaveStepsOnlyWhileTheHeldEntryTakesPart) {
  const struct {
    const char* entry;  // "" for none held
    bool works;
  } rows[] = {{"ADMITTED", true}, {"PAUSED", true},   {"EXPIRED", true}, {"LEFT", false},
              {"REFUSED", false}, {"REVOKED", false}, {"", false}};
  for (const auto& row : rows) {
    Rig r;
    const std::string state = row.entry;
    r.saveState(probenode::kIntentLeft,
                state.empty() ? std::nullopt : std::optional(r.h.entry(state)));
    r.h.ServeNotFound();
    r.build();
    r.start();
    ASSERT_TRUE(r.awaitStep()) << state;
    EXPECT_EQ(r.h.Requests("GET status").size(), row.works ? 1u : 0u) << state;
    EXPECT_TRUE(r.h.Requests("GET probers").empty()) << state;
  }
}

TEST(ContributionTest, SoftwareLabel) {
  const struct {
    Software in;
    std::string want;
  } rows[] = {
      {{"velmo-desktop-node", "1.0.0", "", ""}, "velmo-desktop-node-1.0.0"},
      {{"velmo desktop/node", "1.0.0+\u00e9", "", ""}, "velmo-desktop-node-1.0.0---"},
      {{"velmo-desktop-node", "", "", ""}, "velmo-desktop-node-"},
      {{std::string(70, 'n'), "1", "", ""}, std::string(64, 'n')},
  };
  for (const auto& row : rows) EXPECT_EQ(softwareLabel(row.in), row.want) << row.in.Name;
}

class NewContributionTest : public ::testing::Test {
 protected:
  Config config() {
    Config c;
    c.Wallet = h_.dir().File("node/wallet");
    c.Network = nodePresetFor(h_.network());
    c.StatusFile = h_.dir().File("status.json");
    c.Software = Software{"velmo-desktop-node", "1.0.0", "abc", "darwin/arm64"};
    c.Now = &h_.clock();
    ProbeConfig p;
    p.Network = h_.network();
    p.StateFile = h_.statePath();
    p.HTTP = h_.config().HTTP;
    c.Probe = p;
    return c;
  }
  Identity identity() const { return Identity{h_.node(), false, 0, nullptr}; }

  ProberHarness h_;
};

TEST_F(NewContributionTest, Refusals) {
  const std::string another =
      "contribution: the probe network preset names another network than the node's preset";
  const struct {
    const char* name;
    std::function<void(Config&, Identity&)> change;
    std::string want;
  } rows[] = {
      {"no state file", [](Config& c, Identity&) { c.Probe->StateFile.clear(); },
       "contribution: the probe state file is required"},
      {"another env", [](Config& c, Identity&) { c.Network.Env = "production"; }, another},
      {"another control plane",
       [](Config& c, Identity&) { c.Network.Control = "https://control.other.example"; }, another},
      {"other directory keys",
       [](Config& c, Identity&) { c.Network.DirectoryKeys += ",dir-2=" + c.Network.DirectoryKeys; },
       another},
      {"no key file", [](Config& c, Identity&) { c.Wallet = c.Wallet + "-absent"; },
       "contribution: " + probenode::ErrNoNodeIdentity.text()},
      {"another node", [](Config&, Identity& id) { id.NodeID = dpwire::hexID('9'); },
       "contribution: the key does not derive the node's NodeID"},
  };
  ASSERT_FALSE(saveHarnessKey(h_.dir().File("node/wallet")));
  for (const auto& row : rows) {
    Config c = config();
    Identity id = identity();
    row.change(c, id);
    base::Result<std::unique_ptr<contribution>> got = newContribution(id, c);
    ASSERT_FALSE(got.ok()) << row.name;
    EXPECT_EQ(got.error().text(), row.want) << row.name;
  }
  EXPECT_FALSE(std::filesystem::exists(h_.statePath()));
}

// The daemon loads the key once at start; the role takes that key and never opens the
// key file again.
TEST_F(NewContributionTest, TakesTheKeyLoadedAtStart) {
  const std::string wallet = h_.dir().File("node/wallet");
  ASSERT_FALSE(saveHarnessKey(wallet));
  base::Result<Identity> id = LoadOrCreateIdentity(wallet);
  ASSERT_TRUE(id.ok()) << id.error().text();
  ASSERT_NE(id->Key, nullptr);
  ASSERT_TRUE(std::filesystem::remove(wallet));

  base::Result<std::unique_ptr<contribution>> got = newContribution(*id, config());
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ((*got)->prober().NodeID(), h_.node());

  Identity other = *id;
  other.NodeID = dpwire::hexID('9');
  EXPECT_EQ(newContribution(other, config()).error().text(),
            "contribution: the key does not derive the node's NodeID");
}

TEST_F(NewContributionTest, BuildsTheProberForTheNodeKey) {
  ASSERT_FALSE(saveHarnessKey(h_.dir().File("node/wallet")));
  base::Result<std::unique_ptr<contribution>> got = newContribution(identity(), config());
  ASSERT_TRUE(got.ok()) << got.error().text();
  contribution& c = **got;
  EXPECT_EQ(c.prober().NodeID(), h_.node());
  EXPECT_EQ(c.config().Every, 60s);
  EXPECT_EQ(c.config().DiscoverEvery, 300s);
  const Contribution v = c.view();
  EXPECT_EQ(v.Role, "probe.v1");
  EXPECT_EQ(v.ProbeKeys, h_.network().ProbeKeys);
  EXPECT_EQ(v.NextStepAt, 0);
  EXPECT_EQ(v.Join["intent"], "none");
  EXPECT_EQ(v.Summary["schema"], "velmo-korvex/probe-contribution@1");
}

}  // namespace
}  // namespace desktopnode
