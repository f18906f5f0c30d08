#include "node/dpwire/probe_ids.h"

#include "node/dpwire/canon.h"

namespace dpwire {

namespace {

constexpr std::size_t kChallengeLength = 34;  // "0x" and 16 bytes of hex

}  // namespace

std::string ProbeAssignmentID(std::string_view env, std::int64_t round, std::string_view beacon,
                              std::string_view prober, std::string_view target,
                              std::string_view profile, std::string_view probe_type) {
  const DecimalText round_text(round);
  return DomainHashOf(kAssignmentIDDomain,
                      {env, round_text.view(), beacon, prober, target, profile, probe_type});
}

std::string ProbeChallenge(std::string_view assignment_id) {
  std::string hash = DomainHashOf(kChallengeDomain, {assignment_id});
  hash.resize(kChallengeLength);
  return hash;
}

std::string ProbeReceiptID(std::string_view assignment_id) {
  return DomainHashOf(kReceiptIDDomain, {assignment_id});
}

}  // namespace dpwire
