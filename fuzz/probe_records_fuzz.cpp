// Feeds arbitrary bytes to the strict decoding of the probe service's answers (prober
// entry, prober set, assignment set, receipt, bare and in the objects that carry them) and
// of the node's own requests, then canonicalises and verifies whatever decoded. Beyond not
// crashing: a record with a text keeps that text through a round trip of its own JSON, the
// text has the canonical form, and an accepted assignment set derives every id and
// challenge it names.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/record_checks.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/keys.h"
#include "node/dpwire/probe_answers.h"
#include "node/dpwire/probe_assignments.h"
#include "node/dpwire/probe_ids.h"
#include "node/dpwire/probe_membership.h"
#include "node/dpwire/probe_probers.h"
#include "node/dpwire/probe_receipt.h"
#include "node/dpwire/probe_report.h"
#include "node/dpwire/sign.h"
#include "node/dpwire/strict_json.h"

namespace {

using fuzz::CheckCanonicalText;
using fuzz::SeedKeys;

void checkDerivations(const dpwire::ProbeAssignments& s) {
  for (const dpwire::ProbeAssignment& a : s.Assignments) {
    if (a.Target == s.Prober || a.Challenge != dpwire::ProbeChallenge(a.ID) ||
        a.ID != dpwire::ProbeAssignmentID(s.Env, s.Round, s.Beacon, s.Prober, a.Target, a.Profile,
                                          a.ProbeType)) {
      std::abort();
    }
  }
}

// Canonicalises a decoded record; when it has a text, re-encodes, decodes strictly again
// and expects the same text.
template <class R>
void roundTrip(const R& r) {
  base::Result<std::string> text = r.Canonical();
  if (!text.ok()) return;
  CheckCanonicalText(*text);
  if constexpr (requires { r.Assignments; }) checkDerivations(r);
  R again;
  if (dpwire::DecodeStrictJSON(dpwire::EncodeJSON(r), &again)) std::abort();
  base::Result<std::string> text2 = again.Canonical();
  if (!text2.ok() || *text2 != *text) std::abort();
}

template <class E>
void served(const E& e) {
  roundTrip(e);
  base::Error err = e.Verify(SeedKeys());
  if (err.ok() && !e.Canonical().ok()) std::abort();
}

template <class E>
void servedBare(std::string_view data) {
  E e;
  if (!dpwire::DecodeStrictJSON(data, &e)) served(e);
}

template <class R>
void nodeSigned(std::string_view data) {
  R r;
  if (dpwire::DecodeStrictJSON(data, &r)) return;
  roundTrip(r);
  base::Result<dpwire::PublicKey> key = dpwire::NodeKey(r.Node);
  if (key.ok()) (void)dpwire::VerifyObject(r, *key, r.Sig);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  servedBare<dpwire::ProberEnvelope>(in);
  servedBare<dpwire::ProberSetEnvelope>(in);
  servedBare<dpwire::ProbeAssignmentsEnvelope>(in);
  servedBare<dpwire::ProbeReceiptEnvelope>(in);
  if (dpwire::ProberAnswer a; !dpwire::DecodeStrictJSON(in, &a) && a.Prober) served(*a.Prober);
  if (dpwire::AssignmentsAnswer a; !dpwire::DecodeStrictJSON(in, &a) && a.Assignments) {
    served(*a.Assignments);
  }
  if (dpwire::ReceiptPage p; !dpwire::DecodeStrictJSON(in, &p)) {
    for (const dpwire::ProbeReceiptEnvelope& r : p.Receipts) served(r);
  }
  nodeSigned<dpwire::SignedProbeMembership>(in);
  nodeSigned<dpwire::SignedProbeReport>(in);
  if (dpwire::SignedProbeReport r; !dpwire::DecodeStrictJSON(in, &r)) (void)dpwire::Digest(r);
  return 0;
}
