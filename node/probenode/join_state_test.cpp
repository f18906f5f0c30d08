/*
 * Tests how DeriveState picks a join state, and how the records encode to JSON. The first test
 * runs a table of cases through DeriveState with a fixed clock. Each case gives an intent, an
 * optional prober entry and five flags. Several cases set two conditions at once, so a passing run
 * pins down which rule outranks which. The other tests compare the exact JSON text written for
 * JoinStatus, ContributionStatus, RoundResult and RoundView, including key order and empty or null
 * fields.
 */
#include "node/probenode/join_state.h"

#include <gtest/gtest.h>

#include <optional>

#include "node/base/json_writer.h"
#include "node/dpwire/probe_testutil.h"
#include "node/probenode/records.h"

namespace probenode {
namespace {

// A fixed clock, passed to DeriveState as now. An entry built with the default admission end of
// kNow + 100 is still current.
constexpr std::int64_t kNow = 1'800'000'000;

// Every built entry carries reason "R". A case that expects "R" therefore shows that the entry's
// own reason passed through, as for REFUSED, REVOKED and PENDING, rather than a derived code. An
// admitted_until of 0 is used where the admission time plays no part.
dpwire::Prober entryIn(const char* state, std::int64_t admitted_until = kNow + 100) {
  dpwire::Prober p = dpwire::sampleProber();
  p.State = state;
  p.Reason = "R";
  p.AdmittedUntil = admitted_until;
  return p;
}

// Cases that combine conditions show precedence. For example, notServed together with unverified
// gives ERROR/ANSWER_UNVERIFIED, not INELIGIBLE. An ADMITTED entry whose AdmittedUntil equals kNow
// already counts as lapsed, so the owner case gives REQUIRES_ACTION. With AdmittedUntil kNow - 1
// and no owner flag, the result is EXPIRED/ADMISSION_EXPIRED.
TEST(DeriveStateTest, FirstMatchingRuleWins) {
  // All flags default to false; each case sets only the ones it needs through designated
  // initializers.
  struct Flags {
    bool notServed = false, unreachable = false, unverified = false, assigned = false,
         owner = false;
  };
  struct Case {
    const char* name;
    const char* intent;
    // std::nullopt stands for "no held entry" and reaches DeriveState as a null pointer.
    std::optional<dpwire::Prober> entry;
    Flags f;
    const char* state;
    const char* reason;
  };
  // The last two cases show the fallbacks. Intent "none" with no entry gives NOT_JOINED with no
  // reason, even while unreachable. An unrecognised empty intent with a PAUSED entry is treated
  // like "left" and gives LEAVE_NOT_CONFIRMED.
  const Case cases[] = {
      {"unverified outranks all",
       "joined",
       entryIn("ADMITTED"),
       {.notServed = true, .unverified = true},
       "ERROR",
       "ANSWER_UNVERIFIED"},
      {"not served",
       "joined",
       entryIn("ADMITTED"),
       {.notServed = true},
       "INELIGIBLE",
       "PROBE_NOT_SERVED"},
      {"refused passes its reason", "left", entryIn("REFUSED", 0), {}, "INELIGIBLE", "R"},
      {"revoked", "joined", entryIn("REVOKED", 0), {}, "INELIGIBLE", "R"},
      {"owner, no entry",
       "joined",
       std::nullopt,
       {.owner = true},
       "REQUIRES_ACTION",
       "OWNER_BINDING_REQUIRED"},
      {"owner, lapsed",
       "joined",
       entryIn("ADMITTED", kNow),
       {.owner = true},
       "REQUIRES_ACTION",
       "OWNER_BINDING_REQUIRED"},
      {"owner, admitted and current",
       "joined",
       entryIn("ADMITTED"),
       {.owner = true},
       "JOINED",
       "NO_ASSIGNMENT_THIS_ROUND"},
      {"no entry, unreachable",
       "joined",
       std::nullopt,
       {.unreachable = true},
       "JOINING",
       "CONTROL_UNREACHABLE"},
      {"no entry", "paused", std::nullopt, {}, "JOINING", "JOIN_NOT_CONFIRMED"},
      {"left entry", "joined", entryIn("LEFT", 0), {}, "JOINING", "JOIN_NOT_CONFIRMED"},
      {"pending", "joined", entryIn("PENDING", 0), {}, "REQUIRES_ACTION", "R"},
      {"expired", "joined", entryIn("EXPIRED", 0), {}, "EXPIRED", "ADMISSION_EXPIRED"},
      {"lapsed", "joined", entryIn("ADMITTED", kNow - 1), {}, "EXPIRED", "ADMISSION_EXPIRED"},
      {"paused confirmed", "paused", entryIn("PAUSED"), {}, "PAUSED", ""},
      {"pause not confirmed", "paused", entryIn("ADMITTED"), {}, "PAUSED", "PAUSE_NOT_CONFIRMED"},
      {"resume not confirmed", "joined", entryIn("PAUSED"), {}, "JOINING", "RESUME_NOT_CONFIRMED"},
      {"active", "joined", entryIn("ADMITTED"), {.assigned = true}, "ACTIVE", ""},
      {"joined", "joined", entryIn("ADMITTED"), {}, "JOINED", "NO_ASSIGNMENT_THIS_ROUND"},
      {"leave not confirmed", "left", entryIn("ADMITTED"), {}, "NOT_JOINED", "LEAVE_NOT_CONFIRMED"},
      {"left", "left", entryIn("LEFT", 0), {}, "NOT_JOINED", ""},
      {"fresh", "none", std::nullopt, {.unreachable = true}, "NOT_JOINED", ""},
      {"unknown intent", "", entryIn("PAUSED"), {}, "NOT_JOINED", "LEAVE_NOT_CONFIRMED"},
  };
  for (const Case& c : cases) {
    // The pointer aims into cases, which outlives the call, so the entry stays valid while
    // DeriveState reads it.
    const dpwire::Prober* e = c.entry ? &*c.entry : nullptr;
    DerivedState got = DeriveState(c.intent, e, c.f.notServed, c.f.unreachable, c.f.unverified,
                                   c.f.assigned, c.f.owner, kNow);
    // The case name is streamed into the failure message, so a mismatch names the row.
    EXPECT_EQ(got, (DerivedState{c.state, c.reason})) << c.name;
  }
}

// Every key is written even when it is empty or false. A missing Admission becomes JSON null
// rather than being left out.
TEST(RecordsJsonTest, JoinStatusWritesEveryKeyAndNullAdmission) {
  JoinStatus js;
  js.NodeID = "0xn";
  js.State = "NOT_JOINED";
  js.Intent = "none";
  js.Network = NetworkView{"staging", "https://cp", false, "", 0};
  js.UpdatedAt = 5;
  base::JsonWriter w("");
  Encode(w, js);
  EXPECT_EQ(
      w.str(),
      R"({"schema":"velmo-korvex/probe-join-status@1","role":"probe.v1","node_id":"0xn",)"
      R"("state":"NOT_JOINED","reason":"","intent":"none","admission":null,"network":)"
      R"({"env":"staging","control":"https://cp","reachable":false,"error":"","checked_at":0},)"
      R"("public_endpoint_required":false,"payout_enabled":false,"updated_at":5})");
  // ToJsonBlock keeps insertion order: schema must come first, as in the written text.
  nlohmann::ordered_json block = ToJsonBlock(js);
  EXPECT_TRUE(block["admission"].is_null());
  EXPECT_EQ(block.begin().key(), "schema");
}

// Only Verified is set. Every other counter, the fixed accounting value and the disabled payout
// still appear, as zeros or defaults.
TEST(RecordsJsonTest, ContributionAndRoundResult) {
  ContributionStatus cs;
  cs.NodeID = "0xn";
  cs.State = "ACTIVE";
  cs.Receipts.Verified = 2;
  base::JsonWriter w("");
  Encode(w, cs);
  EXPECT_EQ(w.str(),
            R"({"schema":"velmo-korvex/probe-contribution@1","role":"probe.v1","node_id":"0xn",)"
            R"("state":"ACTIVE","round":0,"assignments":0,"reported":0,"receipts":{"verified":2,)"
            R"("negative_corroborated":0,"negative_uncorroborated":0,"negative_contradicted":0,)"
            R"("negative_voided":0},"work_units":0,"accounting":"control-plane-signed",)"
            R"("payout":{"enabled":false,"status":"DISABLED"},"network":{"env":"","control":"",)"
            R"("reachable":false,"error":"","checked_at":0},"updated_at":0})");
  base::JsonWriter r("");
  // A default RoundResult still writes skipped as an empty array.
  Encode(r, RoundResult{});
  EXPECT_EQ(
      r.str(),
      R"({"round":0,"assigned":0,"probed":0,"accepted":0,"pending":0,"refused":0,"skipped":[]})");
}

// RoundViewOf turns the list of skipped strings into a count. The example has one skipped string,
// so skipped is 1. An empty error string leaves out the "error" key; a non-empty one adds it last.
TEST(RecordsJsonTest, RoundViewOfAPass) {
  // The values run in order: round 7, assigned 3, probed 2, accepted 1, pending 1, refused 0, then
  // the list of skipped strings.
  const RoundResult pass{7, 3, 2, 1, 1, 0, {"0x1: no answer"}};
  const RoundView quiet = RoundViewOf(pass, 1700000060, "");
  EXPECT_EQ(quiet, (RoundView{7, 3, 2, 1, 1, 0, 1, 1700000060, ""}));
  base::JsonWriter w("");
  Encode(w, quiet);
  EXPECT_EQ(w.str(), R"({"round":7,"assigned":3,"probed":2,"accepted":1,"pending":1,"refused":0,)"
                     R"("skipped":1,"at":1700000060})");
  base::JsonWriter failed("");
  Encode(failed, RoundViewOf(RoundResult{}, 5, "round: unreachable"));
  EXPECT_EQ(failed.str(),
            R"({"round":0,"assigned":0,"probed":0,"accepted":0,"pending":0,"refused":0,)"
            R"("skipped":0,"at":5,"error":"round: unreachable"})");
}

}  // namespace
}  // namespace probenode
