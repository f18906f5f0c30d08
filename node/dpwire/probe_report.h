// The node's signed result of one probe assignment, its digest (the report id a receipt
// names) and the operation that signs it with the node's own key. Plain values; any thread
// may build, sign or canonicalise a value it holds.
#ifndef NODE_DPWIRE_PROBE_REPORT_H_
#define NODE_DPWIRE_PROBE_REPORT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "node/base/error.h"
#include "node/dpwire/envelope.h"
#include "node/dpwire/sign.h"

namespace dpwire {

// Envelope name ("v") of a probe report.
inline constexpr std::string_view kProbeReportEnvelopeName = "relay-probe-report-v2";

// Longest round-trip time a report may carry, in milliseconds.
inline constexpr std::int64_t kMaxProbeRTTMillis = 600000;

// One probe's outcome. "OK" names the hello's digest as evidence (HelloEvidence) and the
// target's clock; "FAIL" names one of failureCodes and neither.
struct ProbeReport : Signable {
  std::string Node;  // the prober's NodeID
  std::string Env;
  std::int64_t Round = 0;
  std::string Assignment;
  std::string Target;
  std::string Profile;
  std::string ProbeType;
  std::string Challenge;
  std::string Result;    // "OK" or "FAIL"
  std::string Failure;   // "-" for OK
  std::string Evidence;  // "-" for FAIL
  std::int64_t TargetTime = 0;
  std::int64_t StartedAt = 0;
  std::int64_t RTTMillis = 0;
  std::int64_t IssuedAt = 0;

  // "probe report is malformed" for the general rules, then "an OK probe report names its
  // evidence and no failure", "a FAIL probe report names its failure and no evidence" or
  // "probe report result must be OK or FAIL".
  base::Result<std::string> Canonical() const override;

  template <class V>
  void Fields(V& v) {
    v.Field("node", Node);
    v.Field("env", Env);
    v.Field("round", Round);
    v.Field("assignment", Assignment);
    v.Field("target", Target);
    v.Field("profile", Profile);
    v.Field("probe_type", ProbeType);
    v.Field("challenge", Challenge);
    v.Field("result", Result);
    v.Field("failure", Failure);
    v.Field("evidence", Evidence);
    v.Field("target_time", TargetTime);
    v.Field("started_at", StartedAt);
    v.Field("rtt_ms", RTTMillis);
    v.Field("issued_at", IssuedAt);
  }
};

// The report as sent: "v", the report's keys, "sig".
using SignedProbeReport = NamedSignedRecord<ProbeReport>;

// The report id: Digest of the report's canonical text, or the report's error.
base::Result<std::string> Digest(const ProbeReport& report);

// Signs a copy of report with signer, whose NodeID must be the report's node ("probe
// report: the signer is not the prober", decided before anything is signed; an es256
// signer has no NodeID and never qualifies). Validation and signing errors are returned.
base::Result<SignedProbeReport> SignProbeReport(const Signer& signer, const ProbeReport& report);

}  // namespace dpwire

#endif  // NODE_DPWIRE_PROBE_REPORT_H_
