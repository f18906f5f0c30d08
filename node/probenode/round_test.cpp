/*
 * Drives Prober::RunRound against the fake control plane and directory of ProberHarness and checks
 * what each pass sends and returns. Every test saves a local state first, builds the prober, sets
 * up the routes it needs, runs one or more passes, and then inspects the recorded requests, the
 * RoundOutcome, the log, the status from Current, and the state through ProberPeer. The cases
 * cover the membership table, probing and reporting, skipping and retrying assignments, checks on
 * the set and on targets, the worker bound, and the points at which errors end a pass.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "node/dpwire/probe_testutil.h"
#include "node/probenode/prober.h"
#include "node/probenode/prober_testutil.h"

namespace probenode {
namespace {

// Saves a state with intent and entry (none when state is empty) before the prober starts.
void saveState(ProberHarness& h, const std::string& intent, const dpwire::Prober* entry) {
  // The state is written before h.make(), so the prober starts from it. A null entry leaves Entry
  // as it was in the fresh state.
  localState st = freshState(h.node());
  st.Intent = intent;
  if (entry != nullptr) st.Entry = h.envelope(*entry);
  ASSERT_FALSE(writeState(h.statePath(), st));
}

// An error whose cause is httpclient::ErrNoAnswer, so the call counts as having got no answer at
// all.
base::Result<httpclient::Response> unreachable(const httpclient::Request&) {
  return base::Error::WithCause("connection refused", httpclient::ErrNoAnswer());
}

TEST(ReconcileTest, SendsTheActionOfTheFirstMatchingRow) {
  struct Case {
    const char* intent;
    const char* state;  // "" for no entry
    bool renew_due;
    const char* action;  // "" for none
  };
  // Each row gives the intent, the entry state served, whether RenewAfter has been reached, and
  // the single action expected. The rows follow the order in which reconcile tests its cases.
  const Case cases[] = {
      {"joined", "", false, "join"},
      {"joined", "LEFT", false, "join"},
      {"paused", "", false, ""},
      {"paused", "LEFT", false, ""},
      {"joined", "EXPIRED", false, "renew"},
      {"paused", "EXPIRED", false, "renew"},
      {"joined", "ADMITTED", true, "renew"},
      {"paused", "ADMITTED", true, "renew"},
      {"paused", "PAUSED", true, "renew"},
      {"paused", "ADMITTED", false, "pause"},
      {"joined", "PAUSED", false, "resume"},
      {"joined", "ADMITTED", false, ""},
      {"paused", "PAUSED", false, ""},
      {"joined", "PENDING", false, ""},
      {"joined", "REFUSED", false, ""},
      {"left", "ADMITTED", false, "leave"},
      {"none", "PAUSED", false, "leave"},
      {"left", "PENDING", false, "leave"},
      {"left", "LEFT", false, ""},
      {"left", "REFUSED", false, ""},
      {"left", "REVOKED", false, ""},
      {"left", "", false, ""},
      {"none", "", false, ""},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.intent) + "/" + c.state;
    ProberHarness h;
    saveState(h, c.intent, nullptr);
    auto p = h.make();
    // An empty state means the control plane answers that there is no entry.
    if (*c.state == '\0') {
      h.ServeNotFound();
    } else {
      dpwire::Prober e = h.entry(c.state);
      // RenewAfter set to now makes the renewal due, since reconcile compares now >= RenewAfter.
      if (c.renew_due) e.RenewAfter = h.now();
      h.ServeEntry(e);
    }
    // Membership always answers PENDING, so no action leaves the node admitted, and any round that
    // follows comes only from an entry served as ADMITTED.
    h.ServeMembership([&](const std::string&) { return h.entry("PENDING", 6); });
    RoundOutcome out = p->RunRound(h.ctx());
    const std::vector<std::string> want =
        *c.action ? std::vector<std::string>{c.action} : std::vector<std::string>{};
    EXPECT_EQ(h.Actions(), want) << label;
    // Only a joined node with an admitted entry and no action goes on to the round.
    const bool rounds = label == "joined/ADMITTED" && !c.renew_due;
    EXPECT_EQ(h.Requests("GET assignments").size(), rounds ? 1u : 0u) << label;
    // Every pass asks for one receipt page, whichever way it ends.
    EXPECT_EQ(h.Requests("GET receipts").size(), 1u) << label;
    EXPECT_EQ(out.result, RoundResult{}) << label;
    if (!rounds) {
      EXPECT_FALSE(out.err) << label << ": " << out.err.text();
    }
  }
}

TEST(RunRoundTest, JoinAnsweredAdmittedRunsTheRoundInTheSamePass) {
  ProberHarness h;
  saveState(h, "joined", nullptr);
  auto p = h.make();
  // Serves a round with two assignments, on targets 0 and 1.
  h.ServeRound({0, 1});
  h.ServeNotFound();
  h.ServeMembership([&](const std::string&) { return h.entry("ADMITTED", 6); });
  RoundOutcome out = p->RunRound(h.ctx());
  ASSERT_FALSE(out.err) << out.err.text();
  // The join answers ADMITTED, and the assignments are fetched in the same pass without waiting
  // for the next one.
  EXPECT_EQ(h.Actions(), std::vector<std::string>{"join"});
  EXPECT_EQ(out.result.Probed, 2);
  EXPECT_TRUE(h.log().lines().size() >= 1);
}

TEST(RunRoundTest, ProbesReportsAndDoesNotRepeatADoneRound) {
  ProberHarness h;
  saveState(h, "joined", nullptr);
  auto p = h.make();
  h.ServeRound({0, 1, 2});
  RoundOutcome out = p->RunRound(h.ctx());
  ASSERT_FALSE(out.err) << out.err.text();
  // The round number is now divided by kPeriod, the same derivation roundAt uses.
  EXPECT_EQ(out.result.Round, h.now() / kPeriod);
  EXPECT_EQ(out.result.Assigned, 3);
  EXPECT_EQ(out.result.Probed, 3);
  EXPECT_EQ(out.result.Accepted, 3);
  EXPECT_EQ(out.result.Pending, 0);
  EXPECT_TRUE(out.result.Skipped.empty());
  EXPECT_TRUE(h.log().Has(
      base::Format("event=round round=%d assigned=3 probed=3 accepted=3 pending=0 skipped=0",
                   out.result.Round)));

  // The reports went out signed, with the target's hello.
  auto reports = h.Requests("POST report");
  ASSERT_EQ(reports.size(), 3u);
  ReportRequest sent;
  ASSERT_FALSE(dpwire::DecodeStrictJSON(reports[0].body, &sent)) << reports[0].body;
  EXPECT_TRUE(sent.Hello);
  EXPECT_EQ(sent.Report.V, "relay-probe-report-v2");
  EXPECT_EQ(sent.Report.Result, "OK");
  // VerifyObject returns an error on failure, so false here means the signature checks out under
  // the node's key.
  EXPECT_FALSE(dpwire::VerifyObject(sent.Report, h.nodeKey()->Public(), sent.Report.Sig));

  auto [js, cs] = p->Current();
  EXPECT_EQ(js.State, "ACTIVE");
  EXPECT_EQ(cs.State, "ACTIVE");
  EXPECT_EQ(cs.Assignments, 3);
  EXPECT_EQ(cs.Reported, 3);
  // All three are reported and the clock is still in that round, so the next pass skips fetching
  // assignments.
  EXPECT_TRUE(ProberPeer::roundDone(*p));

  // The same round again: nothing fetched, receipts paged.
  const std::size_t receipts = h.Requests("GET receipts").size();
  out = p->RunRound(h.ctx());
  ASSERT_FALSE(out.err);
  // A finished round gives an empty result; only the receipt page is fetched.
  EXPECT_EQ(out.result, RoundResult{});
  EXPECT_EQ(h.Requests("GET assignments").size(), 1u);
  EXPECT_EQ(h.Requests("GET receipts").size(), receipts + 1);

  // After a restart the set is fetched once more and nothing of it probed again.
  auto again = h.make();
  // The new prober fetches the set again, but the saved reported list means none of it is probed
  // or reported.
  out = again->RunRound(h.ctx());
  ASSERT_FALSE(out.err);
  EXPECT_EQ(out.result.Assigned, 3);
  EXPECT_EQ(out.result.Probed, 0);
  EXPECT_EQ(h.Requests("GET assignments").size(), 2u);
  EXPECT_EQ(h.Requests("POST report").size(), 3u);

  // The next round is noticed by the clock.
  h.clock().Advance(std::chrono::seconds(kPeriod));
  EXPECT_FALSE(ProberPeer::roundDone(*p));
}

TEST(RunRoundTest, PendingCorroborationCountsAsPending) {
  ProberHarness h;
  saveState(h, "joined", nullptr);
  auto p = h.make();
  h.ServeRound({0});
  h.ServeReports("PENDING_CORROBORATION");
  RoundOutcome out = p->RunRound(h.ctx());
  EXPECT_EQ(out.result.Probed, 1);
  EXPECT_EQ(out.result.Pending, 1);
  EXPECT_EQ(out.result.Accepted, 0);
}

TEST(RunRoundTest, A4xxRefusalIsNotRetriedAnd5xxIs) {
  ProberHarness h;
  saveState(h, "joined", nullptr);
  auto p = h.make();
  h.ServeRound({0, 1});
  const std::string refusedTarget = h.relays()[0].node;
  h.ServeReports("ACCEPTED", [&](const dpwire::ProbeReport& r) {
    // A 409 is a 4xx and final, while a 503 will be retried; both count as refused.
    return r.Target == refusedTarget ? 409 : 503;
  });
  RoundOutcome out = p->RunRound(h.ctx());
  ASSERT_FALSE(out.err);
  EXPECT_EQ(out.result.Refused, 2);
  EXPECT_EQ(out.result.Probed, 0);
  ASSERT_EQ(out.result.Skipped.size(), 2u);
  for (const std::string& line : out.result.Skipped) {
    // Position 18 is right after the 18-character id prefix, where ": " and the reason begin.
    EXPECT_EQ(line.find(": control plane refused ("), 18u) << line;
  }
  const localState st = ProberPeer::state(*p);
  // Only the 409 assignment is marked reported; the 503 one waits for another pass.
  ASSERT_EQ(st.Reported.size(), 1u);

  // Now every report is accepted, so only the assignment left over from the 503 goes out again.
  h.ServeReports();
  out = p->RunRound(h.ctx());
  EXPECT_EQ(out.result.Probed, 1);
  EXPECT_EQ(out.result.Refused, 0);
  auto reports = h.Requests("POST report");
  // Two reports from the first pass plus one retry give three.
  ASSERT_EQ(reports.size(), 3u);
  ReportRequest last;
  ASSERT_FALSE(dpwire::DecodeJSON(reports[2].body, &last));
  EXPECT_NE(last.Report.Target, refusedTarget);
}

TEST(CheckTargetTest, SkipsTargetsThatDoNotCheckOut) {
  struct Case {
    const char* name;
    std::function<void(ProberHarness&, dpwire::NodeEntry&, const dpwire::Signer*&)> edit;
    const char* why;
    std::function<void(dpwire::ProbeAssignments&)> editSet = nullptr;
  };
  auto otherKey = dpwire::testEd25519Signer(0x77);
  const Case cases[] = {
      {"expired", [](ProberHarness& h, dpwire::NodeEntry& e, auto&) { e.ExpiresAt = h.now(); },
       "target is not admitted"},
      {"admission over",
       [](ProberHarness& h, dpwire::NodeEntry& e, auto&) { e.AdmittedUntil = h.now(); },
       "target is not admitted"},
      {"candidate", [](ProberHarness&, dpwire::NodeEntry& e, auto&) { e.Candidate = true; },
       "target is not admitted"},
      {"issued ahead",
       [](ProberHarness& h, dpwire::NodeEntry& e, auto&) {
         // 121 seconds ahead is just beyond the 120 second tolerance.
         e.IssuedAt = h.now() + 121;
         e.ExpiresAt = e.IssuedAt + 100;
       },
       "target is not admitted"},
      {"another node",
       [](ProberHarness& h, dpwire::NodeEntry& e, auto&) { e.Node = h.relays()[5].node; },
       "target is not admitted"},
      {"another env", [](ProberHarness&, dpwire::NodeEntry& e, auto&) { e.Env = "production"; },
       "target is not admitted"},
      {"endpoint",
       [](ProberHarness&, dpwire::NodeEntry& e, auto&) {
         // Any endpoint that differs from the assignment's fails the agreement check, before the
         // scheme is looked at.
         e.Endpoint = "https://elsewhere.example";
       },
       "assignment disagrees with the directory"},
      {"digest",
       [](ProberHarness&, dpwire::NodeEntry& e, auto&) { e.DescriptorDigest = dpwire::hexID('e'); },
       "assignment disagrees with the directory"},
      {"profile",
       [](ProberHarness&, dpwire::NodeEntry& e, auto&) { e.Profiles = {"relay-store.v1"}; },
       "assignment disagrees with the directory"},
      {"signed by another key",
       [&](ProberHarness&, dpwire::NodeEntry&, const dpwire::Signer*& key) {
         // The entry is signed with a key the directory keys do not hold, so its signature check
         // fails.
         key = otherKey.get();
       },
       "target entry does not verify"},
      {"plain http",
       [](ProberHarness&, dpwire::NodeEntry& e, auto&) { e.Endpoint = "http://relay.example"; },
       "target endpoint is not https",
       [](dpwire::ProbeAssignments& s) { s.Assignments[0].Endpoint = "http://relay.example"; }},
  };
  for (const Case& c : cases) {
    ProberHarness h;
    saveState(h, "joined", nullptr);
    auto p = h.make();
    h.ServeRound({0});
    dpwire::ProbeAssignments set = h.assignments({0});
    if (c.editSet) c.editSet(set);
    h.ServeAssignments(set);
    h.ServeNodes([&](dpwire::NodeEntry& e, const dpwire::Signer*& key) { c.edit(h, e, key); });
    // A successful receipt page at the end of the pass would clear the flag again.
    h.Set("GET receipts", unreachable);
    RoundOutcome out = p->RunRound(h.ctx());
    ASSERT_FALSE(out.err) << c.name << ": " << out.err.text();
    ASSERT_EQ(out.result.Skipped.size(), 1u) << c.name;
    // The whole skipped line is compared: the 18-character id prefix, ": ", then the reason.
    EXPECT_EQ(out.result.Skipped[0], set.Assignments[0].ID.substr(0, 18) + ": " + c.why) << c.name;
    EXPECT_EQ(out.result.Refused, 0) << c.name;
    // No hello was requested, which shows the probe itself never ran.
    EXPECT_TRUE(h.Requests("POST hello").empty()) << c.name;
    // Only the signature failure is observed and turns the status into ERROR; the other reasons
    // leave it ACTIVE.
    EXPECT_EQ(p->Current().first.State,
              std::string(c.why) == "target entry does not verify" ? "ERROR" : "ACTIVE")
        << c.name;
    // Left for the next pass of the round.
    EXPECT_TRUE(ProberPeer::state(*p).Reported.empty()) << c.name;
  }
}

TEST(CheckTargetTest, UnavailableEntry) {
  ProberHarness h;
  saveState(h, "joined", nullptr);
  auto p = h.make();
  h.ServeRound({0});
  // A 404 from the node route hits the fetch failure path and gives the unavailable reason.
  h.SetJSON("GET node", 404, R"({"code":"DP_NOT_FOUND"})");
  RoundOutcome out = p->RunRound(h.ctx());
  ASSERT_EQ(out.result.Skipped.size(), 1u);
  EXPECT_TRUE(out.result.Skipped[0].ends_with(": target entry unavailable"));
}

TEST(VerifyAssignmentsTest, ABrokenSetIsNotProbedAtAll) {
  struct Case {
    const char* name;
    std::function<void(ProberHarness&, dpwire::ProbeAssignments&)> edit;
    bool resign;
  };
  const Case cases[] = {
      {"own node as target",
       [](ProberHarness& h, dpwire::ProbeAssignments& s) {
         // The set is left unsigned again, so the envelope's signature covers the unedited set,
         // and Verify refuses it.
         s.Assignments.push_back(dpwire::derivedAssignment(s, h.node(), kProfile));
         dpwire::sortByID(s);
       },
       false},
      {"another prober",
       [](ProberHarness& h, dpwire::ProbeAssignments& s) {
         // Re-signed by the control plane key, so the signature holds, but Prober names another
         // node and the set is refused.
         s.Prober = h.relays()[9].node;
         s.Assignments = {dpwire::derivedAssignment(s, h.relays()[0].node, kProfile)};
       },
       true},
      {"too early",
       [](ProberHarness& h, dpwire::ProbeAssignments& s) {
         // ValidFrom is 121 seconds ahead, one second past the tolerance.
         s.ValidFrom = h.now() + 121;
         s.ExpiresAt = s.ValidFrom + kPeriod;
         s.ReportUntil = s.ExpiresAt;
       },
       true},
      {"too late",
       [](ProberHarness& h, dpwire::ProbeAssignments& s) {
         // ReportUntil is 121 seconds behind, one second past the tolerance.
         s.ReportUntil = h.now() - 121;
         s.ExpiresAt = s.ReportUntil;
         s.ValidFrom = s.ExpiresAt - kPeriod;
       },
       true},
  };
  for (const Case& c : cases) {
    ProberHarness h;
    saveState(h, "joined", nullptr);
    auto p = h.make();
    h.ServeRound({0});
    dpwire::ProbeAssignments good = h.assignments({0});
    dpwire::ProbeAssignments bad = good;
    c.edit(h, bad);
    AssignmentsAnswer a;
    a.Assignments = dpwire::signedEnvelope<dpwire::ProbeAssignmentsEnvelope>(
        c.resign ? bad : good, dpwire::kProbeAssignmentsEnvelopeName, *h.cp().ed);
    // Without a re-signature, the edited fields are written over the signed set, so the signature
    // no longer matches.
    if (!c.resign) static_cast<dpwire::ProbeAssignments&>(*a.Assignments) = bad;
    h.SetJSON("GET assignments", 200, dpwire::EncodeJSON(a));
    h.Set("GET receipts", unreachable);
    RoundOutcome out = p->RunRound(h.ctx());
    EXPECT_TRUE(isUnverified(out.err)) << c.name << ": " << out.err.text();
    EXPECT_EQ(out.result, RoundResult{}) << c.name;
    // A refused set never gets as far as target checks: no node entry is requested.
    EXPECT_TRUE(h.Requests("GET node").empty()) << c.name;
    EXPECT_EQ(p->Current().first.State, "ERROR") << c.name;
    // Even a refused set still ends the pass with one receipt page.
    EXPECT_EQ(h.Requests("GET receipts").size(), 1u) << c.name;
  }
}

TEST(RunRoundTest, AtMostParallelProbesAtOnce) {
  ProberHarness h;
  saveState(h, "joined", nullptr);
  auto p = h.make();
  std::vector<int> targets = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  h.ServeRound(targets);
  std::mutex mu;
  std::condition_variable cv;
  int inflight = 0, started = 0, most = 0;
  h.Set("POST hello", [&](const httpclient::Request& req) {
    std::unique_lock lock(mu);
    ++started;
    most = std::max(most, ++inflight);
    cv.notify_all();
    // Hold the first four until all four are in flight, so the gate is what bounds them.
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return started >= 4; });
    --inflight;
    lock.unlock();
    return h.hello(req);
  });
  RoundOutcome out = p->RunRound(h.ctx());
  ASSERT_FALSE(out.err);
  EXPECT_EQ(out.result.Probed, 10);
  // All ten assignments are probed, the later ones as workers free up.
  EXPECT_EQ(started, 10);
  EXPECT_EQ(most, 4);
}

TEST(RunRoundTest, NotFoundClearsAHeldEntryWhateverTheIntent) {
  for (const char* intent : {"left", "none", "paused"}) {
    ProberHarness h;
    const dpwire::Prober held = h.entry("ADMITTED", 4);
    saveState(h, intent, &held);
    auto p = h.make();
    // Before any pass, a held ADMITTED entry under these intents reads as a pause or leave the
    // control plane has not yet confirmed.
    EXPECT_EQ(p->Current().first.Reason,
              std::string(intent) == "paused" ? "PAUSE_NOT_CONFIRMED" : "LEAVE_NOT_CONFIRMED");
    h.ServeNotFound();
    RoundOutcome out = p->RunRound(h.ctx());
    ASSERT_FALSE(out.err) << intent << ": " << out.err.text();
    // With no entry, none of these intents sends an action: paused sends nothing without an entry,
    // and left or none has nothing to leave.
    EXPECT_TRUE(h.Actions().empty()) << intent;
    EXPECT_FALSE(ProberPeer::state(*p).Entry) << intent;
    base::Result<localState> saved = readState(h.statePath(), h.node());
    ASSERT_TRUE(saved.ok());
    // The cleared entry is saved to disk too, not only dropped in memory.
    EXPECT_FALSE(saved->Entry) << intent;
    if (std::string(intent) != "paused") {
      EXPECT_EQ(p->Current().first.State, "NOT_JOINED") << intent;
      EXPECT_EQ(p->Current().first.Reason, "") << intent;
    }
  }
}

TEST(RunRoundTest, ErrorsEndThePass) {
  {  // the entry fetch
    ProberHarness h;
    saveState(h, "joined", nullptr);
    auto p = h.make();
    // A failed entry fetch returns before the receipt page is requested.
    h.SetJSON("GET status", 503, R"({"code":"DP_BUSY"})");
    RoundOutcome out = p->RunRound(h.ctx());
    EXPECT_TRUE(asWireError(out.err));
    EXPECT_TRUE(h.Requests("GET receipts").empty());
  }
  {  // the membership action: the state is not touched
    ProberHarness h;
    saveState(h, "joined", nullptr);
    auto p = h.make();
    h.ServeNotFound();
    // The membership refusal is returned as the error text, and the saved intent is left as it
    // was.
    h.SetJSON("POST membership", 503, R"({"code":"DP_BUSY"})");
    RoundOutcome out = p->RunRound(h.ctx());
    EXPECT_EQ(out.err.text(), "control plane refused (503 DP_BUSY)");
    EXPECT_EQ(ProberPeer::state(*p).Intent, "joined");
  }
  {  // the assignments: receipts are still paged
    ProberHarness h;
    saveState(h, "joined", nullptr);
    auto p = h.make();
    // The entry is admitted, but no assignments are served; the fetch fails and receipts are paged
    // anyway.
    h.ServeEntry(h.entry("ADMITTED"));
    RoundOutcome out = p->RunRound(h.ctx());
    EXPECT_TRUE(asWireError(out.err));
    EXPECT_EQ(h.Requests("GET receipts").size(), 1u);
  }
  {  // the save after the round: counts kept, error returned after the log and receipts
    ProberHarness h;
    saveState(h, "joined", nullptr);
    auto p = h.make();
    h.ServeRound({0});
    h.Set("POST report", [&](const httpclient::Request&) {
      // The state folder is broken during the report, so the save after the round fails while the
      // counts still come back.
      h.BreakStateFolder();
      return answer(503, R"({"code":"DP_BUSY"})");
    });
    RoundOutcome out = p->RunRound(h.ctx());
    EXPECT_TRUE(out.err);
    EXPECT_EQ(out.result.Refused, 1);
    EXPECT_TRUE(h.log().Has("event=round "));
    EXPECT_EQ(h.Requests("GET receipts").size(), 1u);
  }
}

TEST(ReportTest, RefusesAnswersForAnotherReport) {
  struct Case {
    const char* name;
    std::function<void(ReportAnswer&)> edit;
    const char* why;
  };
  const Case cases[] = {
      {"other digest", [](ReportAnswer& a) { a.Report = dpwire::hexID('1'); },
       "control plane answer did not verify: the intake answered for another report"},
      {"unknown status", [](ReportAnswer& a) { a.Status = "QUEUED"; },
       "control plane answer did not verify: unknown intake status"},
      {"no receipt", [](ReportAnswer& a) { a.Receipt.reset(); },
       "control plane answer did not verify: the receipt names another assignment or report"},
      {"receipt of another assignment",
       [](ReportAnswer& a) {
         a.Receipt->Assignment = dpwire::hexID('2');
         a.Receipt->Receipt = dpwire::ProbeReceiptID(a.Receipt->Assignment);
       },
       "control plane answer did not verify: the receipt names another assignment or report"},
      {"pending without receipt",
       [](ReportAnswer& a) {
         a.Status = "PENDING_CORROBORATION";
         a.Receipt.reset();
       },
       nullptr},
  };
  for (const Case& c : cases) {
    ProberHarness h;
    saveState(h, "joined", nullptr);
    auto p = h.make();
    h.ServeRound({0});
    h.Set("POST report", [&](const httpclient::Request& req) {
      ReportRequest in;
      EXPECT_FALSE(dpwire::DecodeJSON(req.body, &in));
      ReportAnswer a;
      a.Status = "ACCEPTED";
      // A correct answer is built first: the digest of the report that was sent, and a receipt for
      // its assignment.
      a.Report = *dpwire::Digest(in.Report);
      a.Receipt = h.receipt(1, in.Report.Assignment, a.Report);
      c.edit(a);
      // Re-signing means each case fails on the field it changed and not on a broken signature.
      if (a.Receipt) {  // re-sign what the case changed
        *a.Receipt = dpwire::signedEnvelope<dpwire::ProbeReceiptEnvelope>(
            static_cast<const dpwire::ProbeReceipt&>(*a.Receipt), dpwire::kProbeReceiptEnvelopeName,
            *h.cp().ed);
      }
      return answer(200, dpwire::EncodeJSON(a));
    });
    RoundOutcome out = p->RunRound(h.ctx());
    if (c.why == nullptr) {
      EXPECT_EQ(out.result.Pending, 1) << c.name;
      continue;
    }
    ASSERT_EQ(out.result.Skipped.size(), 1u) << c.name;
    // substr(20) drops the 18-character id prefix and ": ", leaving only the reason.
    EXPECT_EQ(out.result.Skipped[0].substr(20), c.why) << c.name;
    EXPECT_EQ(out.result.Refused, 0) << c.name;
    // Not observed: the join state stays.
    EXPECT_EQ(p->Current().first.State, "ACTIVE") << c.name;
  }
}

}  // namespace
}  // namespace probenode
