/*
 * Derives the probe role's identifiers by hashing a domain string and newline-separated parts with
 * SHA-256. AssignmentIDs hashes the set-wide part once and copies that stream for each entry, so
 * Of and Matches add only target, profile and probe type. The challenge and the receipt id hash an
 * assignment id under their own domains.
 */
#include "node/dpwire/probe_ids.h"

#include <span>

#include "node/dpwire/canon.h"

namespace dpwire {

namespace {

constexpr std::size_t kChallengeLength = 34;  // "0x" and 16 bytes of hex

}  // namespace

AssignmentIDs::AssignmentIDs(std::string_view env, std::int64_t round, std::string_view beacon,
                             std::string_view prober) {
  // The round enters the hash as decimal text, so 1234 becomes "1234".
  const DecimalText round_text(round);
  prefix_.Update(kAssignmentIDDomain);
  for (std::string_view part : {env, round_text.view(), beacon, prober}) {
    prefix_.Update("\n").Update(part);
  }
}

Sha256Digest AssignmentIDs::digest(std::string_view target, std::string_view profile,
                                   std::string_view probe_type) const {
  // Copying the prefix leaves prefix_ untouched, so one AssignmentIDs value can serve every entry
  // of a set.
  Sha256Stream hash = prefix_;
  for (std::string_view part : {target, profile, probe_type}) hash.Update("\n").Update(part);
  return hash.Digest();
}

std::string AssignmentIDs::Of(std::string_view target, std::string_view profile,
                              std::string_view probe_type) const {
  return PrefixedHex(digest(target, profile, probe_type));
}

bool AssignmentIDs::Matches(std::string_view id, std::string_view target, std::string_view profile,
                            std::string_view probe_type) const {
  return IsPrefixedHexOf(id, digest(target, profile, probe_type));
}

std::string ProbeAssignmentID(std::string_view env, std::int64_t round, std::string_view beacon,
                              std::string_view prober, std::string_view target,
                              std::string_view profile, std::string_view probe_type) {
  return AssignmentIDs(env, round, beacon, prober).Of(target, profile, probe_type);
}

std::string ProbeChallenge(std::string_view assignment_id) {
  std::string hash = DomainHashOf(kChallengeDomain, {assignment_id});
  // Keeps "0x" and the first 32 hex digits, that is 16 bytes, of the hash text.
  hash.resize(kChallengeLength);
  return hash;
}

bool IsProbeChallenge(std::string_view challenge, std::string_view assignment_id) {
  // Hashes the same pre-image as ProbeChallenge (domain, a newline, the id); if the two differed
  // they would disagree. The challenge is then compared with the first (34 - 2) / 2 = 16 digest
  // bytes.
  const Sha256Digest d =
      Sha256Stream().Update(kChallengeDomain).Update("\n").Update(assignment_id).Digest();
  return IsPrefixedHexOf(challenge, std::span(d).first((kChallengeLength - 2) / 2));
}

std::string ProbeReceiptID(std::string_view assignment_id) {
  return DomainHashOf(kReceiptIDDomain, {assignment_id});
}

}  // namespace dpwire
