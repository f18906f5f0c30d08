// The probe service's rounds: one assignment set per round and admitted prober, drawn from
// the directory's nodes; report intake with the checks a control plane makes; receipts.
#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "devnet/fake_relays.h"
#include "devnet/probe_service.h"
#include "devnet/probe_service_wire.h"
#include "node/dpwire/canon.h"
#include "node/dpwire/error_body.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/keys.h"
#include "node/dpwire/probe_answers.h"
#include "node/dpwire/probe_ids.h"
#include "node/dpwire/strict_json.h"

namespace devnet {
namespace {

using probe_wire::shapeBody;
using probe_wire::signOrEmpty;
using probe_wire::spoil;

// Issued sets are kept this long after their report window, so a late report is answered
// "round closed" rather than "unknown assignment".
constexpr std::int64_t kKeepClosedSets = 3600;
// A node's clock tolerance for assignment windows.
constexpr std::int64_t kNodeTolerance = 120;

constexpr std::string_view kBeaconDomain = "velmo-devnet/probe.v1/beacon";
constexpr std::string_view kRoundDigestDomain = "velmo-devnet/probe.v1/round-digest";

// Empty when hello is the target's signed answer to exactly assignment a and report's
// evidence is its digest; else why not.
std::string checkHello(const dpwire::SignedHello& hello, const dpwire::ProbeAssignment& a,
                       const dpwire::ProbeReport& report) {
  // NodeKey derives the target's public key from its node id. A key that cannot be derived is
  // refused, and so is any truthy result from VerifyObject, which the code treats as a failed
  // check.
  base::Result<dpwire::PublicKey> key = dpwire::NodeKey(a.Target);
  if (!key.ok() || dpwire::VerifyObject(hello, *key, hello.Sig)) {
    return "the hello is not signed by the target";
  }
  // Every field the node echoes must match the assignment: the nonce must be the challenge, the
  // selected profile must be the assigned profile, and the endpoint and node must match too. The
  // env must also match the report's env, so a hello taken for another assignment or env is
  // refused.
  if (hello.Node != a.Target || hello.ClientNonce != a.Challenge || hello.Selected != a.Profile ||
      hello.Endpoint != a.Endpoint || hello.Env != report.Env) {
    return "the hello does not answer this assignment";
  }
  // The report must carry the digest that HelloEvidence computes over this exact hello, and the
  // target time it reports must be the hello's ServerTime.
  base::Result<std::string> evidence = dpwire::HelloEvidence(hello);
  if (!evidence.ok() || *evidence != report.Evidence || hello.ServerTime != report.TargetTime) {
    return "the report's evidence is not the hello";
  }
  return {};
}

}  // namespace

// Returns the smallest length of at least `shortest` seconds whose epoch-aligned round at `now`
// still has `left` seconds to run. For example, with now=100, shortest=60 and left=30, length 60
// leaves 20 s (100%60=40) and 64 leaves 28. Length 65 leaves 30 (100%65=35), so 65 is returned.
std::int64_t RoundSecondsLeaving(std::int64_t now, std::int64_t shortest, std::int64_t left) {
  shortest = std::max<std::int64_t>(1, shortest);
  // Asking for more than a round of the shortest length can hold is capped at shortest-1. For
  // example, shortest 60 with left 600 looks for 59 s. Any other request would loop further than
  // needed.
  left = std::clamp<std::int64_t>(left, 0, shortest - 1);
  // A negative time counts as 0, where every length has all of itself left, so the result is
  // `shortest`.
  now = std::max<std::int64_t>(0, now);
  // The remainders of neighbouring lengths lie far apart, so a length with the time left
  // comes after a few steps (and any length above now has all of it left).
  for (std::int64_t period = shortest;; ++period) {
    if (period - now % period >= left) return period;
  }
}

std::int64_t WholeTestRoundSeconds() {
  // Hour-long or longer rounds with at least half an hour still to run from the wall clock, so a
  // test run that starts just before an hour boundary does not cross into a new round.
  return RoundSecondsLeaving(static_cast<std::int64_t>(std::time(nullptr)), 3600, 1800);
}

std::int64_t ProbeService::CurrentRound() const {
  // The clock is read before the lock is taken, and the round is the integer quotient of the time
  // by the round length.
  const std::int64_t t = now();
  std::lock_guard lock(mu_);
  return t / state_.round_seconds;
}

dpwire::ProbeAssignments ProbeService::buildSetLocked(
    const std::string& node, std::int64_t round, std::int64_t now,
    const std::vector<dpwire::DirNode>& nodes) const {
  const std::int64_t period = state_.round_seconds;
  dpwire::ProbeAssignments s;
  s.Authority = options_.authority;
  s.Env = cp_.env();
  s.Round = round;
  s.Prober = node;
  // The beacon depends only on env and round, so it is the same for every prober in a round. The
  // round digest also includes the prober.
  s.Beacon = dpwire::DomainHash(kBeaconDomain, {s.Env, std::to_string(round)});
  s.RoundDigest = dpwire::DomainHash(kRoundDigestDomain, {s.Env, std::to_string(round), node});
  // Epoch-aligned window: round r covers [r*period, (r+1)*period). Reports are still taken until
  // report_grace_seconds after the end.
  s.ValidFrom = round * period;
  s.ExpiresAt = s.ValidFrom + period;
  s.ReportUntil = s.ExpiresAt + options_.report_grace_seconds;
  s.IssuedAt = now;

  // Every (target, profile) unit but the prober's own, in a fixed order; each round starts
  // at another unit so that rounds spread over the directory.
  std::vector<std::pair<const dpwire::DirNode*, std::string>> units;
  for (const dpwire::DirNode& n : nodes) {
    if (n.Node == node) continue;
    for (const std::string& profile : n.Profiles) units.emplace_back(&n, profile);
  }
  // For example, 5 units, per_round 3 and round 12 start at unit 12%5=2 and take units 2, 3 and 4,
  // wrapping around at the end. If there are no units, nothing is taken and the modulo is never
  // reached.
  const std::size_t count = std::min<std::size_t>(units.size(), state_.per_round);
  const std::size_t start = units.empty() ? 0 : static_cast<std::size_t>(round) % units.size();
  for (std::size_t i = 0; i < count; ++i) {
    const auto& [n, profile] = units[(start + i) % units.size()];
    dpwire::ProbeAssignment a;
    a.Target = n->Node;
    a.Profile = profile;
    a.ProbeType = std::string(dpwire::kProbeTypeHello);
    a.ID =
        dpwire::ProbeAssignmentID(s.Env, round, s.Beacon, node, a.Target, a.Profile, a.ProbeType);
    a.Challenge = dpwire::ProbeChallenge(a.ID);
    a.Endpoint = n->Endpoint;
    a.DescriptorDigest = n->DescriptorDigest;
    s.Assignments.push_back(std::move(a));
  }
  // The sort comes after selection, so the wire order is by ID and not by rotation. The index that
  // issueLocked records refers to this sorted order.
  std::sort(s.Assignments.begin(), s.Assignments.end(),
            [](const dpwire::ProbeAssignment& a, const dpwire::ProbeAssignment& b) {
              return a.ID < b.ID;
            });
  return s;
}

const dpwire::ProbeAssignments& ProbeService::issueLocked(
    const std::string& node, std::int64_t round, std::int64_t now,
    const std::vector<dpwire::DirNode>& nodes) {
  // Pruning runs on every issue, so stale sets and their IDs are dropped before a new set is
  // stored.
  pruneLocked(now);
  auto& rounds = state_.sets[node];
  auto it = rounds.find(round);
  // A set once issued for (prober, round) is returned unchanged. Directory changes therefore show
  // only in a later round.
  if (it != rounds.end()) return it->second;
  dpwire::ProbeAssignments s = buildSetLocked(node, round, now, nodes);
  for (std::size_t i = 0; i < s.Assignments.size(); ++i) {
    // The by_id entries let report() find the set and position of an assignment from its ID alone.
    state_.by_id[s.Assignments[i].ID] = Issued{node, round, i};
  }
  return rounds.emplace(round, std::move(s)).first->second;
}

void ProbeService::pruneLocked(std::int64_t now) {
  for (auto& [node, rounds] : state_.sets) {
    for (auto it = rounds.begin(); it != rounds.end();) {
      // A set is kept while now ≤ ReportUntil + 3600. With ReportUntil 1000, it is still kept at
      // 4600 and dropped at 4601.
      if (it->second.ReportUntil + kKeepClosedSets >= now) {
        ++it;
        continue;
      }
      for (const dpwire::ProbeAssignment& a : it->second.Assignments) {
        // The IDs of the set are dropped from both indexes together. A report for them afterwards
        // is "unknown assignment", and the duplicate record goes with them.
        state_.by_id.erase(a.ID);
        state_.reported.erase(a.ID);
      }
      it = rounds.erase(it);
    }
  }
}

dpwire::ProbeAssignmentsEnvelope ProbeService::signAssignmentsLocked(
    const dpwire::ProbeAssignments& set, ProbeFault fault) const {
  dpwire::ProbeAssignmentsEnvelope e;
  // This copies the unsigned set into the envelope's base part. The caller's stored set is not
  // changed by any fault added below.
  static_cast<dpwire::ProbeAssignments&>(e) = set;
  e.V = std::string(dpwire::kProbeAssignmentsEnvelopeName);
  e.KeyID = probeKeyID(state_.alg);
  // The injected self-target assignment appears only in this signed copy. It never enters by_id,
  // so a report for it is refused as unknown.
  if (fault == ProbeFault::kSelfTarget) {
    dpwire::ProbeAssignment a;
    a.Target = e.Prober;
    a.Profile = std::string(kRelayProfile);
    a.ProbeType = std::string(dpwire::kProbeTypeHello);
    a.ID = dpwire::ProbeAssignmentID(e.Env, e.Round, e.Beacon, e.Prober, a.Target, a.Profile,
                                     a.ProbeType);
    a.Challenge = dpwire::ProbeChallenge(a.ID);
    a.Endpoint = cp_.BaseUrl() + "/relay/self";
    a.DescriptorDigest = dpwire::Digest("descriptor of " + e.Prober);
    // It is inserted at its ID's position so that the assignments stay sorted by ID, as
    // buildSetLocked left them.
    auto pos = std::lower_bound(e.Assignments.begin(), e.Assignments.end(), a,
                                [](const dpwire::ProbeAssignment& x,
                                   const dpwire::ProbeAssignment& y) { return x.ID < y.ID; });
    e.Assignments.insert(pos, std::move(a));
  }
  e.Sig = signProbe(e, state_.alg);
  // The signature is spoiled after signing, so the body stays well-formed but fails verification.
  if (fault == ProbeFault::kBadSignature) spoil(e.Sig);
  return e;
}

base::Result<dpwire::ProbeAssignmentsEnvelope> ProbeService::SignedAssignments(
    const std::string& node) {
  // The directory is read before the lock is taken.
  const std::vector<dpwire::DirNode> nodes = cp_.DirectoryNodes();
  const std::int64_t t = now();
  std::lock_guard lock(mu_);
  // Expiry runs before the admission check, so an admission whose time has run out is refused
  // here.
  expireLocked(t);
  auto it = state_.entries.find(node);
  if (it == state_.entries.end() || it->second.State != dpwire::kProberAdmitted) {
    return base::Error::New("devnet: the prober is not admitted");
  }
  return signAssignmentsLocked(issueLocked(node, t / state_.round_seconds, t, nodes),
                               ProbeFault::kNone);
}

void ProbeService::assignments(const std::string& node, httplib::Response& res, ProbeFault fault) {
  const std::vector<dpwire::DirNode> nodes = cp_.DirectoryNodes();
  const std::int64_t t = now();
  std::unique_lock lock(mu_);
  expireLocked(t);
  // Unlike SignedAssignments, HTTP callers are told apart: a missing entry gets 404 and a present
  // but not admitted entry gets 409.
  auto it = state_.entries.find(node);
  if (it == state_.entries.end()) {
    lock.unlock();
    WriteErrorBody(res, 404, dpwire::kCodeNotFound, "no prober entry for this node");
    return;
  }
  if (it->second.State != dpwire::kProberAdmitted) {
    lock.unlock();
    WriteErrorBody(res, 409, dpwire::kCodeNodeNotAdmitted, "the prober is not admitted");
    return;
  }
  const std::int64_t period = state_.round_seconds;
  dpwire::ProbeAssignmentsEnvelope e;
  if (fault == ProbeFault::kExpired) {
    // A round whose report window closed more than the node's tolerance ago.
    const std::int64_t past = std::max<std::int64_t>(
        1, (t - kNodeTolerance - 1) / period - 2 - options_.report_grace_seconds / period);
    // This is built but never issued, so it is not stored and its IDs are unknown to report().
    e = signAssignmentsLocked(buildSetLocked(node, past, t, nodes), fault);
  } else {
    e = signAssignmentsLocked(issueLocked(node, t / period, t, nodes), fault);
  }
  lock.unlock();
  dpwire::AssignmentsAnswer ans;
  ans.Assignments = std::move(e);
  answer(res, shapeBody(dpwire::EncodeJSONValue(ans), fault));
}

dpwire::ProbeReceiptEnvelope ProbeService::fileReceiptLocked(const dpwire::ProbeReport& report,
                                                             const std::string& digest,
                                                             std::int64_t now) {
  // Receipts are kept per prober. Seq starts at 1 and is one more than that prober's last receipt,
  // so a prober's sequence rises without gaps.
  std::vector<dpwire::ProbeReceiptEnvelope>& list = state_.receipts[report.Node];
  dpwire::ProbeReceiptEnvelope r;
  r.V = std::string(dpwire::kProbeReceiptEnvelopeName);
  r.Authority = options_.authority;
  r.KeyID = probeKeyID(state_.alg);
  r.Env = report.Env;
  r.Receipt = dpwire::ProbeReceiptID(report.Assignment);
  r.Seq = list.empty() ? 1 : list.back().Seq + 1;
  r.Assignment = report.Assignment;
  r.Round = report.Round;
  r.Prober = report.Node;
  r.Target = report.Target;
  r.Profile = report.Profile;
  r.ProbeType = report.ProbeType;
  r.Report = digest;
  // The verdict depends only on whether the result is OK. The service's configured verdicts are
  // used, not any evidence grading.
  r.Verdict = report.Result == dpwire::kResultOK ? state_.ok_verdict : state_.fail_verdict;
  // A negative work_units means the units are derived: 1 for a VERIFIED verdict and 0 otherwise. A
  // value of 0 or more overrides this.
  r.WorkUnits =
      state_.work_units >= 0 ? state_.work_units : (r.Verdict == dpwire::kVerdictVerified ? 1 : 0);
  r.AcceptedAt = now;
  r.IssuedAt = now;
  // The receipt is signed before it is stored, so both the stored copy and the returned copy carry
  // a valid signature.
  r.Sig = signProbe(r, state_.alg);
  list.push_back(r);
  return r;
}

void ProbeService::report(const std::string& body, httplib::Response& res, ProbeFault fault) {
  dpwire::ReportRequest req;
  // The body is parsed and the signature and freshness are checked before the lock is taken, so
  // malformed or unsigned requests never touch the shared state.
  if (base::Error err = dpwire::DecodeStrictJSON(body, &req)) {
    WriteErrorBody(res, 400, dpwire::kCodeBadRequest, "report request is malformed: " + err.text());
    return;
  }
  const dpwire::SignedProbeReport& r = req.Report;
  if (!probe_wire::checkSignedRequest(r, dpwire::kProbeReportEnvelopeName, cp_.env(), "report",
                                      "not a relay-probe-report-v2 report", res)) {
    return;
  }
  base::Result<std::string> digest = dpwire::Digest(static_cast<const dpwire::ProbeReport&>(r));
  if (!digest.ok()) {
    WriteErrorBody(res, 400, dpwire::kCodeBadRequest, digest.error().text());
    return;
  }

  const std::int64_t t = now();
  std::unique_lock lock(mu_);
  expireLocked(t);
  auto refuse = [&](int status, std::string_view code, std::string_view why) {
    lock.unlock();
    WriteErrorBody(res, status, code, why);
  };
  auto entry = state_.entries.find(r.Node);
  // hasAdmissionWindow decides which entry states may still report. In the tests, an entry that
  // has left is refused here first, before any assignment check.
  if (entry == state_.entries.end() || !dpwire::hasAdmissionWindow(entry->second.State)) {
    return refuse(409, dpwire::kCodeNodeNotAdmitted, "the prober is not admitted");
  }
  auto issued = state_.by_id.find(r.Assignment);
  if (issued == state_.by_id.end() || issued->second.prober != r.Node) {
    return refuse(400, dpwire::kCodeUnknownAssignment, "no such assignment for this prober");
  }
  // The by_id entry and its set are pruned together, so the set for this round is present. The
  // index refers to the ID-sorted order.
  const dpwire::ProbeAssignments& set = state_.sets[r.Node][issued->second.round];
  const dpwire::ProbeAssignment& a = set.Assignments.at(issued->second.index);
  if (r.Round != set.Round || r.Target != a.Target || r.Profile != a.Profile ||
      r.ProbeType != a.ProbeType || r.Challenge != a.Challenge) {
    return refuse(400, dpwire::kCodeReportMismatch, "the report does not match its assignment");
  }
  // The round-closed check comes after the mismatch checks. A late report for a set still within
  // the keep period gets 409. Once the set is pruned, the same report gets "unknown assignment".
  if (t > set.ReportUntil)
    return refuse(409, dpwire::kCodeRoundClosed, "the round takes no more reports");
  // Duplicates are caught before the evidence checks, so re-sending a report that was already
  // accepted is always answered as a duplicate.
  if (state_.reported.count(r.Assignment) > 0) {
    return refuse(409, dpwire::kCodeDuplicateReport, "this assignment was reported before");
  }
  // Only OK reports must carry the target's hello. FAIL reports are taken without evidence.
  if (r.Result == dpwire::kResultOK) {
    if (!req.Hello)
      return refuse(400, dpwire::kCodeBadEvidence, "an OK report comes with its hello");
    if (std::string why = checkHello(*req.Hello, a, r); !why.empty()) {
      return refuse(400, dpwire::kCodeBadEvidence, why);
    }
  }
  // Once here, the report is recorded as taken, stored, and given a filed receipt. The receipt is
  // filed even under pending intake, where it is not returned.
  state_.reported.insert(r.Assignment);
  state_.accepted.push_back(r);
  dpwire::ReportAnswer ans;
  ans.Report = *digest;
  ans.ServerTime = t;
  dpwire::ProbeReceiptEnvelope receipt = fileReceiptLocked(r, *digest, t);
  if (state_.intake == Intake::kAccepted) {
    ans.Status = dpwire::kIntakeAccepted;
    ans.Receipt = std::move(receipt);
    // Only the answer's copy is spoiled. The receipt in the stored list keeps its valid signature.
    if (fault == ProbeFault::kBadSignature) spoil(ans.Receipt->Sig);
  } else {
    ans.Status = dpwire::kIntakePendingCorroboration;
  }
  lock.unlock();
  answer(res, shapeBody(dpwire::EncodeJSONValue(ans), fault));
}

void ProbeService::receipts(const std::string& node, std::int64_t after, httplib::Response& res,
                            ProbeFault fault) {
  std::unique_lock lock(mu_);
  std::vector<dpwire::ProbeReceiptEnvelope> page;
  const dpwire::ProbeReceiptEnvelope* at_cursor = nullptr;
  if (auto it = state_.receipts.find(node); it != state_.receipts.end()) {
    for (const dpwire::ProbeReceiptEnvelope& r : it->second) {
      // The receipt whose Seq equals the cursor is remembered, so the go-back fault can repeat it
      // when nothing newer exists.
      if (r.Seq == after) at_cursor = &r;
      if (r.Seq > after && page.size() < static_cast<std::size_t>(options_.receipt_page)) {
        page.push_back(r);
      }
    }
  }
  // NextAfter is the last Seq served, or the cursor itself when the page is empty. For example,
  // receipts 1 to 3 with after=1 give [2,3] and next 3. With after=3 they give [] and next 3.
  std::int64_t next = page.empty() ? after : page.back().Seq;
  if (fault == ProbeFault::kReceiptsGoBack) {
    if (!page.empty()) {
      // A receipt that was already served is repeated after the cursor has moved past it, so the
      // page seems to go back.
      page.push_back(page.front());
    } else if (at_cursor != nullptr) {
      page.push_back(*at_cursor);
    }
  }
  lock.unlock();
  // The page holds copies, so spoiling after unlock changes only this answer.
  if (fault == ProbeFault::kBadSignature && !page.empty()) spoil(page.front().Sig);
  dpwire::ReceiptPage ans;
  ans.Receipts = std::move(page);
  ans.NextAfter = next;
  answer(res, shapeBody(dpwire::EncodeJSONValue(ans), fault));
}

std::vector<dpwire::ProbeReceiptEnvelope> ProbeService::Receipts(const std::string& node) const {
  std::lock_guard lock(mu_);
  auto it = state_.receipts.find(node);
  // A copy is returned under the lock. An unknown node yields an empty list.
  return it == state_.receipts.end() ? std::vector<dpwire::ProbeReceiptEnvelope>{} : it->second;
}

std::vector<dpwire::SignedProbeReport> ProbeService::AcceptedReports() const {
  std::lock_guard lock(mu_);
  return state_.accepted;
}

std::int64_t ProbeService::AcceptedReportCount() const {
  std::lock_guard lock(mu_);
  return static_cast<std::int64_t>(state_.accepted.size());
}

}  // namespace devnet
