/*
 * Checks NewReport, which turns a ProbeOutcome plus the reporting node, env, round, issue time and
 * assignment into a probe report. The fixtures agree with one another: the assignment's target,
 * challenge, endpoint, profile and digest match the hello's node, nonce, endpoint, selected
 * profile and digest, so an OK outcome built from them is reportable. The tests cover where each
 * report field comes from, that a FAIL report drops its evidence, how rtt becomes whole
 * milliseconds, and each refusal with its exact error text.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "node/dpprobe/hello_probe.h"
#include "node/dpwire/canon.h"
#include "node/dpwire/records_testutil.h"

namespace dpprobe {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// One time base for all fixtures: the hello's server_time, a start two seconds before it and, in
// the OK test, an issue time one second after, so each time field of a report can be told apart by
// value.
constexpr std::int64_t kServerTime = 1767225600;

dpwire::ProbeAssignment sampleAssignment() {
  dpwire::ProbeAssignment a;
  a.ID = dpwire::hexID('a');
  a.Target = dpwire::hexID('b');
  a.Profile = "probe.v1";
  a.ProbeType = "hello";
  a.Challenge = dpwire::hex16('c');
  a.Endpoint = "https://relay.example";
  a.DescriptorDigest = dpwire::hexID('d');
  return a;
}

dpwire::SignedHello sampleHello() {
  dpwire::SignedHello h;
  h.Node = dpwire::hexID('b');
  h.Env = "staging";
  h.Endpoint = "https://relay.example";
  h.Selected = "probe.v1";
  h.Offered = {"probe.v1"};
  h.ClientNonce = dpwire::hex16('c');
  h.ServerTime = kServerTime;
  h.DescriptorDigest = dpwire::hexID('d');
  h.Sig = "0x" + std::string(128, '0');
  return h;
}

ProbeOutcome okOutcome() {
  ProbeOutcome o;
  o.result = "OK";
  // An OK outcome carries "-" as its failure, and the report copies it unchanged.
  o.failure = "-";
  o.hello = sampleHello();
  o.started_at = kServerTime - 2;
  o.rtt = milliseconds(42);
  return o;
}

ProbeOutcome failOutcome(std::string failure) {
  ProbeOutcome o;
  o.result = "FAIL";
  o.failure = std::move(failure);
  o.started_at = kServerTime - 2;
  return o;
}

// The reporter's id ('7') becomes the report's Node, while the assignment's target ('b') becomes
// its Target. TargetTime is the hello's server_time, and the 42 ms rtt gives RTTMillis 42.
TEST(NewReportTest, OkReportNamesTheHellosEvidenceAndClock) {
  auto r =
      NewReport(dpwire::hexID('7'), "staging", 9, okOutcome(), kServerTime + 1, sampleAssignment());
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->Node, dpwire::hexID('7'));
  EXPECT_EQ(r->Env, "staging");
  EXPECT_EQ(r->Round, 9);
  EXPECT_EQ(r->Assignment, dpwire::hexID('a'));
  EXPECT_EQ(r->Target, dpwire::hexID('b'));
  EXPECT_EQ(r->Profile, "probe.v1");
  EXPECT_EQ(r->ProbeType, "hello");
  EXPECT_EQ(r->Challenge, dpwire::hex16('c'));
  EXPECT_EQ(r->Result, "OK");
  EXPECT_EQ(r->Failure, "-");
  EXPECT_EQ(r->Evidence, *dpwire::HelloEvidence(sampleHello()));
  EXPECT_EQ(r->TargetTime, kServerTime);
  EXPECT_EQ(r->StartedAt, kServerTime - 2);
  EXPECT_EQ(r->RTTMillis, 42);
  EXPECT_EQ(r->IssuedAt, kServerTime + 1);
}

TEST(NewReportTest, FailReportCarriesNoEvidence) {
  ProbeOutcome o = failOutcome("clock");
  o.hello = sampleHello();  // never attached by Execute, and not used if it were
  auto r = NewReport(dpwire::hexID('7'), "staging", 9, o, kServerTime, sampleAssignment());
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->Result, "FAIL");
  EXPECT_EQ(r->Failure, "clock");
  // A FAIL report's evidence is "-" and its TargetTime is 0, even though a hello is attached.
  EXPECT_EQ(r->Evidence, "-");
  EXPECT_EQ(r->TargetTime, 0);
}

// Rtt is cut to whole milliseconds toward zero and held within 0 to 600000. For example, 1999999
// ns gives 1, while 999999 ns and any negative value give 0. 600001 ms, 700 s and the largest
// Duration all give 600000. A FAIL outcome still carries its rtt.
TEST(NewReportTest, RoundTripInWholeMillisecondsWithinTheRange) {
  const struct {
    base::Duration rtt;
    std::int64_t ms;
  } cases[] = {
      {seconds(700), 600000},    {seconds(600), 600000},          {milliseconds(600001), 600000},
      {nanoseconds(1999999), 1}, {nanoseconds(999999), 0},        {milliseconds(-5), 0},
      {nanoseconds(-999999), 0}, {base::Duration::max(), 600000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rtt.count());
    ProbeOutcome o = failOutcome("timeout");
    o.rtt = c.rtt;
    auto r = NewReport(dpwire::hexID('7'), "staging", 9, o, kServerTime, sampleAssignment());
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->RTTMillis, c.ms);
  }
}

// Each case breaks one thing: a prober-side failure, or an OK outcome with no hello or with one
// whose Offered list is empty. Others use a failure code NewReport refuses ("dns", while "http"
// passes elsewhere), a zero start time, a node that is not a full id, or round 0.
TEST(NewReportTest, RefusesWhatCannotBeReported) {
  auto notReportable = failOutcome("request");
  notReportable.reportable = false;
  auto noHello = okOutcome();
  noHello.hello.reset();
  auto badHello = okOutcome();
  badHello.hello->Offered.clear();
  auto unknownCode = failOutcome("dns");
  auto noStart = failOutcome("http");
  noStart.started_at = 0;
  const struct {
    const char* name;
    ProbeOutcome o;
    std::string node;
    std::int64_t round;
    const char* error;
  } cases[] = {
      {"prober-side failure", notReportable, dpwire::hexID('7'), 9,
       "dpprobe: a prober-side failure is not reported"},
      {"OK without hello", noHello, dpwire::hexID('7'), 9,
       "dpprobe: an OK outcome without its hello"},
      {"malformed hello", badHello, dpwire::hexID('7'), 9, "hello is malformed"},
      {"unknown failure code", unknownCode, dpwire::hexID('7'), 9,
       "a FAIL probe report names its failure and no evidence"},
      {"no start time", noStart, dpwire::hexID('7'), 9, "probe report is malformed"},
      {"node is no NodeID", failOutcome("http"), "0x12", 9, "probe report is malformed"},
      {"round 0", failOutcome("http"), dpwire::hexID('7'), 0, "probe report is malformed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = NewReport(c.node, "staging", c.round, c.o, kServerTime, sampleAssignment());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), c.error);
  }
}

}  // namespace
}  // namespace dpprobe
