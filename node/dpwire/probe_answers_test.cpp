// The probe service's answer shapes as they stand on the wire: the node, the devnet's probe
// service and the fuzz targets all encode and decode through them, so these texts, written
// out by hand, are what keeps the member names, their order and the left-out members fixed.
#include "node/dpwire/probe_answers.h"

#include <gtest/gtest.h>

#include <string>

#include "node/dpwire/json_fields.h"
#include "node/dpwire/strict_json.h"

namespace dpwire {
namespace {

// The records inside are default values: only the wrapping is under test here.
const std::string kEntry = EncodeJSON(ProberEnvelope{});
const std::string kSet = EncodeJSON(ProbeAssignmentsEnvelope{});
const std::string kReceipt = EncodeJSON(ProbeReceiptEnvelope{});
const std::string kHello = EncodeJSON(SignedHello{});
const std::string kReport = EncodeJSON(SignedProbeReport{});
const std::string kDigest = "0x" + std::string(64, 'a');

// Decodes text strictly into T and expects it written back byte for byte.
template <class T>
void expectWire(const std::string& text) {
  T v;
  base::Error err = DecodeStrictJSON(text, &v);
  ASSERT_TRUE(err.ok()) << err.text();
  EXPECT_EQ(EncodeJSON(v), text);
}

TEST(ProbeAnswersTest, AnswersKeepTheirWireText) {
  struct Case {
    const char* name;
    void (*check)(const std::string&);
    std::string text;
  };
  const Case cases[] = {
      {"entry", expectWire<ProberAnswer>, R"({"prober":)" + kEntry + "}"},
      {"no entry", expectWire<ProberAnswer>, R"({"prober":null})"},
      {"assignment set", expectWire<AssignmentsAnswer>, R"({"assignments":)" + kSet + "}"},
      {"empty receipt page", expectWire<ReceiptPage>, R"({"receipts":[],"next_after":0})"},
      {"receipt page", expectWire<ReceiptPage>,
       R"({"receipts":[)" + kReceipt + "," + kReceipt + R"(],"next_after":7})"},
      {"accepted report", expectWire<ReportAnswer>,
       R"({"status":"ACCEPTED","report":")" + kDigest + R"(","receipt":)" + kReceipt +
           R"(,"server_time":1700000000})"},
      {"pending report", expectWire<ReportAnswer>,
       R"({"status":"PENDING_CORROBORATION","report":")" + kDigest +
           R"(","decided_after":1700000600,"server_time":1700000000})"},
      {"pending report without a decision time", expectWire<ReportAnswer>,
       R"({"status":"PENDING_CORROBORATION","report":")" + kDigest +
           R"(","server_time":1700000000})"},
      {"OK report request", expectWire<ReportRequest>,
       R"({"hello":)" + kHello + R"(,"report":)" + kReport + "}"},
      {"FAIL report request", expectWire<ReportRequest>, R"({"report":)" + kReport + "}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(c.text);
  }
}

TEST(ProbeAnswersTest, AMissingOrNullRecordStaysAbsent) {
  for (const char* text : {"{}", R"({"prober":null})"}) {
    ProberAnswer a;
    ASSERT_TRUE(DecodeStrictJSON(text, &a).ok()) << text;
    EXPECT_FALSE(a.Prober.has_value()) << text;
  }
  AssignmentsAnswer s;
  ASSERT_TRUE(DecodeStrictJSON(R"({"assignments":null})", &s).ok());
  EXPECT_FALSE(s.Assignments.has_value());
}

}  // namespace
}  // namespace dpwire
