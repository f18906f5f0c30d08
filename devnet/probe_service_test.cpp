// The probe service as a node meets it over HTTPS: what it serves verifies with the pinned
// keys and derives as the node derives it; membership moves the entry; reports earn
// receipts; bad requests are refused.
#include "devnet/probe_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "devnet/probe_service_testutil.h"
#include "node/dpwire/probe_ids.h"

namespace devnet {
namespace {

TEST_F(ProbeServiceTest, ServedRecordsVerifyAndDeriveAsTheNodeDerivesThem) {
  struct Case {
    const char* name;
    KeyAlg probe_alg;
    KeyAlg dir_alg;
  };
  const Case cases[] = {
      {"ed25519", KeyAlg::kEd25519, KeyAlg::kEd25519},
      {"es256", KeyAlg::kEs256, KeyAlg::kEs256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    probe_->SetSigningKey(c.probe_alg);
    cp_->SetSigningKey(c.dir_alg);
    // Each case moves 60 s ahead, which is the fixture's round length, so its fetch is a new round
    // built with this case's key.
    advance(60);  // a fresh round per case

    const dpwire::ProberEnvelope entry = act("join");
    EXPECT_TRUE(entry.Verify(probe_keys_).ok());
    EXPECT_EQ(entry.KeyID, cp_->probe_keys().KeyID(c.probe_alg));
    EXPECT_EQ(entry.Node, node_);
    EXPECT_EQ(entry.State, "ADMITTED");
    EXPECT_EQ(entry.Env, cp_->env());

    HttpAnswer status = get(statusQuery());
    ASSERT_EQ(status.status, 200) << status.body;
    // The status view must carry a prober entry that verifies with the probe keys.
    EXPECT_TRUE(StrictOrFail<ProberAnswer>(status.body).Prober.value().Verify(probe_keys_).ok());

    HttpAnswer set_answer = get("/v2/probe?view=probers");
    ASSERT_EQ(set_answer.status, 200);
    auto set = StrictOrFail<dpwire::ProberSetEnvelope>(set_answer.body);
    EXPECT_TRUE(set.Verify(probe_keys_).ok());
    ASSERT_EQ(set.Probers.size(), 1u);
    EXPECT_EQ(set.Probers[0].Node, node_);
    // The set's generation may be ahead of the entry's but never behind it.
    EXPECT_GE(set.Generation, entry.Generation);

    const dpwire::ProbeAssignmentsEnvelope a = fetchAssignments();
    EXPECT_TRUE(a.Verify(probe_keys_).ok()) << a.Verify(probe_keys_).text();
    const std::int64_t period = 60;
    // The round arithmetic is recomputed from the test clock and the 60 s round length, as a node
    // would do.
    EXPECT_EQ(a.Round, now() / period);
    EXPECT_EQ(a.ValidFrom, a.Round * period);
    EXPECT_EQ(a.ExpiresAt, a.ValidFrom + period);
    EXPECT_GE(a.ReportUntil, a.ExpiresAt);
    EXPECT_EQ(a.Prober, node_);
    // Three other relays with one profile each: fewer units than the default of 8.
    ASSERT_EQ(a.Assignments.size(), 3u);
    for (const dpwire::ProbeAssignment& x : a.Assignments) {
      EXPECT_NE(x.Target, node_);
      // The ID and challenge are recomputed independently. The challenge is the first 34
      // characters of a domain hash of the ID.
      EXPECT_EQ(x.ID, dpwire::ProbeAssignmentID(a.Env, a.Round, a.Beacon, node_, x.Target,
                                                x.Profile, x.ProbeType));
      EXPECT_EQ(x.Challenge,
                dpwire::DomainHash("velmo.relay.v2/probe.v1/challenge", {x.ID}).substr(0, 34));
      const FakeRelay* relay = relayOf(x.Target);
      ASSERT_NE(relay, nullptr);
      EXPECT_EQ(x.Endpoint, relay->entry.Endpoint);
      EXPECT_EQ(x.DescriptorDigest, relay->entry.DescriptorDigest);

      HttpAnswer node = get("/v2/node?id=" + x.Target);
      ASSERT_EQ(node.status, 200) << node.body;
      auto ne = StrictOrFail<dpwire::NodeEntryEnvelope>(node.body);
      EXPECT_TRUE(ne.Verify(dir_keys_).ok());
      EXPECT_EQ(ne.KeyID, cp_->directory_keys().KeyID(c.dir_alg));
      // Node entries are signed with directory keys. The probe key set must not know their key, so
      // the two key sets stay apart.
      EXPECT_TRUE(ne.Verify(probe_keys_).Is(dpwire::ErrUnknownKey));
      EXPECT_EQ(ne.Node, x.Target);
      EXPECT_EQ(ne.Endpoint, x.Endpoint);
      EXPECT_EQ(ne.DescriptorDigest, x.DescriptorDigest);
      EXPECT_FALSE(ne.Candidate);
      // The directory entry the assignment points to is a confirmed, unexpired record whose
      // endpoint and descriptor match the assignment.
      EXPECT_LT(now(), ne.ExpiresAt);
    }

    const dpwire::ProbeAssignment& first = a.Assignments.front();
    HttpAnswer report = sendReport(a, first, /*ok=*/true);
    ASSERT_EQ(report.status, 200) << report.body;
    auto ans = StrictOrFail<ReportAnswer>(report.body);
    EXPECT_EQ(ans.Status, "ACCEPTED");
    // The report digest is the digest of the unsigned report the node built.
    EXPECT_EQ(ans.Report, *dpwire::Digest(reportFor(a, first, true)));
    ASSERT_TRUE(ans.Receipt.has_value());
    EXPECT_TRUE(ans.Receipt->Verify(probe_keys_).ok());
    EXPECT_EQ(ans.Receipt->Receipt, dpwire::ProbeReceiptID(first.ID));
    EXPECT_EQ(ans.Receipt->Assignment, first.ID);
    EXPECT_EQ(ans.Receipt->Report, ans.Report);
    EXPECT_EQ(ans.Receipt->Verdict, "VERIFIED");
    EXPECT_EQ(ans.Receipt->WorkUnits, 1);

    HttpAnswer page = get(receiptsQuery(0));
    ASSERT_EQ(page.status, 200);
    auto receipts = StrictOrFail<ReceiptPage>(page.body);
    ASSERT_FALSE(receipts.Receipts.empty());
    for (const auto& r : receipts.Receipts) EXPECT_TRUE(r.Verify(probe_keys_).ok());
    // With an empty cursor, NextAfter is the Seq of the last receipt served.
    EXPECT_EQ(receipts.NextAfter, receipts.Receipts.back().Seq);
  }
}

TEST_F(ProbeServiceTest, MembershipActionsMoveTheEntryWithARisingGeneration) {
  struct Step {
    const char* action;
    const char* state;
  };
  const Step steps[] = {
      {"pause", "ADMITTED"},  // refused below: no entry yet, checked separately
      {"join", "ADMITTED"},  {"pause", "PAUSED"}, {"pause", "PAUSED"}, {"resume", "ADMITTED"},
      {"renew", "ADMITTED"}, {"leave", "LEFT"},   {"resume", "LEFT"},  {"join", "ADMITTED"},
  };
  HttpAnswer early =
      post(std::string(dpwire::kProbeMembershipPath), membershipBody(steps[0].action));
  EXPECT_EQ(early.status, 409);
  EXPECT_EQ(early.error.Code, dpwire::kCodeConflict);

  std::int64_t generation = 0;
  std::int64_t admitted_until = 0;
  // Each step is 10 s apart. The generation never falls. A repeated pause stays PAUSED, and a
  // resume after leave stays LEFT.
  for (std::size_t i = 1; i < std::size(steps); ++i) {
    SCOPED_TRACE(steps[i].action);
    advance(10);
    dpwire::ProberEnvelope e = act(steps[i].action);
    EXPECT_TRUE(e.Verify(probe_keys_).ok());
    EXPECT_EQ(e.State, steps[i].state);
    EXPECT_GE(e.Generation, generation);
    generation = e.Generation;
    if (std::string(steps[i].action) == "renew") {
      // A renew must push AdmittedUntil past its previous value.
      EXPECT_GT(e.AdmittedUntil, admitted_until);
    }
    admitted_until = e.AdmittedUntil;
    EXPECT_EQ(probe_->Entry(node_)->State, steps[i].state);
  }
  EXPECT_EQ(probe_->Generation(), generation);

  // An admission runs out on the clock, and a renew brings it back.
  advance(24 * 3600);
  EXPECT_EQ(probe_->Entry(node_)->State, "EXPIRED");
  HttpAnswer set = get("/v2/probe?view=probers");
  EXPECT_TRUE(StrictOrFail<dpwire::ProberSetEnvelope>(set.body).Probers.empty());
  EXPECT_EQ(act("renew").State, "ADMITTED");
  // Moving to EXPIRED and renewing both raise the generation past the last step's.
  EXPECT_GT(probe_->Generation(), generation);
}

TEST_F(ProbeServiceTest, AdmissionPoliciesDecideAJoin) {
  struct Case {
    Admission admission;
    std::string reason;
    int status;
    std::string state_or_code;
    std::string text_prefix;  // of the error text, or the entry's reason
  };
  const Case cases[] = {
      {Admission::kPending, "OWNER_REVIEW", 200, "PENDING", "OWNER_REVIEW"},
      {Admission::kPending, "-", 200, "PENDING", "PENDING_REVIEW"},
      {Admission::kRefuse, "REGION_CLOSED", 200, "REFUSED", "REGION_CLOSED"},
      {Admission::kOwnerBindingRequired, "-", 409, "DP_NODE_NOT_ADMITTED",
       "OWNER_BINDING_REQUIRED"},
      {Admission::kPlatformNotOpen, "-", 403, "DP_NODE_NOT_ADMITTED",
       "admission refused: probe.v1 is not open to platform linux"},
      {Admission::kAdmit, "-", 200, "ADMITTED", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state_or_code + " " + c.text_prefix);
    // Each case starts with no entry, so every join is a first join under that policy.
    probe_->RemoveProber(node_);
    probe_->SetAdmission(c.admission, c.reason);
    HttpAnswer a = post(std::string(dpwire::kProbeMembershipPath), membershipBody("join"));
    ASSERT_EQ(a.status, c.status) << a.body;
    if (c.status == 200) {
      auto e = StrictOrFail<ProberAnswer>(a.body).Prober.value();
      EXPECT_EQ(e.State, c.state_or_code);
      EXPECT_EQ(e.Reason, c.text_prefix);
      EXPECT_TRUE(e.Verify(probe_keys_).ok());
    } else {
      EXPECT_EQ(a.error.Code, c.state_or_code);
      EXPECT_TRUE(a.error.Error.starts_with(c.text_prefix)) << a.error.Error;
      // A refused-with-error join leaves no entry, so the status view answers 404.
      EXPECT_FALSE(probe_->Entry(node_).has_value());
      HttpAnswer status = get(statusQuery());
      EXPECT_EQ(status.status, 404);
      EXPECT_EQ(status.error.Code, dpwire::kCodeNotFound);
    }
  }
}

TEST_F(ProbeServiceTest, RefusesMembershipRequestsThatDoNotVerify) {
  auto stranger = relays_[1].key;
  struct Case {
    const char* name;
    std::function<std::string()> body;
    int status;
    std::string_view code;
  };
  // This request is sent once now, so that replaying it in the cases hits the used-nonce check.
  const dpwire::SignedProbeMembership reused = membershipRequest("join");
  ASSERT_EQ(post(std::string(dpwire::kProbeMembershipPath), dpwire::EncodeJSON(reused)).status,
            200);
  const Case cases[] = {
      {"tampered action",
       [&] {
         // The action is changed without re-signing, so the signature no longer matches.
         auto m = membershipRequest("join");
         m.Action = "leave";
         return dpwire::EncodeJSON(m);
       },
       401, dpwire::kCodeBadSignature},
      {"signed by another node",
       [&] {
         auto m = membershipRequest("join");
         m.Sig = *dpwire::SignObject(m, *stranger);
         return dpwire::EncodeJSON(m);
       },
       401, dpwire::kCodeBadSignature},
      {"stale time",
       [&] {
         auto m = membershipRequest("join");
         // The request is re-signed after moving the time back 301 s. Only its staleness is then
         // wrong.
         m.TS -= 301;
         m.Sig = *dpwire::SignObject(m, *signer_);
         return dpwire::EncodeJSON(m);
       },
       401, dpwire::kCodeStaleRequest},
      {"nonce used before", [&] { return dpwire::EncodeJSON(reused); }, 409, dpwire::kCodeConflict},
      {"another env",
       [&] {
         auto m = membershipRequest("join");
         // The request is re-signed, so only the env is wrong, and it is refused as a bad request
         // rather than a bad signature.
         m.Env = "production";
         m.Sig = *dpwire::SignObject(m, *signer_);
         return dpwire::EncodeJSON(m);
       },
       400, dpwire::kCodeBadRequest},
      {"unknown action",
       [&] {
         auto m = membershipRequest("join");
         // The request is not re-signed, yet a 400 is expected rather than a 401, so the action is
         // validated before the signature.
         m.Action = "dance";
         return dpwire::EncodeJSON(m);
       },
       400, dpwire::kCodeBadRequest},
      {"wrong envelope name",
       [&] {
         auto m = membershipRequest("join");
         m.V = "relay-probe-report-v2";
         return dpwire::EncodeJSON(m);
       },
       400, dpwire::kCodeBadRequest},
      {"unknown key",
       [&] {
         // Strict decoding refuses any field it does not know.
         auto doc = dpwire::EncodeJSONValue(membershipRequest("join"));
         doc["extra"] = true;
         return doc.dump();
       },
       400, dpwire::kCodeBadRequest},
      {"not JSON", [] { return std::string("join please"); }, 400, dpwire::kCodeBadRequest},
      {"too large", [] { return std::string(kMaxProbeRequestBytes + 1, ' '); }, 413,
       dpwire::kCodeTooLarge},
  };
  const std::int64_t generation = probe_->Generation();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpAnswer a = post(std::string(dpwire::kProbeMembershipPath), c.body());
    EXPECT_EQ(a.status, c.status) << a.body;
    EXPECT_EQ(a.error.Code, c.code);
  }
  // No refused request may change the generation or the admitted entry.
  EXPECT_EQ(probe_->Generation(), generation);
  EXPECT_EQ(probe_->Entry(node_)->State, "ADMITTED");
}

TEST_F(ProbeServiceTest, ReportsEarnReceiptsWithRisingSequenceNumbers) {
  act("join");
  const dpwire::ProbeAssignmentsEnvelope a = fetchAssignments();
  ASSERT_EQ(a.Assignments.size(), 3u);
  probe_->SetIntake(Intake::kAccepted);
  const bool ok[] = {true, false, true};
  for (std::size_t i = 0; i < 3; ++i) {
    // The third report arrives under pending intake. It gets no receipt in its answer, but its
    // receipt is still filed.
    if (i == 2) probe_->SetIntake(Intake::kPendingCorroboration);
    HttpAnswer r = sendReport(a, a.Assignments[i], ok[i]);
    ASSERT_EQ(r.status, 200) << r.body;
    auto ans = StrictOrFail<ReportAnswer>(r.body);
    EXPECT_EQ(ans.Status, i == 2 ? "PENDING_CORROBORATION" : "ACCEPTED");
    EXPECT_EQ(ans.Receipt.has_value(), i != 2);
    EXPECT_EQ(ans.ServerTime, now());
  }
  EXPECT_EQ(probe_->AcceptedReportCount(), 3);
  ASSERT_EQ(probe_->AcceptedReports().size(), 3u);
  // A FAIL report is accepted without a hello.
  EXPECT_EQ(probe_->AcceptedReports()[1].Result, "FAIL");

  const auto issued = probe_->Receipts(node_);
  ASSERT_EQ(issued.size(), 3u);
  // FAIL reports get NEGATIVE_UNCORROBORATED with 0 work units, and OK reports get VERIFIED with
  // 1. The Seq runs 1, 2, 3 in report order.
  const char* verdicts[] = {"VERIFIED", "NEGATIVE_UNCORROBORATED", "VERIFIED"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(issued[i].Seq, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(issued[i].Verdict, verdicts[i]);
    EXPECT_EQ(issued[i].WorkUnits, i == 1 ? 0 : 1);
    EXPECT_EQ(issued[i].Assignment, a.Assignments[i].ID);
  }

  // Pages follow the cursor.
  auto page = StrictOrFail<ReceiptPage>(get(receiptsQuery(1)).body);
  ASSERT_EQ(page.Receipts.size(), 2u);
  EXPECT_EQ(page.Receipts[0].Seq, 2);
  EXPECT_EQ(page.NextAfter, 3);
  page = StrictOrFail<ReceiptPage>(get(receiptsQuery(3)).body);
  EXPECT_TRUE(page.Receipts.empty());
  EXPECT_EQ(page.NextAfter, 3);
  EXPECT_EQ(probe_->Requests(ProbeEndpoint::kReport), 3);
  EXPECT_EQ(probe_->Requests(ProbeEndpoint::kReceipts), 2);
}

TEST_F(ProbeServiceTest, RefusesReportsThatDoNotBelongToTheRound) {
  act("join");
  const dpwire::ProbeAssignmentsEnvelope a = fetchAssignments();
  ASSERT_GE(a.Assignments.size(), 2u);
  const dpwire::ProbeAssignment& x = a.Assignments[0];
  // x is reported once here, so the first case below is a duplicate.
  ASSERT_EQ(sendReport(a, x, true).status, 200);
  const dpwire::ProbeAssignment& y = a.Assignments[1];
  // Each case starts from a valid OK report for y with its hello and changes one thing.
  auto body = [&](auto change, bool with_hello = true) {
    dpwire::ProbeReport r = reportFor(a, y, true);
    std::optional<dpwire::SignedHello> hello = helloFor(y);
    change(r, hello);
    if (!with_hello) hello.reset();
    return reportBody(r, hello);
  };
  auto none = [](dpwire::ProbeReport&, std::optional<dpwire::SignedHello>&) {};
  struct Case {
    const char* name;
    std::string body;
    int status;
    std::string_view code;
  };
  const std::vector<Case> cases = {
      {"reported before", reportBody(reportFor(a, x, true), helloFor(x)), 409,
       dpwire::kCodeDuplicateReport},
      {"unknown assignment",
       body([](dpwire::ProbeReport& r, auto&) { r.Assignment = dpwire::Digest("other"); }), 400,
       dpwire::kCodeUnknownAssignment},
      {"another challenge",
       body([](dpwire::ProbeReport& r, auto&) { r.Challenge = "0x" + std::string(32, 'a'); }), 400,
       dpwire::kCodeReportMismatch},
      {"OK without its hello", body(none, /*with_hello=*/false), 400, dpwire::kCodeBadEvidence},
      {"hello for another nonce",
       body([&](dpwire::ProbeReport& r, std::optional<dpwire::SignedHello>& h) {
         // The hello is re-signed by the target and the evidence recomputed, so only the nonce is
         // wrong.
         h->ClientNonce = "0x" + std::string(32, 'b');
         h->Sig = *dpwire::SignObject(*h, *relayOf(y.Target)->key);
         r.Evidence = *dpwire::HelloEvidence(*h);
       }),
       400, dpwire::kCodeBadEvidence},
      {"hello not signed by the target",
       body([&](dpwire::ProbeReport&, std::optional<dpwire::SignedHello>& h) {
         // The hello is signed with the prober's key, not the target's.
         h->Sig = *dpwire::SignObject(*h, *signer_);
       }),
       400, dpwire::kCodeBadEvidence},
      {"evidence of another hello",
       body([](dpwire::ProbeReport& r, auto&) { r.Evidence = dpwire::Digest("x"); }), 400,
       dpwire::kCodeBadEvidence},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpAnswer r = post(std::string(dpwire::kProbeReportPath), c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(r.error.Code, c.code);
  }

  // A report signed by another key than the prober's.
  {
    auto signed_report = dpwire::SignProbeReport(*signer_, reportFor(a, y, true));
    ASSERT_TRUE(signed_report.ok());
    // The report is re-signed with another relay's key, so the signed-request check refuses it
    // with 401 before any state is looked at.
    signed_report->Sig = *dpwire::SignObject(*signed_report, *relays_[2].key);
    nlohmann::ordered_json doc;
    doc["hello"] = dpwire::EncodeJSONValue(helloFor(y));
    doc["report"] = dpwire::EncodeJSONValue(*signed_report);
    HttpAnswer r = post(std::string(dpwire::kProbeReportPath), doc.dump());
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.error.Code, dpwire::kCodeBadSignature);
  }
  // After the report window the round is closed.
  now_ = a.ReportUntil + 1;
  HttpAnswer late = sendReport(a, y, false);
  EXPECT_EQ(late.status, 409);
  EXPECT_EQ(late.error.Code, dpwire::kCodeRoundClosed);
  // A prober that left reports nothing.
  now_ = a.ValidFrom + 1;
  act("leave");
  HttpAnswer left = sendReport(a, y, false);
  EXPECT_EQ(left.status, 409);
  EXPECT_EQ(left.error.Code, dpwire::kCodeNodeNotAdmitted);
  // Only x's report was ever accepted.
  EXPECT_EQ(probe_->AcceptedReportCount(), 1);
}

TEST_F(ProbeServiceTest, IssuesOneSetPerRoundFromTheDirectory) {
  act("join");
  const auto first = fetchAssignments();
  EXPECT_EQ(fetchAssignments().Assignments.size(), first.Assignments.size());
  EXPECT_EQ(fetchAssignments().Assignments[0].ID, first.Assignments[0].ID);
  // Directory changes show in the next round, not in the set already issued.
  cp_->SetNodes({relays_[0].entry, relays_[1].entry});
  EXPECT_EQ(fetchAssignments().Assignments.size(), 3u);
  advance(60);
  auto next = fetchAssignments();
  EXPECT_EQ(next.Round, first.Round + 1);
  // In the next round only one unit remains, aimed at relays_[1].
  ASSERT_EQ(next.Assignments.size(), 1u);
  EXPECT_EQ(next.Assignments[0].Target, relays_[1].entry.Node);

  probe_->SetRoundSeconds(300);
  // A longer round and zero assignments per round give a new round with an empty set that is still
  // signed.
  probe_->SetAssignmentsPerRound(0);
  auto empty = fetchAssignments();
  EXPECT_EQ(empty.Round, now() / 300);
  EXPECT_EQ(empty.ExpiresAt - empty.ValidFrom, 300);
  EXPECT_TRUE(empty.Assignments.empty());
  EXPECT_TRUE(empty.Verify(probe_keys_).ok());

  // Not admitted: no assignments.
  act("pause");
  HttpAnswer paused = get(assignmentsQuery());
  EXPECT_EQ(paused.status, 409);
  EXPECT_EQ(paused.error.Code, dpwire::kCodeNodeNotAdmitted);
  probe_->RemoveProber(node_);
  EXPECT_EQ(get(assignmentsQuery()).error.Code, dpwire::kCodeNotFound);
  // The in-process call refuses a removed prober as well.
  EXPECT_FALSE(probe_->SignedAssignments(node_).ok());
}

// Rounds counted from the epoch end at fixed times, so a test that starts near an end of a
// fixed length sees a second round; the length chosen at its start keeps it in one.
TEST(RoundSecondsLeavingTest, TheRoundAtNowHasTheTimeLeft) {
  // kHour-5 leaves 5 s in an hour round, so 3600 cannot serve. kHour+10 leaves 3590 s, so 3600
  // serves. The -7 case counts as time 0.
  constexpr std::int64_t kHour = 1'700'002'800;  // a multiple of 3600
  const struct {
    std::int64_t now, shortest, left;
  } cases[] = {
      {kHour - 5, 3600, 1800},
      {kHour - 1, 3600, 3599},
      {kHour, 3600, 1800},
      {kHour + 10, 3600, 1800},
      {0, 60, 30},
      {-7, 60, 30},
      {kHour - 5, 60, 600},  // more than a round asked for: the most a round of 60 s has
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.now) + " " + std::to_string(c.shortest) + " " +
                 std::to_string(c.left));
    const std::int64_t period = RoundSecondsLeaving(c.now, c.shortest, c.left);
    EXPECT_GE(period, c.shortest);
    const std::int64_t now = std::max<std::int64_t>(0, c.now);
    // A request for more than a round holds is met up to shortest-1. For example, 600 with a
    // shortest length of 60 needs 59 s.
    EXPECT_GE(period - now % period, std::min(c.left, c.shortest - 1));
  }
  EXPECT_NE(RoundSecondsLeaving(kHour - 5, 3600, 1800), 3600);
  EXPECT_EQ(RoundSecondsLeaving(kHour + 10, 3600, 1800), 3600);
}

TEST_F(ProbeServiceTest, ALengthThatLeavesTheTimeServesOneSetThroughIt) {
  act("join");
  // This starts 5 s before an hour boundary. A fixed hour round would end almost at once.
  advance(3600 - now() % 3600 - 5);  // 5 s before the end of a round of an hour
  probe_->SetRoundSeconds(RoundSecondsLeaving(now(), 3600, 1800));
  const auto first = fetchAssignments();
  // The chosen length leaves at least 1800 s, so 1799 s later it is still the same round and the
  // same set.
  advance(1799);
  const auto later = fetchAssignments();
  EXPECT_EQ(later.Round, first.Round);
  ASSERT_FALSE(later.Assignments.empty());
  EXPECT_EQ(later.Assignments[0].ID, first.Assignments[0].ID);
}

TEST_F(ProbeServiceTest, NodeEntriesComeFromTheDirectoryOnly) {
  HttpAnswer unknown = get("/v2/node?id=" + dpwire::Digest("nobody"));
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.error.Code, dpwire::kCodeNotFound);
  // A node id that is not a digest is a bad request, while an unknown well-formed id is 404. Both
  // count as node requests.
  EXPECT_EQ(get("/v2/node?id=nobody").status, 400);
  EXPECT_EQ(get("/v2/probe?view=everything").status, 400);
  // Malformed views, node ids and cursors, including a cursor with a leading zero, are refused as
  // bad requests.
  EXPECT_EQ(get("/v2/probe?node=0x12&view=status").status, 400);
  EXPECT_EQ(get("/v2/probe?after=01&node=" + node_ + "&view=receipts").status, 400);
  EXPECT_EQ(probe_->Requests(ProbeEndpoint::kNode), 2);
}

}  // namespace
}  // namespace devnet
