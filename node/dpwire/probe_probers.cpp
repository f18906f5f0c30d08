/*
 * Checks the control plane's prober entry and prober set and renders their canonical texts. Each
 * record's fields are checked in one expression, then written line by line through the canon
 * builder. The number rule inside num still rejects out-of-range values that the checks here let
 * through. The set checks its header first, then each line in order.
 */
#include "node/dpwire/probe_probers.h"

#include "node/dpwire/canon.h"
#include "node/dpwire/patterns.h"
#include "node/dpwire/probe_ids.h"

namespace dpwire {

namespace {

// Compared as a difference so that an issue time near the top of the range cannot
// overflow.
bool isProberWindow(std::int64_t issued_at, std::int64_t expires_at) {
  // Because issued_at > 0 and expires_at > issued_at hold first, the subtraction cannot overflow.
  // Issued at 1767225610, an expiry 300 s later passes, while 301 s later fails.
  return issued_at > 0 && expires_at > issued_at && expires_at - issued_at <= kMaxProberLifetime;
}

bool isAdmission(const Prober& p) {
  if (hasAdmissionWindow(p.State)) {
    // ADMITTED and PAUSED need 0 < RenewAfter <= AdmittedUntil, and equality is allowed.
    return p.AdmittedUntil > 0 && p.RenewAfter > 0 && p.RenewAfter <= p.AdmittedUntil;
  }
  // Negative values are left to the number rule of the text.
  return p.AdmittedUntil <= 0 && p.RenewAfter <= 0;
}

}  // namespace

base::Result<std::string> Prober::Canonical() const {
  if (!tokenPattern.Match(Authority) || !tokenPattern.Match(KeyID) || !IsEnv(Env) ||
      !hexIDPattern.Match(Node) || !isOneOf(proberStates, State) ||
      (Reason != kNoValue && !tokenPattern.Match(Reason)) || !isAdmission(*this) ||
      Generation <= 0 || !isProberWindow(IssuedAt, ExpiresAt)) {
    return base::Error::New("prober entry is malformed");
  }
  return newCanon("prober", kProbePlane)
      .line("authority", Authority)
      .line("key_id", KeyID)
      .line("env", Env)
      .line("node", Node)
      .line("state", State)
      .line("reason", Reason)
      .num("admitted_until", AdmittedUntil)
      .num("renew_after", RenewAfter)
      .num("generation", Generation)
      .num("issued_at", IssuedAt)
      .num("expires_at", ExpiresAt)
      .bytes();
}

base::Result<std::string> ProberSet::Canonical() const {
  if (!tokenPattern.Match(Authority) || !tokenPattern.Match(KeyID) || !IsEnv(Env) ||
      Generation <= 0 || !isProberWindow(IssuedAt, ExpiresAt)) {
    return base::Error::New("prober set header is malformed");
  }
  canon c = newCanon("probers", kProbePlane);
  c.line("authority", Authority)
      .line("key_id", KeyID)
      .line("env", Env)
      .num("generation", Generation)
      .num("issued_at", IssuedAt)
      .num("expires_at", ExpiresAt);
  // For each entry the line rule is checked before the order rule, so the first bad entry's own
  // fault wins over an ordering fault found later.
  for (std::size_t i = 0; i < Probers.size(); ++i) {
    const ProberLine& p = Probers[i];
    if (!hexIDPattern.Match(p.Node) || p.AdmittedUntil <= 0) {
      return base::Error::New("prober line is malformed");
    }
    // The strict < on node strings rejects both a repeated node and a descending pair.
    if (i > 0 && !(Probers[i - 1].Node < p.Node)) {
      return base::Error::New("probers must be sorted and unique");
    }
    c.line("prober", p.Node + " " + std::to_string(p.AdmittedUntil));
  }
  return c.bytes();
}

}  // namespace dpwire
