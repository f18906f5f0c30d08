#include "node/dpwire/probe_ids.h"

#include <gtest/gtest.h>

#include <string>

#include "node/dpwire/canon.h"
#include "node/dpwire/patterns.h"
#include "node/dpwire/records_testutil.h"

namespace dpwire {
namespace {

// The pre-images are spelled out here so that a change in part order or separators shows.
TEST(ProbeIDsTest, AssignmentIDHashesSevenPartsInOrder) {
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
  EXPECT_FALSE(hex16Pattern.Match(full));
}

TEST(ProbeIDsTest, ReceiptIDHashesTheAssignmentID) {
  const std::string id = hexID('b');
  EXPECT_EQ(ProbeReceiptID(id), Digest("velmo.relay.v2/probe.v1/receipt-id\n" + id));
  EXPECT_NE(ProbeReceiptID(id), ProbeReceiptID(hexID('c')));
}

TEST(ProbeIDsTest, ValueTables) {
  for (std::string_view code : failureCodes) EXPECT_TRUE(isFailureCode(code)) << code;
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
