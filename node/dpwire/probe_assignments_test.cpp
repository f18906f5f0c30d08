/*
 * Checks the canonical text of a probe assignment set and the order in which its rules refuse a
 * broken set. Each case mutates a fresh sample and compares the first error by its exact message.
 * An envelope test then signs with either control-plane key, checks that a changed signed set
 * fails verification, and checks the strict JSON round trip.
 */
#include "node/dpwire/probe_assignments.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "node/dpwire/canon.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/probe_testutil.h"
#include "node/dpwire/strict_json.h"

namespace dpwire {
namespace {

// These are the messages Canonical returns, matched as exact text; kForbidden comes from writing
// the canonical text, not from the set's own rules.
constexpr const char* kHeader = "probe assignment set header is malformed";
constexpr const char* kOrder = "assignments must be sorted by id and unique";
constexpr const char* kOwn = "an assignment never names its own prober as target";
constexpr const char* kNotDerived =
    "an assignment id does not derive from the round, the prober and its unit";
constexpr const char* kMalformed = "probe assignment is malformed";
constexpr const char* kForbidden = "canonical value contains a forbidden character";

// The expected entry line: the fields after "assignment: " joined by single spaces, with the probe
// type written as "hello" as in the sample.
std::string assignmentLine(const ProbeAssignment& a) {
  return "assignment: " + a.ID + " " + a.Target + " " + a.Profile + " hello " + a.Challenge + " " +
         a.Endpoint + " " + a.DescriptorDigest;
}

TEST(ProbeAssignmentsTest, CanonicalText) {
  ProbeAssignments s = sampleAssignments();
  base::Result<std::string> text = s.Canonical();
  ASSERT_TRUE(text.ok()) << text.error().text();
  // The name line and the domain line come before the header fields in Fields order. Lines are
  // joined by newlines, with none at the end.
  const std::string head =
      "velmo-korvex relay-probe-assignments-v2\n"
      "domain: velmo.relay.v2/probe.v1/probe-assignments\n"
      "authority: velmo-cp.staging\n"
      "key_id: cp-ed\n"
      "env: staging\n"
      "round: 1234\n"
      "prober: " +
      hexID('8') +
      "\n"
      "round_digest: " +
      hexID('e') +
      "\n"
      "beacon: " +
      hexID('f') +
      "\n"
      "valid_from: 1767226500\n"
      "expires_at: 1767226800\n"
      "report_until: 1767227100\n"
      "issued_at: 1767226490";
  EXPECT_EQ(*text, head + "\n" + assignmentLine(s.Assignments[0]) + "\n" +
                       assignmentLine(s.Assignments[1]));

  // With no entries the text is exactly the header, with no trailing newline.
  s.Assignments.clear();
  text = s.Canonical();
  ASSERT_TRUE(text.ok()) << text.error().text();
  EXPECT_EQ(*text, head);
}

// Re-derives id and challenge of entry i after its unit changed.
void rederive(ProbeAssignments& s, std::size_t i) {
  // After a change to target, profile or type, the id and challenge are rebuilt through the free
  // functions, so the entry passes derivation and the case reaches a later rule.
  ProbeAssignment& a = s.Assignments[i];
  a.ID = ProbeAssignmentID(s.Env, s.Round, s.Beacon, s.Prober, a.Target, a.Profile, a.ProbeType);
  a.Challenge = ProbeChallenge(a.ID);
}

TEST(ProbeAssignmentsTest, HeaderRules) {
  struct Case {
    const char* name;
    std::function<void(ProbeAssignments&)> mutate;
    const char* err;
  };
  // fill(n) replaces the entries with n derived ones on distinct targets and sorts them, so only
  // the count can fail.
  const auto fill = [](std::size_t n) {
    return [n](ProbeAssignments& s) {
      s.Assignments.clear();
      for (std::size_t i = 0; i < n; ++i) {
        s.Assignments.push_back(derivedAssignment(s, Digest("target " + std::to_string(i))));
      }
      sortByID(s);
    };
  };
  // The count belongs to the header: 257 entries fail as a header fault, not as an entry fault.
  // report_until may equal expires_at, but expires_at must be later than valid_from. A
  // report_until one above kMaxCanonicalNumber passes the header rule and is refused only as
  // canonical text.
  const Case cases[] = {
      {"valid", [](ProbeAssignments&) {}, nullptr},
      {"256 assignments", fill(256), nullptr},
      {"257 assignments", fill(257), kHeader},
      {"report_until equal to expires_at", [](ProbeAssignments& s) { s.ReportUntil = s.ExpiresAt; },
       nullptr},
      {"report_until before expires_at",
       [](ProbeAssignments& s) { s.ReportUntil = s.ExpiresAt - 1; }, kHeader},
      {"expires_at equal to valid_from", [](ProbeAssignments& s) { s.ExpiresAt = s.ValidFrom; },
       kHeader},
      {"valid_from 0", [](ProbeAssignments& s) { s.ValidFrom = 0; }, kHeader},
      {"issued_at 0", [](ProbeAssignments& s) { s.IssuedAt = 0; }, kHeader},
      {"round 0", [](ProbeAssignments& s) { s.Round = 0; }, kHeader},
      {"authority", [](ProbeAssignments& s) { s.Authority = "cp\n"; }, kHeader},
      {"key_id", [](ProbeAssignments& s) { s.KeyID.clear(); }, kHeader},
      {"env", [](ProbeAssignments& s) { s.Env.clear(); }, kHeader},
      {"prober", [](ProbeAssignments& s) { s.Prober = hex16('8'); }, kHeader},
      {"round_digest", [](ProbeAssignments& s) { s.RoundDigest.clear(); }, kHeader},
      {"beacon", [](ProbeAssignments& s) { s.Beacon = s.Beacon + "0"; }, kHeader},
      // The set is judged before its entries.
      {"header and entry broken",
       [](ProbeAssignments& s) {
         // Round -1 fails the header, so the entry whose target is its own prober is never
         // reached.
         s.Round = -1;
         s.Assignments[0].Target = s.Prober;
       },
       kHeader},
      {"report_until 2^53", [](ProbeAssignments& s) { s.ReportUntil = kMaxCanonicalNumber + 1; },
       kForbidden},
  };
  // Every case mutates its own fresh sample, so no mutation carries over into the next case.
  for (const Case& c : cases) {
    ProbeAssignments s = sampleAssignments();
    c.mutate(s);
    expectCanonical(c.name, s, c.err);
  }
}

TEST(ProbeAssignmentsTest, EntryRulesInOrder) {
  struct Case {
    const char* name;
    std::function<void(ProbeAssignments&)> mutate;
    const char* err;
  };
  // Each entry is checked for sorting, then own prober, then derivation, then format. Swapping the
  // first two entries makes the ids descend and a copied entry gives equal ids; the strict order
  // check catches both.
  const Case cases[] = {
      {"descending ids", [](ProbeAssignments& s) { std::swap(s.Assignments[0], s.Assignments[1]); },
       kOrder},
      {"same assignment twice", [](ProbeAssignments& s) { s.Assignments[1] = s.Assignments[0]; },
       kOrder},
      // Order is tested first: an out-of-order entry that is also its own target.
      {"repeated id and own prober",
       [](ProbeAssignments& s) {
         s.Assignments[1] = s.Assignments[0];
         s.Assignments[1].Target = s.Prober;
       },
       kOrder},
      // Naming the prober is refused even when the id derives from it.
      {"own prober, derived id",
       [](ProbeAssignments& s) {
         // A single entry cannot be out of order, so cutting the list to one isolates the rule
         // under test.
         s.Assignments.resize(1);
         s.Assignments[0].Target = s.Prober;
         rederive(s, 0);
       },
       kOwn},
      {"own prober, stale id", [](ProbeAssignments& s) { s.Assignments[0].Target = s.Prober; },
       kOwn},
      {"profile changed after derivation",
       [](ProbeAssignments& s) { s.Assignments[0].Profile = "relay-store.v1"; }, kNotDerived},
      {"target changed after derivation",
       [](ProbeAssignments& s) { s.Assignments[1].Target = hexID('5'); }, kNotDerived},
      {"id of another round",
       [](ProbeAssignments& s) {
         // An id for round 1235 with its matching challenge, re-sorted, so derivation is the only
         // rule it breaks.
         ProbeAssignment& a = s.Assignments[0];
         a.ID = ProbeAssignmentID(s.Env, s.Round + 1, s.Beacon, s.Prober, a.Target, a.Profile,
                                  a.ProbeType);
         a.Challenge = ProbeChallenge(a.ID);
         sortByID(s);
       },
       kNotDerived},
      {"challenge is the full domain hash",
       [](ProbeAssignments& s) {
         // The uncut 66-character hash fails the 16-byte challenge pattern.
         s.Assignments[0].Challenge = DomainHash(kChallengeDomain, {s.Assignments[0].ID});
       },
       kMalformed},
      {"challenge of another assignment",
       [](ProbeAssignments& s) { s.Assignments[0].Challenge = s.Assignments[1].Challenge; },
       kMalformed},
      {"probe type other than hello, derived id",
       [](ProbeAssignments& s) {
         s.Assignments.resize(1);
         // Upper case still derives a matching id, so the probe-type part of the format check is
         // what refuses it.
         s.Assignments[0].ProbeType = "HELLO";
         rederive(s, 0);
       },
       kMalformed},
      {"profile pattern, derived id",
       [](ProbeAssignments& s) {
         s.Assignments.resize(1);
         s.Assignments[0].Profile = "Relay.v1";
         rederive(s, 0);
       },
       kMalformed},
      {"target upper case, derived id",
       [](ProbeAssignments& s) {
         s.Assignments.resize(1);
         // Upper-case hex also derives a matching id; only the target pattern refuses it.
         s.Assignments[0].Target = "0x" + std::string(64, 'A');
         rederive(s, 0);
       },
       kMalformed},
      {"endpoint with a query", [](ProbeAssignments& s) { s.Assignments[0].Endpoint += "?x=1"; },
       kMalformed},
      {"endpoint with a trailing slash",
       [](ProbeAssignments& s) { s.Assignments[0].Endpoint += "/"; }, kMalformed},
      {"descriptor digest", [](ProbeAssignments& s) { s.Assignments[1].DescriptorDigest = "-"; },
       kMalformed},
      // The endpoint rule allows letters beyond ASCII; the text does not.
      {"endpoint beyond ASCII",
       [](ProbeAssignments& s) { s.Assignments[1].Endpoint = "https://r\xc3\xa9lay.example"; },
       kForbidden},
      // The first entry's fault wins over a later entry's.
      {"first malformed, second own prober",
       [](ProbeAssignments& s) {
         // Canonical returns at the first failing entry, so entry 1 is never examined.
         s.Assignments[0].DescriptorDigest.clear();
         s.Assignments[1].Target = s.Prober;
       },
       kMalformed},
  };
  for (const Case& c : cases) {
    ProbeAssignments s = sampleAssignments();
    c.mutate(s);
    expectCanonical(c.name, s, c.err);
  }
}

TEST(ProbeAssignmentsEnvelopeTest, VerifyInOrder) {
  ControlPlaneKeys cp;
  ASSERT_FALSE(cp.es.Public().IsZero());
  // Swapping the first two entries breaks the ordering rule; kOrder is the error expected for the
  // broken record.
  const auto breakRecord = [](ProbeAssignmentsEnvelope& e) {
    std::swap(e.Assignments[0], e.Assignments[1]);
  };
  // Signed with the Ed key under key id "cp-ed", and below with the ES key under "cp-es"; both are
  // checked against the same key set cp.keys.
  auto good = signedEnvelope<ProbeAssignmentsEnvelope>(sampleAssignments("cp-ed"),
                                                       kProbeAssignmentsEnvelopeName, *cp.ed);
  expectEnvelopeOrder<ProbeAssignmentsEnvelope>(good, cp.keys, "relay-probe-assignments-v2",
                                                breakRecord, kOrder);
  auto by_es = es256Envelope<ProbeAssignmentsEnvelope>(sampleAssignments("cp-es"),
                                                       kProbeAssignmentsEnvelopeName, cp.es);
  expectEnvelopeOrder<ProbeAssignmentsEnvelope>(by_es, cp.keys, "relay-probe-assignments-v2",
                                                breakRecord, kOrder);
  ProbeAssignmentsEnvelope fewer = by_es;
  // Dropping the last entry keeps the set sorted and valid, so the failure can only come from the
  // signature over the changed text.
  fewer.Assignments.pop_back();
  EXPECT_TRUE(fewer.Verify(cp.keys).Is(ErrBadSignature));

  // The wire form decodes strictly back into a set that verifies.
  const std::string wire = EncodeJSON(good);
  // The envelope name comes first, followed by the set's fields in Fields order.
  EXPECT_TRUE(wire.starts_with("{\"v\":\"relay-probe-assignments-v2\",\"authority\":"));
  ProbeAssignmentsEnvelope back;
  ASSERT_TRUE(DecodeStrictJSON(wire, &back).ok());
  EXPECT_TRUE(back.Verify(cp.keys).ok());
}

}  // namespace
}  // namespace dpwire
