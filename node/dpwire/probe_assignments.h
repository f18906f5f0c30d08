// The control plane's signed assignment set of one probe round for one prober: which
// targets to probe, under which profile, with which challenge. Plain values; any thread may
// canonicalise or verify a value it holds. No field is compared with the clock here.
#ifndef NODE_DPWIRE_PROBE_ASSIGNMENTS_H_
#define NODE_DPWIRE_PROBE_ASSIGNMENTS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "node/base/error.h"
#include "node/dpwire/envelope.h"
#include "node/dpwire/keys.h"
#include "node/dpwire/sign.h"

namespace dpwire {

// Envelope name ("v") of an assignment set.
inline constexpr std::string_view kProbeAssignmentsEnvelopeName = "relay-probe-assignments-v2";

// Most assignments one set may carry.
inline constexpr std::size_t kMaxProbeAssignments = 256;

// One probe to run: its id derives from the set and the unit (ProbeAssignmentID), its
// challenge from the id (ProbeChallenge).
struct ProbeAssignment {
  std::string ID;
  std::string Target;
  std::string Profile;
  std::string ProbeType;
  std::string Challenge;
  std::string Endpoint;
  std::string DescriptorDigest;

  template <class V>
  void Fields(V& v) {
    v.Field("id", ID);
    v.Field("target", Target);
    v.Field("profile", Profile);
    v.Field("probe_type", ProbeType);
    v.Field("challenge", Challenge);
    v.Field("endpoint", Endpoint);
    v.Field("descriptor_digest", DescriptorDigest);
  }
};

// The set, assignments strictly ascending by id. ValidFrom < ExpiresAt <= ReportUntil.
struct ProbeAssignments : Signable {
  std::string Authority;
  std::string KeyID;
  std::string Env;
  std::int64_t Round = 0;
  std::string Prober;  // the prober's NodeID
  std::string RoundDigest;
  std::string Beacon;
  std::int64_t ValidFrom = 0;
  std::int64_t ExpiresAt = 0;
  std::int64_t ReportUntil = 0;
  std::int64_t IssuedAt = 0;
  std::vector<ProbeAssignment> Assignments;

  // "probe assignment set header is malformed" (more than kMaxProbeAssignments included),
  // then for each assignment in order: "assignments must be sorted by id and unique", "an
  // assignment never names its own prober as target", "an assignment id does not derive
  // from the round, the prober and its unit", "probe assignment is malformed".
  base::Result<std::string> Canonical() const override;

  template <class V>
  void Fields(V& v) {
    v.Field("authority", Authority);
    v.Field("key_id", KeyID);
    v.Field("env", Env);
    v.Field("round", Round);
    v.Field("prober", Prober);
    v.Field("round_digest", RoundDigest);
    v.Field("beacon", Beacon);
    v.Field("valid_from", ValidFrom);
    v.Field("expires_at", ExpiresAt);
    v.Field("report_until", ReportUntil);
    v.Field("issued_at", IssuedAt);
    v.Field("assignments", Assignments);
  }
};

// The set as served: "v", the set's keys, "sig".
using ProbeAssignmentsEnvelope = KeyedEnvelope<ProbeAssignments, kProbeAssignmentsEnvelopeName>;

}  // namespace dpwire

#endif  // NODE_DPWIRE_PROBE_ASSIGNMENTS_H_
