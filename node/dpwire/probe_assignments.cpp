/*
 * Builds the canonical text of a probe assignment set, the bytes the set is signed over, and
 * refuses any set that breaks its rules. The header is judged first, then each entry in list order
 * against the one before it, and the first failure is returned with no text. One AssignmentIDs
 * value, built from the set's env, round, beacon and prober, serves the derivation check of every
 * entry.
 */
#include "node/dpwire/probe_assignments.h"

#include "node/dpwire/canon.h"
#include "node/dpwire/patterns.h"
#include "node/dpwire/probe_ids.h"

namespace dpwire {

namespace {

bool isHeader(const ProbeAssignments& s) {
  return tokenPattern.Match(s.Authority) && tokenPattern.Match(s.KeyID) && IsEnv(s.Env) &&
         s.Round > 0 && hexIDPattern.Match(s.Prober) && hexIDPattern.Match(s.RoundDigest) &&
         hexIDPattern.Match(s.Beacon) && s.ValidFrom > 0 && s.ExpiresAt > s.ValidFrom &&
         s.ReportUntil >= s.ExpiresAt && s.IssuedAt > 0 &&
         s.Assignments.size() <= kMaxProbeAssignments;
}

// The rules of one assignment in their fixed order; prev is the one before it or null.
base::Error validateAssignment(const ProbeAssignments& s, const AssignmentIDs& ids,
                               const ProbeAssignment& a, const ProbeAssignment* prev) {
  // Strict less-than on the id strings: equal neighbours, as from a repeated entry, fail here just
  // like descending ones.
  if (prev != nullptr && !(prev->ID < a.ID)) {
    return base::Error::New("assignments must be sorted by id and unique");
  }
  // Checked before derivation, so a target equal to the prober is refused even when its id was
  // derived correctly.
  if (a.Target == s.Prober) {
    return base::Error::New("an assignment never names its own prober as target");
  }
  if (!ids.Matches(a.ID, a.Target, a.Profile, a.ProbeType)) {
    return base::Error::New(
        "an assignment id does not derive from the round, the prober and its unit");
  }
  // Format comes after derivation: an upper-case target or a probe type other than "hello" can
  // still derive a matching id and is caught only here.
  if (!hexIDPattern.Match(a.ID) || !hexIDPattern.Match(a.Target) ||
      !profilePattern.Match(a.Profile) || a.ProbeType != kProbeTypeHello ||
      !hex16Pattern.Match(a.Challenge) || !IsProbeChallenge(a.Challenge, a.ID) ||
      !IsEndpoint(a.Endpoint) || !hexIDPattern.Match(a.DescriptorDigest)) {
    return base::Error::New("probe assignment is malformed");
  }
  return {};
}

}  // namespace

base::Result<std::string> ProbeAssignments::Canonical() const {
  if (!isHeader(*this)) return base::Error::New("probe assignment set header is malformed");
  canon c = newCanon("probe-assignments", kProbePlane);
  c.line("authority", Authority)
      .line("key_id", KeyID)
      .line("env", Env)
      .num("round", Round)
      .line("prober", Prober)
      .line("round_digest", RoundDigest)
      .line("beacon", Beacon)
      .num("valid_from", ValidFrom)
      .num("expires_at", ExpiresAt)
      .num("report_until", ReportUntil)
      .num("issued_at", IssuedAt);
  // Sums each entry's field lengths plus a fixed allowance, so the text buffer is reserved once
  // before any entry is written.
  std::size_t size = 0;
  for (const ProbeAssignment& a : Assignments) {
    size += a.ID.size() + a.Target.size() + a.Profile.size() + a.ProbeType.size() +
            a.Challenge.size() + a.Endpoint.size() + a.DescriptorDigest.size() + 20;
  }
  c.reserve(size);
  const AssignmentIDs ids(Env, Round, Beacon, Prober);
  for (std::size_t i = 0; i < Assignments.size(); ++i) {
    const ProbeAssignment& a = Assignments[i];
    if (base::Error err =
            validateAssignment(*this, ids, a, i > 0 ? &Assignments[i - 1] : nullptr)) {
      return err;
    }
    c.joined("assignment",
             {a.ID, a.Target, a.Profile, a.ProbeType, a.Challenge, a.Endpoint, a.DescriptorDigest});
  }
  return std::move(c).bytes();
}

}  // namespace dpwire
