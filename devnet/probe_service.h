// The devnet's probe service: the control plane's probe.v1 interface that a node's probe role
// talks to (prober entries and the prober set, membership requests, one assignment set per
// round and prober, report intake and signed receipts, and the signed node entries of probe
// targets), served on a ControlPlane's server with faults chosen per endpoint. Every method
// is thread-safe; requests are answered on the server's threads.
//
// Usage:
//
//   auto cp = ControlPlane::Start({.now = clock});
//   auto probe = ProbeService::Attach(**cp, {.now = clock});   // same clock as cp
//   (*probe)->SetAssignmentsPerRound(4);
//   ... point a node at WritePresets(**cp, dir) ...
//   (*probe)->Entry(node_id), (*probe)->Receipts(node_id), (*probe)->AcceptedReports() ...
#ifndef DEVNET_PROBE_SERVICE_H_
#define DEVNET_PROBE_SERVICE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "devnet/control_plane.h"
#include "devnet/dev_server.h"
#include "devnet/signing_keys.h"
#include "node/base/error.h"
#include "node/dpwire/node_records.h"
#include "node/dpwire/probe_answers.h"
#include "node/dpwire/probe_assignments.h"
#include "node/dpwire/probe_ids.h"
#include "node/dpwire/probe_membership.h"
#include "node/dpwire/probe_probers.h"
#include "node/dpwire/probe_receipt.h"
#include "node/dpwire/probe_report.h"

namespace devnet {

// Size of a kHuge answer: above the 1 MiB a prober reads.
inline constexpr std::size_t kHugeProbeAnswerBytes = 1024 * 1024 + 4096;
// Largest request body taken in (413 above it).
inline constexpr std::size_t kMaxProbeRequestBytes = 64 * 1024;
// Clock tolerance of membership request times, in seconds.
inline constexpr std::int64_t kMembershipClockSkew = 300;

// What follows dpwire::kOwnerBindingRequiredPrefix in the service's owner-binding refusal
// (after dpwire::kPlatformNotOpenPrefix comes the options' platform).
inline constexpr std::string_view kOwnerBindingRequiredRest =
    ": bind this node to its owner before it joins probe.v1";

// The endpoints of the service (the routes of dpwire/probe_answers.h), for faults and
// request counts.
enum class ProbeEndpoint {
  kProbers,      // GET kProbePath?view=probers
  kStatus,       // GET kProbePath?node=&view=status
  kAssignments,  // GET kProbePath?node=&view=assignments
  kReceipts,     // GET kProbePath?after=&node=&view=receipts
  kMembership,   // POST kProbeMembershipPath
  kReport,       // POST kProbeReportPath
  kNode,         // GET kNodeEntryPath?id=
};

enum class ProbeFault {
  kNone,
  // 404 with an empty body: the control plane serves no probe.v1.
  kNotServed,
  // 404 with code DP_PROFILE_NOT_SERVED.
  kProfileNotServed,
  // 409 DP_NODE_NOT_ADMITTED with kOwnerBindingRequiredPrefix and kOwnerBindingRequiredRest.
  kOwnerBindingRequired,
  // 403 DP_NODE_NOT_ADMITTED with kPlatformNotOpenPrefix and the options' platform.
  kPlatformNotOpen,
  // 409 DP_CONFLICT.
  kConflict,
  // 503 DP_UNAVAILABLE.
  kUnavailable,
  // Held until ReleaseHeld (then answered as usual) or shutdown (503).
  kHang,
  // 200 with the usual answer after kHugeProbeAnswerBytes of leading blanks, so a reader
  // that cuts at its limit holds no JSON value and one that ignores its limit accepts it.
  kHuge,
  // 200 with the usual answer plus the key "extra" in its outer object.
  kUnknownKey,
  // 200 with the usual answer whose outer object repeats its first key.
  kDuplicateKey,
  // 200 with the signed record of the answer (the entry, the set, the first receipt of the
  // page, the report answer's receipt, the node entry) changed in the last signature digit.
  kBadSignature,
  // 200 with a record outside its window: entries, sets and node entries issued 600 s and
  // expired 300 s before now; the assignment set of a round whose report_until lies more
  // than 120 s in the past. Nothing of it is remembered as issued.
  kExpired,
  // Entries and sets: the generation one below the current one (never below 1).
  kGenerationBack,
  // Assignments: one more assignment whose target is the prober itself. The set then has
  // no canonical text, so it carries an empty signature (a node refuses it either way).
  kSelfTarget,
  // Receipts: the page repeats its first receipt at its end (or, empty above the cursor,
  // holds the cursor's own receipt), so its sequence numbers go back.
  kReceiptsGoBack,
};

// What a join (and a renew of an EXPIRED entry) does.
enum class Admission {
  kAdmit,                 // ADMITTED at once
  kPending,               // PENDING with the admission reason
  kRefuse,                // REFUSED with the admission reason
  kOwnerBindingRequired,  // no entry change; refused like kOwnerBindingRequired
  kPlatformNotOpen,       // no entry change; refused like kPlatformNotOpen
};

// The report answer's status.
enum class Intake { kAccepted, kPendingCorroboration };

struct ProbeServiceOptions {
  // Unix seconds; the system clock when empty. Give it the control plane's clock. Called on
  // the server's threads.
  std::function<std::int64_t()> now;
  std::string authority = "velmo-devnet";
  // Round length: round = now / round_seconds, valid_from = round * round_seconds,
  // expires_at = valid_from + round_seconds, report_until = expires_at + report_grace.
  std::int64_t round_seconds = 60;
  std::int64_t report_grace_seconds = 30;
  // Assignments per set, 0 to 256; fewer when the directory has fewer (target, profile)
  // units besides the prober.
  int assignments_per_round = 8;
  // An admitted entry: admitted_until = now + admission_seconds, renew_after = now +
  // renew_seconds (at most admitted_until).
  std::int64_t admission_seconds = 24 * 3600;
  std::int64_t renew_seconds = 3600;
  // Lifetime of served entries, sets and node entries (1 to 300).
  std::int64_t record_seconds = 300;
  // Receipts per page of the receipts view.
  int receipt_page = 20;
  // Named in kPlatformNotOpen refusals.
  std::string platform = "linux";
};

// What the service does with the node's requests:
//
// Membership (POST kProbeMembershipPath, a SignedProbeMembership): refused 400 DP_BAD_REQUEST
// when it does not decode strictly, is not a "relay-probe-membership-v2" record, breaks the
// record's rules or names another env; 401 DP_BAD_SIGNATURE when it is not signed by the key
// of its node id; 401 DP_STALE_REQUEST when ts is more than 300 s off; 409 DP_CONFLICT for a
// nonce seen before. Then, by action and the entry's state (none = no entry):
//   join   none, LEFT, EXPIRED, REFUSED, PENDING -> the admission policy; others unchanged
//   renew  ADMITTED, PAUSED -> a fresh window; EXPIRED -> the admission policy; none -> 409
//   pause  ADMITTED -> PAUSED; resume PAUSED -> ADMITTED; other states unchanged; none -> 409
//   leave  -> LEFT (also with no entry), except REVOKED
// and answers {"prober": the entry}. ADMITTED and PAUSED entries turn EXPIRED on the clock
// once admitted_until has come. Every entry change raises the one generation that every
// served entry and set carries, so a node's shared generation floor never sees one go back.
//
// Assignments: 404 DP_NOT_FOUND without an entry, 409 DP_NODE_NOT_ADMITTED unless ADMITTED.
// A prober's set of a round is fixed when first served.
//
// Reports (POST kProbeReportPath, {"hello": SignedHello (OK only), "report": SignedProbeReport}):
// the same 400/401 refusals as membership; 409 DP_NODE_NOT_ADMITTED unless the prober is
// ADMITTED or PAUSED; 400 DP_UNKNOWN_ASSIGNMENT for an id not issued to the prober; 400
// DP_REPORT_MISMATCH when round, target, profile, probe type or challenge differ from the
// assignment; 409 DP_ROUND_CLOSED after report_until; 409 DP_DUPLICATE_REPORT for a second
// report of an assignment; 400 DP_BAD_EVIDENCE when an OK report lacks the target's hello
// (signed by the key of the target's node id, answering the challenge, profile, endpoint and
// env) or its evidence and target_time are not that hello's. An accepted report files a
// receipt (seq 1, 2, … per prober) and is answered {"status", "report", "receipt" (with
// ACCEPTED only), "server_time"}.
class ProbeService {
 public:
  // Routes the service's paths on cp's server (replacing earlier routes of those paths).
  // The routes keep the service alive; cp must outlive every use of the returned pointer.
  static base::Result<std::shared_ptr<ProbeService>> Attach(ControlPlane& cp,
                                                            ProbeServiceOptions options = {});
  ProbeService(const ProbeService&) = delete;
  ProbeService& operator=(const ProbeService&) = delete;

  // Scripted state; each call takes effect for the next request answered.
  // Probe records (entries, sets, assignments, receipts) are signed with cp.probe_keys().
  void SetSigningKey(KeyAlg alg);
  void SetRoundSeconds(std::int64_t seconds);  // below 1 is ignored
  void SetAssignmentsPerRound(int count);      // clamped to 0..256
  // reason: "-" or a token; used by kPending and kRefuse ("-" picks a default).
  void SetAdmission(Admission admission, std::string reason = "-");
  void SetIntake(Intake intake);
  // Verdicts of receipts for OK and FAIL reports. Work units: below 0 follows the receipt
  // rule (1 for VERIFIED, else 0); another value makes receipts that break the rule and so
  // carry an empty signature.
  void SetVerdicts(std::string ok_verdict, std::string fail_verdict);
  void SetWorkUnits(std::int64_t units);
  // times < 0: until cleared; otherwise for the next times requests of endpoint.
  void SetFault(ProbeEndpoint endpoint, ProbeFault fault, int times = -1);
  void ClearFaults();

  // Sets a node's entry as the control plane would after a decision of its own (REVOKED, an
  // admission of a PENDING prober…): ADMITTED and PAUSED get a fresh admission window, the
  // other states none. state must be one of the prober states (another makes an entry that
  // cannot be signed). Bumps the generation.
  void SetProberState(const std::string& node, std::string state, std::string reason = "-");
  void RemoveProber(const std::string& node);

  // The generation that entries and sets carry now; it rises with every entry change.
  std::int64_t Generation() const;
  // The node's entry as it stands now (unsigned), or none.
  std::optional<dpwire::Prober> Entry(const std::string& node);
  // The same signed, as the status view answers it without a fault.
  std::optional<dpwire::ProberEnvelope> SignedEntry(const std::string& node);
  dpwire::ProberSetEnvelope SignedProberSet();
  // The node's assignment set of the current round (issued now if not yet), or an error
  // when the node is not admitted.
  base::Result<dpwire::ProbeAssignmentsEnvelope> SignedAssignments(const std::string& node);
  // Receipts issued to the node, by rising sequence number.
  std::vector<dpwire::ProbeReceiptEnvelope> Receipts(const std::string& node) const;
  // Reports taken in, in arrival order (each answered 200).
  std::vector<dpwire::SignedProbeReport> AcceptedReports() const;
  std::int64_t AcceptedReportCount() const;
  // Requests that arrived for endpoint (held and refused ones included; a GET kProbePath
  // with an unknown view counts nowhere).
  std::int64_t Requests(ProbeEndpoint endpoint) const;
  // now / round seconds.
  std::int64_t CurrentRound() const;

  ~ProbeService();

 private:
  struct Fault {
    ProbeFault fault = ProbeFault::kNone;
    int times = -1;
  };
  // Where an issued assignment lives: sets[prober][round].Assignments[index].
  struct Issued {
    std::string prober;
    std::int64_t round = 0;
    std::size_t index = 0;
  };
  struct State {
    KeyAlg alg = KeyAlg::kEd25519;
    std::int64_t round_seconds = 60;
    int per_round = 8;
    Admission admission = Admission::kAdmit;
    std::string admission_reason = "-";
    Intake intake = Intake::kAccepted;
    std::string ok_verdict{dpwire::kVerdictVerified};
    std::string fail_verdict{dpwire::kVerdictNegativeUncorroborated};
    std::int64_t work_units = -1;
    std::int64_t generation = 1;
    std::map<std::string, dpwire::Prober> entries;
    std::map<ProbeEndpoint, Fault> faults;
    std::map<ProbeEndpoint, std::int64_t> requests;
    std::set<std::string> nonces;
    // prober -> round -> the set issued (unsigned), kept for an hour after its report window.
    std::map<std::string, std::map<std::int64_t, dpwire::ProbeAssignments>> sets;
    std::map<std::string, Issued> by_id;
    std::set<std::string> reported;
    std::map<std::string, std::vector<dpwire::ProbeReceiptEnvelope>> receipts;
    std::vector<dpwire::SignedProbeReport> accepted;
  };

  ProbeService(ControlPlane& cp, ProbeServiceOptions options);

  // The server's entry points: the views, the two POST routes (endpoint kMembership or
  // kReport) and the node entries.
  void serveProbe(const httplib::Request& req, httplib::Response& res);
  void servePost(ProbeEndpoint endpoint, const httplib::Request& req, httplib::Response& res);
  void serveNode(const httplib::Request& req, httplib::Response& res);

  // Counts the request and applies the endpoint's fault where it replaces the answer.
  // Returns the fault that shapes a 200 answer (kNone when the request was answered).
  std::optional<ProbeFault> begin(ProbeEndpoint endpoint, httplib::Response& res);
  // Writes a 200 answer.
  static void answer(httplib::Response& res, std::string body);

  // Handlers after the fault gate; each writes res.
  void probers(httplib::Response& res, ProbeFault fault);
  void status(const std::string& node, httplib::Response& res, ProbeFault fault);
  void assignments(const std::string& node, httplib::Response& res, ProbeFault fault);
  void receipts(const std::string& node, std::int64_t after, httplib::Response& res,
                ProbeFault fault);
  void membership(const std::string& body, httplib::Response& res, ProbeFault fault);
  void report(const std::string& body, httplib::Response& res, ProbeFault fault);
  void nodeEntry(const std::string& id, httplib::Response& res, ProbeFault fault);

  // Under mu_.
  std::int64_t now() const;
  void expireLocked(std::int64_t now);
  dpwire::Prober admittedLocked(const std::string& node, std::string state, std::int64_t now) const;
  void changeLocked(const std::string& node, dpwire::Prober entry);
  // The header that entries and sets share (authority, key, env, generation, window), as
  // fault shapes it.
  template <class E>
  void stampLocked(E& e, ProbeFault fault, std::int64_t now) const;
  dpwire::ProberEnvelope signEntryLocked(const dpwire::Prober& entry, ProbeFault fault,
                                         std::int64_t now) const;
  dpwire::ProberSetEnvelope signSetLocked(ProbeFault fault, std::int64_t now) const;
  // The node's set of round, issued on first use from the directory's nodes.
  const dpwire::ProbeAssignments& issueLocked(const std::string& node, std::int64_t round,
                                              std::int64_t now,
                                              const std::vector<dpwire::DirNode>& nodes);
  dpwire::ProbeAssignments buildSetLocked(const std::string& node, std::int64_t round,
                                          std::int64_t now,
                                          const std::vector<dpwire::DirNode>& nodes) const;
  dpwire::ProbeAssignmentsEnvelope signAssignmentsLocked(const dpwire::ProbeAssignments& set,
                                                         ProbeFault fault) const;
  void pruneLocked(std::int64_t now);
  // The receipt of an accepted report, signed and filed under the prober.
  dpwire::ProbeReceiptEnvelope fileReceiptLocked(const dpwire::ProbeReport& report,
                                                 const std::string& digest, std::int64_t now);
  std::string signProbe(const dpwire::Signable& record, KeyAlg alg) const;
  std::string probeKeyID(KeyAlg alg) const;

  ControlPlane& cp_;
  const ProbeServiceOptions options_;

  mutable std::mutex mu_;
  State state_;
};

// The ProbeEndpoint's name for messages ("probers", "membership", …).
std::string_view EndpointName(ProbeEndpoint endpoint);

// A round length of at least shortest seconds whose round at now (Unix seconds) has at least
// left seconds still to run (left below shortest). Rounds are counted from the epoch, so with
// a fixed length a test meant to see one round sees the next begin whenever it runs just
// before a round's end; on the system clock, give it the time the service is attached.
std::int64_t RoundSecondsLeaving(std::int64_t now, std::int64_t shortest, std::int64_t left);
// On the system clock, a round of an hour or a little more with half an hour still to run:
// one round for the whole of a test that starts now.
std::int64_t WholeTestRoundSeconds();

}  // namespace devnet

#endif  // DEVNET_PROBE_SERVICE_H_
