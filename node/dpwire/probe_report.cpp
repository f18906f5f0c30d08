/*
 * Validates a probe report in two stages, first the general field formats and then the rules of
 * its OK or FAIL result. Only a report that passes both gets its canonical text, and the report id
 * and every signature are computed over that text. SignProbeReport copies the report, requires the
 * signer's NodeID to be the report's node, and then signs.
 */
#include "node/dpwire/probe_report.h"

#include "node/dpwire/canon.h"
#include "node/dpwire/keys.h"
#include "node/dpwire/patterns.h"
#include "node/dpwire/probe_ids.h"

namespace dpwire {

namespace {

// These field formats apply to both results; RTT must lie in [0, kMaxProbeRTTMillis], so 0 and
// 600000 pass while -1 and 600001 fail.
bool isGeneral(const ProbeReport& r) {
  return hexIDPattern.Match(r.Node) && IsEnv(r.Env) && r.Round > 0 &&
         hexIDPattern.Match(r.Assignment) && hexIDPattern.Match(r.Target) &&
         profilePattern.Match(r.Profile) && r.ProbeType == kProbeTypeHello &&
         hex16Pattern.Match(r.Challenge) && r.StartedAt > 0 && r.RTTMillis >= 0 &&
         r.RTTMillis <= kMaxProbeRTTMillis && r.IssuedAt > 0;
}

base::Error validateResult(const ProbeReport& r) {
  if (r.Result == kResultOK) {
    // OK needs no failure value, a hex-id evidence digest and a positive target time.
    if (r.Failure != kNoValue || !hexIDPattern.Match(r.Evidence) || r.TargetTime <= 0) {
      return base::Error::New("an OK probe report names its evidence and no failure");
    }
    return {};
  }
  if (r.Result == kResultFail) {
    // FAIL needs a listed failure code, no evidence and a target time of exactly zero.
    if (!isFailureCode(r.Failure) || r.Evidence != kNoValue || r.TargetTime != 0) {
      return base::Error::New("a FAIL probe report names its failure and no evidence");
    }
    return {};
  }
  // Any other result lands here, including lower-case "ok" or an empty string.
  return base::Error::New("probe report result must be OK or FAIL");
}

}  // namespace

base::Result<std::string> ProbeReport::Canonical() const {
  if (!isGeneral(*this)) return base::Error::New("probe report is malformed");
  // The general rules run first, so a report with result "ok" and round 0 gets the malformed
  // error, not the result error.
  if (base::Error err = validateResult(*this)) return err;
  // The line order here fixes the text that the digest and signatures cover; reordering the lines
  // changes every report id.
  return newCanon("probe-report", kProbePlane)
      .line("node", Node)
      .line("env", Env)
      .num("round", Round)
      .line("assignment", Assignment)
      .line("target", Target)
      .line("profile", Profile)
      .line("probe_type", ProbeType)
      .line("challenge", Challenge)
      .line("result", Result)
      .line("failure", Failure)
      .line("evidence", Evidence)
      .num("target_time", TargetTime)
      .num("started_at", StartedAt)
      .num("rtt_ms", RTTMillis)
      .num("issued_at", IssuedAt)
      .bytes();
}

base::Result<std::string> Digest(const ProbeReport& report) {
  base::Result<std::string> text = report.Canonical();
  if (!text.ok()) return text.error();
  return Digest(*text);
}

base::Result<SignedProbeReport> SignProbeReport(const Signer& signer, const ProbeReport& report) {
  SignedProbeReport out;
  static_cast<ProbeReport&>(out) = report;
  // This check comes before SignObject, so a wrong signer never reaches Sign.
  if (NodeIDOf(signer.Public()) != out.Node) {
    return base::Error::New("probe report: the signer is not the prober");
  }
  base::Result<std::string> sig = SignObject(out, signer);
  if (!sig.ok()) return sig.error();
  // V and Sig are set only once signing has succeeded.
  out.V = kProbeReportEnvelopeName;
  out.Sig = std::move(sig).value();
  return out;
}

}  // namespace dpwire
