// The probe service's scripted faults, each once, as a node would see them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>

#include "devnet/probe_service.h"
#include "devnet/probe_service_testutil.h"

namespace devnet {
namespace {

// What a node reads of a control-plane answer.
constexpr std::size_t kNodeReadLimit = 1024 * 1024;

// Fixture in which the prober has joined, holds the current round's assignment set and has one
// accepted report (so one receipt) before any fault is set; call() sends each endpoint's request
// as a node would and verify() judges its 200 answer.
class ProbeServiceFaultTest : public ProbeServiceTest {
 protected:
  // The read limit lets a kHuge answer be cut where a node cuts it. The join must come before
  // fetchAssignments, since assignments are refused 409 DP_NODE_NOT_ADMITTED unless the entry is
  // ADMITTED.
  void SetUp() override {
    ProbeServiceTest::SetUp();
    read_limit_ = kNodeReadLimit;
    act("join");
    set_ = fetchAssignments();
    ASSERT_FALSE(set_.Assignments.empty());
    // One receipt, so receipt pages have something to spoil.
    ASSERT_EQ(sendReport(set_, set_.Assignments[0], true).status, 200);
  }

  // The request that endpoint answers, as the node sends it.
  HttpAnswer call(ProbeEndpoint endpoint) {
    // Membership sends a renew, which for the ADMITTED entry only grants a fresh window, so it can
    // be repeated on every call without a conflict.
    switch (endpoint) {
      case ProbeEndpoint::kProbers:
        return get("/v2/probe?view=probers");
      case ProbeEndpoint::kStatus:
        return get(statusQuery());
      case ProbeEndpoint::kAssignments:
        return get(assignmentsQuery());
      case ProbeEndpoint::kReceipts:
        return get(receiptsQuery(0));
      case ProbeEndpoint::kMembership:
        return post(std::string(dpwire::kProbeMembershipPath), membershipBody("renew"));
      case ProbeEndpoint::kReport:
        // Each report takes a fresh assignment, the next round's once these are used.
        if (next_ >= set_.Assignments.size()) {
          // Moving the clock by one default round length (60 s) puts the service in the next
          // round, so fetchAssignments gets a fresh set; re-sending a used assignment would be
          // refused DP_DUPLICATE_REPORT.
          advance(60);
          set_ = fetchAssignments();
          next_ = 0;
        }
        return sendReport(set_, set_.Assignments[next_++], false);
      case ProbeEndpoint::kNode:
        // The node entry of the first target, which verify() checks against the directory keys
        // rather than the probe keys.
        return get("/v2/node?id=" + set_.Assignments[0].Target);
    }
    return {};
  }

  // The signed record of a 200 answer, strictly decoded and verified with the pinned keys;
  // the verification error (or the decoding error).
  base::Error verify(ProbeEndpoint endpoint, const std::string& body) {
    // Strict decoding refuses unknown and duplicate keys, which is what turns kUnknownKey and
    // kDuplicateKey answers into errors.
    auto strict = [&](auto* out) { return dpwire::DecodeStrictJSON(body, out); };
    switch (endpoint) {
      case ProbeEndpoint::kProbers: {
        dpwire::ProberSetEnvelope e;
        if (base::Error err = strict(&e)) return err;
        return e.Verify(probe_keys_);
      }
      case ProbeEndpoint::kStatus:
      // The status view and the membership answer share the {"prober": entry} shape.
      case ProbeEndpoint::kMembership: {
        ProberAnswer a;
        if (base::Error err = strict(&a)) return err;
        if (!a.Prober) return base::Error::New("no entry");
        return a.Prober->Verify(probe_keys_);
      }
      case ProbeEndpoint::kAssignments: {
        AssignmentsAnswer a;
        if (base::Error err = strict(&a)) return err;
        if (!a.Assignments) return base::Error::New("no assignment set");
        return a.Assignments->Verify(probe_keys_);
      }
      case ProbeEndpoint::kReceipts: {
        ReceiptPage a;
        if (base::Error err = strict(&a)) return err;
        // Every receipt on the page is verified, so a spoiled first receipt fails the whole page.
        for (const auto& r : a.Receipts) {
          if (base::Error err = r.Verify(probe_keys_)) return err;
        }
        return {};
      }
      case ProbeEndpoint::kReport: {
        ReportAnswer a;
        if (base::Error err = strict(&a)) return err;
        // The answer carries a receipt only when ACCEPTED; with none there is nothing signed to
        // check.
        return a.Receipt ? a.Receipt->Verify(probe_keys_) : base::Error();
      }
      case ProbeEndpoint::kNode: {
        dpwire::NodeEntryEnvelope e;
        if (base::Error err = strict(&e)) return err;
        return e.Verify(dir_keys_);
      }
    }
    return base::Error::New("no such endpoint");
  }

  // next_ starts at 1 because SetUp already reported Assignments[0].
  dpwire::ProbeAssignmentsEnvelope set_;
  std::size_t next_ = 1;
};

constexpr ProbeEndpoint kAllEndpoints[] = {
    ProbeEndpoint::kProbers,  ProbeEndpoint::kStatus,     ProbeEndpoint::kAssignments,
    ProbeEndpoint::kReceipts, ProbeEndpoint::kMembership, ProbeEndpoint::kReport,
    ProbeEndpoint::kNode,
};

// Each refusal fault is set with no count, so it lasts until the next SetFault of the endpoint
// replaces it. Every refused report call still moves next_ on, which can roll over into the next
// round.
TEST_F(ProbeServiceFaultTest, RefusalFaultsAnswerWithTheirStatusAndCode) {
  struct Case {
    ProbeFault fault;
    int status;
    std::string code;
    std::string text_prefix;
  };
  const Case cases[] = {
      {ProbeFault::kNotServed, 404, "", ""},
      {ProbeFault::kProfileNotServed, 404, "DP_PROFILE_NOT_SERVED", ""},
      {ProbeFault::kOwnerBindingRequired, 409, "DP_NODE_NOT_ADMITTED", "OWNER_BINDING_REQUIRED"},
      {ProbeFault::kPlatformNotOpen, 403, "DP_NODE_NOT_ADMITTED",
       "admission refused: probe.v1 is not open to platform linux"},
      {ProbeFault::kConflict, 409, "DP_CONFLICT", ""},
      {ProbeFault::kUnavailable, 503, "DP_UNAVAILABLE", ""},
  };
  for (ProbeEndpoint endpoint : kAllEndpoints) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(EndpointName(endpoint)) + " " + c.code);
      probe_->SetFault(endpoint, c.fault);
      HttpAnswer a = call(endpoint);
      EXPECT_EQ(a.status, c.status);
      if (c.code.empty()) {
        EXPECT_EQ(a.body, "");  // not served: no body a node could read a code from
      } else {
        EXPECT_EQ(a.error.Code, c.code);
        EXPECT_TRUE(a.error.Error.starts_with(c.text_prefix)) << a.error.Error;
      }
    }
    probe_->ClearFaults();
    EXPECT_EQ(call(endpoint).status, 200) << EndpointName(endpoint);
  }
  // Refused reports are not taken in, so only two count.
  EXPECT_EQ(probe_->AcceptedReportCount(), 2);  // SetUp's and the last call's
}

TEST_F(ProbeServiceFaultTest, MalformedAnswersFailStrictDecodingOrVerification) {
  struct Case {
    ProbeFault fault;
    base::Error want;  // compared by identity when set
  };
  const Case cases[] = {
      {ProbeFault::kUnknownKey, {}},
      {ProbeFault::kDuplicateKey, dpwire::ErrDuplicateJSONKey()},
      {ProbeFault::kHuge, {}},
      {ProbeFault::kBadSignature, dpwire::ErrBadSignature},
  };
  for (ProbeEndpoint endpoint : kAllEndpoints) {
    // The unfaulted answer must verify first, so any later failure comes from the fault alone.
    ASSERT_TRUE(verify(endpoint, call(endpoint).body).ok()) << EndpointName(endpoint);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(EndpointName(endpoint)) + " fault " +
                   std::to_string(static_cast<int>(c.fault)));
      probe_->SetFault(endpoint, c.fault);
      HttpAnswer a = call(endpoint);
      ASSERT_EQ(a.status, 200) << a.body.substr(0, 200);
      base::Error err = verify(endpoint, a.body);
      EXPECT_FALSE(err.ok());
      // An empty want (kUnknownKey, kHuge) accepts any error. With kHuge the read stops at 1 MiB
      // inside the leading blanks, so no JSON value remains to decode.
      if (c.want) {
        EXPECT_TRUE(err.Is(c.want)) << err.text();
      }
      if (c.fault == ProbeFault::kHuge) {
        EXPECT_TRUE(a.truncated);  // more than a node reads
      }
      if (c.fault == ProbeFault::kUnknownKey) {
        EXPECT_NE(a.body.find("\"extra\""), std::string::npos);
      }
    }
    probe_->ClearFaults();
  }
}

TEST_F(ProbeServiceFaultTest, ReportAnswerWithASpoiledReceipt) {
  probe_->SetFault(ProbeEndpoint::kReport, ProbeFault::kBadSignature);
  // 1 % size keeps the index in range for a set of any size.
  HttpAnswer a = sendReport(set_, set_.Assignments[1 % set_.Assignments.size()], true);
  ASSERT_EQ(a.status, 200) << a.body;
  auto ans = StrictOrFail<ReportAnswer>(a.body);
  ASSERT_TRUE(ans.Receipt.has_value());
  EXPECT_TRUE(ans.Receipt->Verify(probe_keys_).Is(dpwire::ErrBadSignature));
  // The receipt filed for paging is the sound one.
  EXPECT_TRUE(probe_->Receipts(node_).back().Verify(probe_keys_).ok());
}

// kExpired entries and sets are issued 600 s and expire 300 s before now, so ExpiresAt + 120 < now
// holds. Their signatures stay sound; only the window is wrong.
TEST_F(ProbeServiceFaultTest, RecordsOutsideTheirWindowOrGoingBack) {
  probe_->SetFault(ProbeEndpoint::kStatus, ProbeFault::kExpired);
  auto entry = StrictOrFail<ProberAnswer>(call(ProbeEndpoint::kStatus).body).Prober.value();
  EXPECT_TRUE(entry.Verify(probe_keys_).ok());
  EXPECT_LT(entry.ExpiresAt + 120, now());

  probe_->SetFault(ProbeEndpoint::kProbers, ProbeFault::kExpired);
  auto set = StrictOrFail<dpwire::ProberSetEnvelope>(call(ProbeEndpoint::kProbers).body);
  EXPECT_TRUE(set.Verify(probe_keys_).ok());
  EXPECT_LT(set.ExpiresAt + 120, now());

  probe_->SetFault(ProbeEndpoint::kNode, ProbeFault::kExpired);
  auto node = StrictOrFail<dpwire::NodeEntryEnvelope>(call(ProbeEndpoint::kNode).body);
  EXPECT_TRUE(node.Verify(dir_keys_).ok());
  EXPECT_GE(now(), node.ExpiresAt);

  probe_->SetFault(ProbeEndpoint::kAssignments, ProbeFault::kExpired);
  auto old =
      StrictOrFail<AssignmentsAnswer>(call(ProbeEndpoint::kAssignments).body).Assignments.value();
  EXPECT_TRUE(old.Verify(probe_keys_).ok());
  EXPECT_LT(old.ReportUntil + 120, now());
  // The expired assignment set belongs to an earlier round, since its report_until lies more than
  // 120 s in the past.
  EXPECT_LT(old.Round, set_.Round);

  // Read before the fault, since kGenerationBack serves one below the current generation.
  const std::int64_t generation = probe_->Generation();
  probe_->SetFault(ProbeEndpoint::kStatus, ProbeFault::kGenerationBack);
  entry = StrictOrFail<ProberAnswer>(call(ProbeEndpoint::kStatus).body).Prober.value();
  EXPECT_TRUE(entry.Verify(probe_keys_).ok());
  EXPECT_EQ(entry.Generation, generation - 1);
  probe_->SetFault(ProbeEndpoint::kProbers, ProbeFault::kGenerationBack);
  set = StrictOrFail<dpwire::ProberSetEnvelope>(call(ProbeEndpoint::kProbers).body);
  EXPECT_EQ(set.Generation, generation - 1);
}

TEST_F(ProbeServiceFaultTest, AssignmentNamingTheProberItself) {
  probe_->SetFault(ProbeEndpoint::kAssignments, ProbeFault::kSelfTarget);
  auto a =
      StrictOrFail<AssignmentsAnswer>(call(ProbeEndpoint::kAssignments).body).Assignments.value();
  // The round's set is fixed when first served, so the faulted answer is SetUp's set plus the one
  // self-targeted assignment.
  ASSERT_EQ(a.Assignments.size(), set_.Assignments.size() + 1);
  EXPECT_TRUE(std::any_of(a.Assignments.begin(), a.Assignments.end(),
                          [&](const auto& x) { return x.Target == node_; }));
  EXPECT_TRUE(std::is_sorted(a.Assignments.begin(), a.Assignments.end(),
                             [](const auto& x, const auto& y) { return x.ID < y.ID; }));
  // A set with a self-target has no canonical text and carries an empty signature, so verification
  // fails.
  EXPECT_FALSE(a.Verify(probe_keys_).ok());
}

TEST_F(ProbeServiceFaultTest, ReceiptPagesThatGoBack) {
  // A second report gives receipts with seq 1 and 2, so the spoiled page reads 1, 2, 1.
  ASSERT_EQ(sendReport(set_, set_.Assignments[1 % set_.Assignments.size()], false).status, 200);
  probe_->SetFault(ProbeEndpoint::kReceipts, ProbeFault::kReceiptsGoBack);
  auto page = StrictOrFail<ReceiptPage>(get(receiptsQuery(0)).body);
  ASSERT_EQ(page.Receipts.size(), 3u);
  EXPECT_EQ(page.Receipts[0].Seq, 1);
  EXPECT_EQ(page.Receipts[1].Seq, 2);
  EXPECT_EQ(page.Receipts[2].Seq, 1);
  // Nothing above the cursor: the cursor's own receipt comes back.
  page = StrictOrFail<ReceiptPage>(get(receiptsQuery(2)).body);
  ASSERT_EQ(page.Receipts.size(), 1u);
  EXPECT_EQ(page.Receipts[0].Seq, 2);
  for (const auto& r : page.Receipts) EXPECT_TRUE(r.Verify(probe_keys_).ok());
}

// With times 1 only the first status request is held. Requests counts the held one and the plain
// one after it.
TEST_F(ProbeServiceFaultTest, HangHoldsTheRequestUntilReleased) {
  probe_->SetFault(ProbeEndpoint::kStatus, ProbeFault::kHang, /*times=*/1);
  std::future<HttpAnswer> held = std::async(std::launch::async, [&] { return get(statusQuery()); });
  // Waits up to 10 s for the async request to reach the server and be held before it is released.
  ASSERT_TRUE(cp_->WaitHeld(1, std::chrono::seconds(10)));
  cp_->ReleaseHeld();
  HttpAnswer a = held.get();
  EXPECT_EQ(a.status, 200);
  EXPECT_TRUE(verify(ProbeEndpoint::kStatus, a.body).ok());
  // The fault was for one request only.
  EXPECT_EQ(call(ProbeEndpoint::kStatus).status, 200);
  EXPECT_EQ(probe_->Requests(ProbeEndpoint::kStatus), 2);
}

// After two 503 answers the fault is spent and the third report is taken in.
TEST_F(ProbeServiceFaultTest, FaultsForANumberOfRequests) {
  probe_->SetFault(ProbeEndpoint::kReport, ProbeFault::kUnavailable, /*times=*/2);
  EXPECT_EQ(call(ProbeEndpoint::kReport).status, 503);
  EXPECT_EQ(call(ProbeEndpoint::kReport).status, 503);
  // Each refused call moved next_ on, so it is reset to 1 to send the first assignment again.
  next_ = 1;  // the same assignment again: nothing was taken in
  EXPECT_EQ(call(ProbeEndpoint::kReport).status, 200);
  EXPECT_EQ(probe_->AcceptedReportCount(), 2);
  EXPECT_EQ(probe_->Requests(ProbeEndpoint::kReport), 4);  // SetUp's included
}

}  // namespace
}  // namespace devnet
