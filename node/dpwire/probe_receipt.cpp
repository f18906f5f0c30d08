/*
 * Checks a signed probe receipt and renders its canonical text. One expression tests every field
 * and the links between them: the receipt id derived from the assignment, a target distinct from
 * the prober, the work units implied by the verdict, and time order. Only a receipt that passes
 * all of them is written through the canon builder.
 */
#include "node/dpwire/probe_receipt.h"

#include "node/dpwire/canon.h"
#include "node/dpwire/patterns.h"
#include "node/dpwire/probe_ids.h"

namespace dpwire {

base::Result<std::string> ProbeReceipt::Canonical() const {
  // VERIFIED yields 1 and any other verdict 0. A VERIFIED receipt with WorkUnits 0, or a refused
  // one with 1, is therefore malformed.
  const std::int64_t units = Verdict == kVerdictVerified ? 1 : 0;
  if (!tokenPattern.Match(Authority) || !tokenPattern.Match(KeyID) || !IsEnv(Env) ||
      !hexIDPattern.Match(Assignment) || Receipt != ProbeReceiptID(Assignment) || Seq <= 0 ||
      Round <= 0 || !hexIDPattern.Match(Prober) || !hexIDPattern.Match(Target) ||
      Target == Prober || !profilePattern.Match(Profile) || ProbeType != kProbeTypeHello ||
      !hexIDPattern.Match(Report) || !isOneOf(receiptVerdicts, Verdict) || WorkUnits != units ||
      AcceptedAt <= 0 || IssuedAt < AcceptedAt) {
    return base::Error::New("probe receipt is malformed");
  }
  return newCanon("probe-receipt", kProbePlane)
      .line("authority", Authority)
      .line("key_id", KeyID)
      .line("env", Env)
      .line("receipt", Receipt)
      .num("seq", Seq)
      .line("assignment", Assignment)
      .num("round", Round)
      .line("prober", Prober)
      .line("target", Target)
      .line("profile", Profile)
      .line("probe_type", ProbeType)
      .line("report", Report)
      .line("verdict", Verdict)
      .num("work_units", WorkUnits)
      .num("accepted_at", AcceptedAt)
      .num("issued_at", IssuedAt)
      .bytes();
}

}  // namespace dpwire
