#include "node/dpwire/probe_ids.h"

#include <vector>

#include "node/dpwire/canon.h"

namespace dpwire {

namespace {

constexpr std::size_t kChallengeLength = 34;  // "0x" and 16 bytes of hex

}  // namespace

std::string ProbeAssignmentID(std::string_view env, std::int64_t round, std::string_view beacon,
                              std::string_view prober, std::string_view target,
                              std::string_view profile, std::string_view probe_type) {
  return DomainHash(
      kAssignmentIDDomain,
      {std::string(env), std::to_string(round), std::string(beacon), std::string(prober),
       std::string(target), std::string(profile), std::string(probe_type)});
}

std::string ProbeChallenge(std::string_view assignment_id) {
  return DomainHash(kChallengeDomain, {std::string(assignment_id)}).substr(0, kChallengeLength);
}

std::string ProbeReceiptID(std::string_view assignment_id) {
  return DomainHash(kReceiptIDDomain, {std::string(assignment_id)});
}

}  // namespace dpwire
