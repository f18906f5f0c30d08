/*
 * Pins the exact pre-images of assignment ids, challenges and receipt ids. It checks that Matches
 * and IsProbeChallenge agree with the built texts on near misses. It also checks membership in the
 * value tables, including both ends of the sorted failure-code search.
 */
#include "node/dpwire/probe_ids.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "node/dpwire/canon.h"
#include "node/dpwire/patterns.h"
#include "node/dpwire/records_testutil.h"

namespace dpwire {
namespace {

// The pre-images are spelled out here so that a change in part order or separators shows.
TEST(ProbeIDsTest, AssignmentIDHashesSevenPartsInOrder) {
  // Seven parts follow the domain, each after a single newline: env, round 1234 as decimal,
  // beacon, prober, target, profile and probe type.
  const std::string want =
      Digest("velmo.relay.v2/probe.v1/assignment-id\nstaging\n1234\n" + hexID('f') + "\n" +
             hexID('8') + "\n" + hexID('3') + "\ndesktop-refusal-probe.v1\nhello");
  EXPECT_EQ(ProbeAssignmentID("staging", 1234, hexID('f'), hexID('8'), hexID('3'),
                              "desktop-refusal-probe.v1", "hello"),
            want);
  // Prober and target are not interchangeable.
  EXPECT_NE(ProbeAssignmentID("staging", 1234, hexID('f'), hexID('3'), hexID('8'),
                              "desktop-refusal-probe.v1", "hello"),
            want);
}

TEST(ProbeIDsTest, ChallengeIsThePrefixOfItsDomainHash) {
  const std::string id = hexID('b');
  const std::string full = Digest("velmo.relay.v2/probe.v1/challenge\n" + id);
  const std::string challenge = ProbeChallenge(id);
  EXPECT_EQ(challenge, full.substr(0, 34));
  EXPECT_TRUE(hex16Pattern.Match(challenge));
  // The pattern fixes the length, so the uncut 66-character hash does not match it.
  EXPECT_FALSE(hex16Pattern.Match(full));
}

// The checks that compare without building the text agree with the texts, for the text
// itself and for texts one character, one case or one length off.
TEST(ProbeIDsTest, MatchesAndIsProbeChallengeAgreeWithTheTexts) {
  const AssignmentIDs ids("staging", 1234, hexID('f'), hexID('8'));
  const std::string id = ProbeAssignmentID("staging", 1234, hexID('f'), hexID('8'), hexID('3'),
                                           "desktop-refusal-probe.v1", "hello");
  EXPECT_EQ(ids.Of(hexID('3'), "desktop-refusal-probe.v1", "hello"), id);
  const std::string challenge = ProbeChallenge(id);
  auto offBy = [](std::string s, std::size_t at) {
    // Changes one digit to another hex digit; index 2 is the first digit after "0x" and 65 is the
    // last digit of a 66-character id.
    s[at] = s[at] == '0' ? '1' : '0';
    return s;
  };
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Restores the lower-case "x" so that only the digits change case.
    s[1] = 'x';
    return s;
  };
  struct Case {
    std::string text;
    bool want;
  };
  // The near misses: first or last digit changed, upper case, one character short, one character
  // long, prefix dropped, and empty.
  const Case id_cases[] = {
      {id, true},
      {offBy(id, 2), false},
      {offBy(id, 65), false},
      {upper(id), false},
      {id.substr(0, 65), false},
      {id + "0", false},
      {id.substr(2), false},
      {"", false},
  };
  for (const Case& c : id_cases) {
    EXPECT_EQ(ids.Matches(c.text, hexID('3'), "desktop-refusal-probe.v1", "hello"), c.want)
        << c.text;
  }
  // Another unit, or the same parts in other places, is another id.
  EXPECT_FALSE(ids.Matches(id, hexID('3'), "desktop-refusal-probe.v2", "hello"));
  // Profile and probe type swapped: the same parts in other positions.
  EXPECT_FALSE(ids.Matches(id, hexID('3'), "hello", "desktop-refusal-probe.v1"));
  // The same unit one round later.
  EXPECT_FALSE(AssignmentIDs("staging", 1235, hexID('f'), hexID('8'))
                   .Matches(id, hexID('3'), "desktop-refusal-probe.v1", "hello"));

  // For the challenge, index 33 is its last digit, and the uncut domain hash is one of the misses.
  const Case challenge_cases[] = {
      {challenge, true},
      {offBy(challenge, 33), false},
      {upper(challenge), false},
      {challenge + "0", false},
      {challenge.substr(0, 33), false},
      {DomainHashOf(kChallengeDomain, {id}), false},
      {"", false},
  };
  for (const Case& c : challenge_cases) {
    EXPECT_EQ(IsProbeChallenge(c.text, id), c.want) << c.text;
  }
  // A challenge is bound to its id: the right text checked against another id fails.
  EXPECT_FALSE(IsProbeChallenge(challenge, offBy(id, 2)));
}

TEST(ProbeIDsTest, ReceiptIDHashesTheAssignmentID) {
  const std::string id = hexID('b');
  EXPECT_EQ(ProbeReceiptID(id), Digest("velmo.relay.v2/probe.v1/receipt-id\n" + id));
  EXPECT_NE(ProbeReceiptID(id), ProbeReceiptID(hexID('c')));
}

TEST(ProbeIDsTest, ValueTables) {
  for (std::string_view code : failureCodes) EXPECT_TRUE(isFailureCode(code)) << code;
  // Case, a trailing space, and strings sorting before every code ("" and "a") or after every code
  // ("zzz") exercise both ends of the halving search.
  for (std::string_view code : {"", "dns", "HTTP", "http ", "zzz", "a"}) {
    EXPECT_FALSE(isFailureCode(code)) << code;
  }
  EXPECT_TRUE(isOneOf(membershipActions, "resume"));
  EXPECT_FALSE(isOneOf(membershipActions, "Join"));
  EXPECT_TRUE(isOneOf(proberStates, "EXPIRED"));
  EXPECT_FALSE(isOneOf(proberStates, "admitted"));
  EXPECT_TRUE(isOneOf(receiptVerdicts, "NEGATIVE_VOIDED"));
  EXPECT_FALSE(isOneOf(receiptVerdicts, "NEGATIVE"));
}

}  // namespace
}  // namespace dpwire
