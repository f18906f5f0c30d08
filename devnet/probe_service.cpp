// The probe service's routing, fault gate, prober entries, prober set, membership requests
// and node entries. Assignments, reports and receipts are in probe_service_rounds.cpp.
//
// Lock order: mu_ may be held while the control plane's accessors take its own lock; the
// control plane never calls back, so the reverse order never happens.
#include "devnet/probe_service.h"

#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "devnet/probe_service_wire.h"
#include "node/dpwire/canon.h"
#include "node/dpwire/error_body.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/keys.h"
#include "node/dpwire/patterns.h"
#include "node/dpwire/probe_ids.h"
#include "node/dpwire/strict_json.h"

namespace devnet {
namespace {

using probe_wire::shapeBody;
using probe_wire::signOrEmpty;
using probe_wire::spoil;

// Used by the kExpired fault: the record claims to be issued 600 s ago and to have expired 300 s
// ago. Its expiry then lies in the past whatever record_seconds is.
constexpr std::int64_t kExpiredIssuedAgo = 600;
constexpr std::int64_t kExpiredAgo = 300;
constexpr std::string_view kDefaultPendingReason = "PENDING_REVIEW";
constexpr std::string_view kDefaultRefusedReason = "REFUSED_BY_POLICY";

using dpwire::hasAdmissionWindow;

// Falls back when the configured reason is empty or equals dpwire::kNoValue. For example,
// SetAdmission(kPending, "") gives the reason "PENDING_REVIEW".
std::string reasonOr(std::string_view reason, std::string_view fallback) {
  return std::string(reason == dpwire::kNoValue || reason.empty() ? fallback : reason);
}

// Answers 409 node-not-admitted, with a message joined from the dpwire prefix and the local rest.
void refuseOwnerBinding(httplib::Response& res) {
  WriteErrorBody(
      res, 409, dpwire::kCodeNodeNotAdmitted,
      std::string(dpwire::kOwnerBindingRequiredPrefix) + std::string(kOwnerBindingRequiredRest));
}

// Answers 403, with the configured platform name appended to the dpwire prefix.
void refusePlatform(httplib::Response& res, std::string_view platform) {
  WriteErrorBody(res, 403, dpwire::kCodeNodeNotAdmitted,
                 std::string(dpwire::kPlatformNotOpenPrefix) + std::string(platform));
}

}  // namespace

// The four GET views map to their wire view names; the other endpoints get local labels. "unknown"
// is reached only for a value outside the enum.
std::string_view EndpointName(ProbeEndpoint endpoint) {
  switch (endpoint) {
    case ProbeEndpoint::kProbers:
      return dpwire::kViewProbers;
    case ProbeEndpoint::kStatus:
      return dpwire::kViewStatus;
    case ProbeEndpoint::kAssignments:
      return dpwire::kViewAssignments;
    case ProbeEndpoint::kReceipts:
      return dpwire::kViewReceipts;
    case ProbeEndpoint::kMembership:
      return "membership";
    case ProbeEndpoint::kReport:
      return "report";
    case ProbeEndpoint::kNode:
      return "node";
  }
  return "unknown";
}

ProbeService::ProbeService(ControlPlane& cp, ProbeServiceOptions options)
    : cp_(cp), options_(std::move(options)) {
  // The constructor clamps instead of refusing. A round_seconds of 0 becomes 1, and an assignment
  // count above kMaxProbeAssignments becomes that maximum, while a negative count becomes 0.
  state_.round_seconds = std::max<std::int64_t>(1, options_.round_seconds);
  state_.per_round =
      std::clamp(options_.assignments_per_round, 0, static_cast<int>(dpwire::kMaxProbeAssignments));
}

ProbeService::~ProbeService() = default;

base::Result<std::shared_ptr<ProbeService>> ProbeService::Attach(ControlPlane& cp,
                                                                 ProbeServiceOptions options) {
  // All options are checked before any handler is registered, so a refused Attach leaves the
  // server unchanged.
  if (!dpwire::tokenPattern.Match(options.authority)) {
    return base::Error::New("devnet: the probe service's authority must be a token");
  }
  if (options.record_seconds < 1 || options.record_seconds > dpwire::kMaxProberLifetime) {
    return base::Error::New("devnet: probe record lifetime must be 1 to 300 seconds");
  }
  if (options.report_grace_seconds < 0 || options.admission_seconds < 1 ||
      options.renew_seconds < 1 || options.receipt_page < 1) {
    return base::Error::New("devnet: probe service options out of range");
  }
  // The constructor is private, so make_shared cannot reach it. Each handler lambda captures s by
  // value, so the server's routes keep the service alive after the caller drops its pointer.
  std::shared_ptr<ProbeService> s(new ProbeService(cp, std::move(options)));
  DevServer& server = cp.server();
  server.Handle(
      "GET", std::string(dpwire::kProbePath),
      [s](const httplib::Request& req, httplib::Response& res) { s->serveProbe(req, res); });
  server.Handle("POST", std::string(dpwire::kProbeMembershipPath),
                [s](const httplib::Request& req, httplib::Response& res) {
                  s->servePost(ProbeEndpoint::kMembership, req, res);
                });
  server.Handle("POST", std::string(dpwire::kProbeReportPath),
                [s](const httplib::Request& req, httplib::Response& res) {
                  s->servePost(ProbeEndpoint::kReport, req, res);
                });
  server.Handle(
      "GET", std::string(dpwire::kNodeEntryPath),
      [s](const httplib::Request& req, httplib::Response& res) { s->serveNode(req, res); });
  return s;
}

std::int64_t ProbeService::now() const {
  // An injected options_.now lets tests fix the clock; otherwise wall-clock seconds are used.
  return options_.now ? options_.now() : static_cast<std::int64_t>(std::time(nullptr));
}

// ---- scripted state ----

void ProbeService::SetSigningKey(KeyAlg alg) {
  // The new algorithm applies to the key id and signature of every record signed afterwards.
  std::lock_guard lock(mu_);
  state_.alg = alg;
}

void ProbeService::SetRoundSeconds(std::int64_t seconds) {
  // A value below 1 is silently ignored and the old round length stays, unlike the constructor,
  // which raises it to 1.
  if (seconds < 1) return;
  std::lock_guard lock(mu_);
  state_.round_seconds = seconds;
}

void ProbeService::SetAssignmentsPerRound(int count) {
  std::lock_guard lock(mu_);
  state_.per_round = std::clamp(count, 0, static_cast<int>(dpwire::kMaxProbeAssignments));
}

void ProbeService::SetAdmission(Admission admission, std::string reason) {
  std::lock_guard lock(mu_);
  state_.admission = admission;
  state_.admission_reason = std::move(reason);
}

void ProbeService::SetIntake(Intake intake) {
  std::lock_guard lock(mu_);
  state_.intake = intake;
}

void ProbeService::SetVerdicts(std::string ok_verdict, std::string fail_verdict) {
  std::lock_guard lock(mu_);
  state_.ok_verdict = std::move(ok_verdict);
  state_.fail_verdict = std::move(fail_verdict);
}

void ProbeService::SetWorkUnits(std::int64_t units) {
  std::lock_guard lock(mu_);
  state_.work_units = units;
}

void ProbeService::SetFault(ProbeEndpoint endpoint, ProbeFault fault, int times) {
  std::lock_guard lock(mu_);
  // kNone or zero times disarms the endpoint. A negative count is stored and never counted down by
  // begin, so it fires on every request until it is cleared.
  if (fault == ProbeFault::kNone || times == 0) {
    state_.faults.erase(endpoint);
    return;
  }
  state_.faults[endpoint] = Fault{fault, times};
}

void ProbeService::ClearFaults() {
  std::lock_guard lock(mu_);
  state_.faults.clear();
}

void ProbeService::SetProberState(const std::string& node, std::string state, std::string reason) {
  // The time is read before mu_ is taken, so an injected clock runs outside the lock.
  const std::int64_t t = now();
  std::lock_guard lock(mu_);
  // States that carry an admission window get a fresh AdmittedUntil and RenewAfter from
  // admittedLocked; any other state gets zero times.
  dpwire::Prober p = hasAdmissionWindow(state) ? admittedLocked(node, state, t) : dpwire::Prober{};
  p.Node = node;
  p.State = std::move(state);
  p.Reason = std::move(reason);
  changeLocked(node, std::move(p));
}

void ProbeService::RemoveProber(const std::string& node) {
  std::lock_guard lock(mu_);
  // The generation rises only if an entry was actually removed.
  if (state_.entries.erase(node) > 0) ++state_.generation;
}

// ---- accessors ----

std::int64_t ProbeService::Generation() const {
  std::lock_guard lock(mu_);
  return state_.generation;
}

std::optional<dpwire::Prober> ProbeService::Entry(const std::string& node) {
  std::optional<dpwire::ProberEnvelope> e = SignedEntry(node);
  if (!e) return std::nullopt;
  // Slices the signed envelope down to its Prober base, dropping the header and the signature.
  return static_cast<const dpwire::Prober&>(*e);
}

std::optional<dpwire::ProberEnvelope> ProbeService::SignedEntry(const std::string& node) {
  const std::int64_t t = now();
  std::lock_guard lock(mu_);
  // Expiry runs before the lookup, so an entry whose window has ended is returned as expired, not
  // with stale times.
  expireLocked(t);
  auto it = state_.entries.find(node);
  if (it == state_.entries.end()) return std::nullopt;
  return signEntryLocked(it->second, ProbeFault::kNone, t);
}

dpwire::ProberSetEnvelope ProbeService::SignedProberSet() {
  const std::int64_t t = now();
  std::lock_guard lock(mu_);
  expireLocked(t);
  return signSetLocked(ProbeFault::kNone, t);
}

std::int64_t ProbeService::Requests(ProbeEndpoint endpoint) const {
  std::lock_guard lock(mu_);
  auto it = state_.requests.find(endpoint);
  return it == state_.requests.end() ? 0 : it->second;
}

// ---- entries ----

std::string ProbeService::probeKeyID(KeyAlg alg) const { return cp_.probe_keys().KeyID(alg); }

std::string ProbeService::signProbe(const dpwire::Signable& record, KeyAlg alg) const {
  return signOrEmpty(record, *cp_.probe_keys().Signer(alg));
}

// Each entry whose admission window has ended flips to the expired state, with its reason and
// times cleared. Every flip adds one to the generation, so a single sweep can raise it by several.
void ProbeService::expireLocked(std::int64_t now) {
  for (auto& [node, p] : state_.entries) {
    if (hasAdmissionWindow(p.State) && now >= p.AdmittedUntil) {
      p.State = dpwire::kProberExpired;
      p.Reason = dpwire::kNoValue;
      p.AdmittedUntil = p.RenewAfter = 0;
      ++state_.generation;
    }
  }
}

dpwire::Prober ProbeService::admittedLocked(const std::string& node, std::string state,
                                            std::int64_t now) const {
  dpwire::Prober p;
  p.Node = node;
  p.State = std::move(state);
  p.Reason = dpwire::kNoValue;
  // For example, with now=1000, admission_seconds=600 and renew_seconds=300, AdmittedUntil is 1600
  // and RenewAfter is 1300. With renew_seconds=900, RenewAfter is capped at 1600.
  p.AdmittedUntil = now + options_.admission_seconds;
  p.RenewAfter = std::min(now + options_.renew_seconds, p.AdmittedUntil);
  return p;
}

void ProbeService::changeLocked(const std::string& node, dpwire::Prober entry) {
  // Every change goes through here and adds one to the generation, even when the new entry equals
  // the old one.
  state_.entries[node] = std::move(entry);
  ++state_.generation;
}

// Fills the header shared by the entry and set envelopes. kExpired backdates both times.
// kGenerationBack lowers the generation by one but not below 1, so 5 becomes 4, while 1 or 0
// becomes 1.
template <class E>
void ProbeService::stampLocked(E& e, ProbeFault fault, std::int64_t now) const {
  e.Authority = options_.authority;
  e.KeyID = probeKeyID(state_.alg);
  e.Env = cp_.env();
  e.Generation = state_.generation;
  e.IssuedAt = now;
  e.ExpiresAt = now + options_.record_seconds;
  if (fault == ProbeFault::kExpired) {
    e.IssuedAt = now - kExpiredIssuedAgo;
    e.ExpiresAt = now - kExpiredAgo;
  } else if (fault == ProbeFault::kGenerationBack) {
    e.Generation = std::max<std::int64_t>(1, e.Generation - 1);
  }
}

dpwire::ProberEnvelope ProbeService::signEntryLocked(const dpwire::Prober& entry, ProbeFault fault,
                                                     std::int64_t now) const {
  dpwire::ProberEnvelope e;
  // Copies the prober's own fields into the envelope's base part before the header is stamped.
  static_cast<dpwire::Prober&>(e) = entry;
  e.V = std::string(dpwire::kProberEnvelopeName);
  stampLocked(e, fault, now);
  // The signature is made after stamping, so it covers the header. spoil runs after signing, so
  // the bad-signature fault yields a signature that no longer matches.
  e.Sig = signProbe(e, state_.alg);
  if (fault == ProbeFault::kBadSignature) spoil(e.Sig);
  return e;
}

dpwire::ProberSetEnvelope ProbeService::signSetLocked(ProbeFault fault, std::int64_t now) const {
  dpwire::ProberSetEnvelope e;
  e.V = std::string(dpwire::kProberSetEnvelopeName);
  stampLocked(e, fault, now);
  for (const auto& [node, p] : state_.entries) {  // the map keeps the nodes sorted
    // Only admitted entries whose window is still open are listed; paused, pending and other
    // entries stay out of the set.
    if (p.State == dpwire::kProberAdmitted && p.AdmittedUntil > now) {
      e.Probers.push_back(dpwire::ProberLine{node, p.AdmittedUntil});
    }
  }
  e.Sig = signProbe(e, state_.alg);
  if (fault == ProbeFault::kBadSignature) spoil(e.Sig);
  return e;
}

// ---- the fault gate ----

std::optional<ProbeFault> ProbeService::begin(ProbeEndpoint endpoint, httplib::Response& res) {
  // Every request is counted here, including ones rejected later, and one use of any armed fault
  // is consumed. nullopt means the response is already written. Otherwise the returned fault is
  // applied by the handler. kHang holds the request through the server and then proceeds as kNone;
  // if Hold returns false, it answers 503 instead.
  ProbeFault fault = ProbeFault::kNone;
  {
    std::lock_guard lock(mu_);
    ++state_.requests[endpoint];
    auto it = state_.faults.find(endpoint);
    if (it != state_.faults.end()) {
      fault = it->second.fault;
      // For example, with times=2, the first request leaves 1 and the second reaches 0 and disarms
      // the fault, so exactly two requests see it.
      if (it->second.times > 0 && --it->second.times == 0) state_.faults.erase(it);
    }
  }
  switch (fault) {
    case ProbeFault::kNotServed:
      res.status = 404;
      return std::nullopt;
    case ProbeFault::kProfileNotServed:
      WriteErrorBody(res, 404, dpwire::kCodeProfileNotServed, "probe.v1 is not served here");
      return std::nullopt;
    case ProbeFault::kOwnerBindingRequired:
      refuseOwnerBinding(res);
      return std::nullopt;
    case ProbeFault::kPlatformNotOpen:
      refusePlatform(res, options_.platform);
      return std::nullopt;
    case ProbeFault::kConflict:
      WriteErrorBody(res, 409, dpwire::kCodeConflict,
                     "the request conflicts with the current state");
      return std::nullopt;
    case ProbeFault::kUnavailable:
      WriteErrorBody(res, 503, dpwire::kCodeUnavailable, "the probe service is unavailable");
      return std::nullopt;
    case ProbeFault::kHang:
      if (!cp_.server().Hold()) {
        WriteErrorBody(res, 503, dpwire::kCodeUnavailable, "the probe service is shutting down");
        return std::nullopt;
      }
      return ProbeFault::kNone;
    // Any remaining fault is returned for the handler to apply to the signed record or its body.
    default:
      return fault;
  }
}

void ProbeService::answer(httplib::Response& res, std::string body) {
  res.status = 200;
  res.set_content(std::move(body), "application/json");
}

// ---- routing ----

void ProbeService::serveProbe(const httplib::Request& req, httplib::Response& res) {
  // An unknown view is answered with 400 before begin, so it is neither counted nor consumes a
  // fault.
  const std::string view = req.get_param_value(std::string(dpwire::kProbeViewKey));
  ProbeEndpoint endpoint;
  if (view == dpwire::kViewProbers) {
    endpoint = ProbeEndpoint::kProbers;
  } else if (view == dpwire::kViewStatus) {
    endpoint = ProbeEndpoint::kStatus;
  } else if (view == dpwire::kViewAssignments) {
    endpoint = ProbeEndpoint::kAssignments;
  } else if (view == dpwire::kViewReceipts) {
    endpoint = ProbeEndpoint::kReceipts;
  } else {
    WriteErrorBody(res, 400, dpwire::kCodeBadRequest, "unknown probe view");
    return;
  }
  std::optional<ProbeFault> fault = begin(endpoint, res);
  if (!fault) return;
  if (endpoint == ProbeEndpoint::kProbers) {
    probers(res, *fault);
    return;
  }
  // The node id is checked after begin, so a malformed request still counts and still uses up an
  // armed fault.
  const std::string node = req.get_param_value(std::string(dpwire::kProbeNodeKey));
  if (!dpwire::hexIDPattern.Match(node)) {
    WriteErrorBody(res, 400, dpwire::kCodeBadRequest, "node must be a NodeID");
    return;
  }
  if (endpoint == ProbeEndpoint::kStatus) {
    status(node, res, *fault);
  } else if (endpoint == ProbeEndpoint::kAssignments) {
    assignments(node, res, *fault);
  } else {
    // The after parameter is parsed only for the receipts view.
    base::Result<std::int64_t> after =
        dpwire::ParseWireInt(req.get_param_value(std::string(dpwire::kProbeAfterKey)));
    if (!after.ok()) {
      WriteErrorBody(res, 400, dpwire::kCodeBadRequest, "after must be a sequence number");
      return;
    }
    receipts(node, *after, res, *fault);
  }
}

void ProbeService::servePost(ProbeEndpoint endpoint, const httplib::Request& req,
                             httplib::Response& res) {
  std::optional<ProbeFault> fault = begin(endpoint, res);
  if (!fault) return;
  // The body size is checked after begin, so an oversized body still counts and consumes a fault.
  if (req.body.size() > kMaxProbeRequestBytes) {
    WriteErrorBody(res, 413, dpwire::kCodeTooLarge, "request body is too large");
    return;
  }
  if (endpoint == ProbeEndpoint::kMembership) {
    membership(req.body, res, *fault);
  } else {
    report(req.body, res, *fault);
  }
}

void ProbeService::serveNode(const httplib::Request& req, httplib::Response& res) {
  std::optional<ProbeFault> fault = begin(ProbeEndpoint::kNode, res);
  if (!fault) return;
  const std::string id = req.get_param_value(std::string(dpwire::kNodeEntryIDKey));
  if (!dpwire::hexIDPattern.Match(id)) {
    WriteErrorBody(res, 400, dpwire::kCodeBadRequest, "id must be a NodeID");
    return;
  }
  nodeEntry(id, res, *fault);
}

// ---- views and membership ----

void ProbeService::probers(httplib::Response& res, ProbeFault fault) {
  const std::int64_t t = now();
  std::unique_lock lock(mu_);
  expireLocked(t);
  dpwire::ProberSetEnvelope e = signSetLocked(fault, t);
  // Expiry and signing need mu_, but encoding and writing the response happen after it is
  // released.
  lock.unlock();
  answer(res, shapeBody(dpwire::EncodeJSONValue(e), fault));
}

void ProbeService::status(const std::string& node, httplib::Response& res, ProbeFault fault) {
  const std::int64_t t = now();
  std::unique_lock lock(mu_);
  expireLocked(t);
  auto it = state_.entries.find(node);
  // An unknown node gets 404 even when a body-altering fault was armed; that fault use is already
  // spent.
  if (it == state_.entries.end()) {
    lock.unlock();
    WriteErrorBody(res, 404, dpwire::kCodeNotFound, "no prober entry for this node");
    return;
  }
  dpwire::ProberAnswer ans;
  ans.Prober = signEntryLocked(it->second, fault, t);
  lock.unlock();
  answer(res, shapeBody(dpwire::EncodeJSONValue(ans), fault));
}

void ProbeService::membership(const std::string& body, httplib::Response& res, ProbeFault fault) {
  dpwire::SignedProbeMembership m;
  // The strict decode comes first. checkSignedRequest then writes its own error response when the
  // envelope name, env or signature check fails.
  if (base::Error err = dpwire::DecodeStrictJSON(body, &m)) {
    WriteErrorBody(res, 400, dpwire::kCodeBadRequest,
                   "membership request is malformed: " + err.text());
    return;
  }
  if (!probe_wire::checkSignedRequest(m, dpwire::kProbeMembershipEnvelopeName, cp_.env(),
                                      "membership request",
                                      "not a relay-probe-membership-v2 request", res)) {
    return;
  }
  const std::int64_t t = now();
  // TS must lie within kMembershipClockSkew of now, with both bounds inclusive.
  if (m.TS < t - kMembershipClockSkew || m.TS > t + kMembershipClockSkew) {
    WriteErrorBody(res, 401, dpwire::kCodeStaleRequest, "membership request time is not current");
    return;
  }

  std::unique_lock lock(mu_);
  // The nonce is recorded before the action is handled. A request later refused, for example for
  // owner binding, still uses up its nonce.
  if (!state_.nonces.insert(m.Nonce).second) {
    lock.unlock();
    WriteErrorBody(res, 409, dpwire::kCodeConflict, "membership nonce was used before");
    return;
  }
  expireLocked(t);
  auto it = state_.entries.find(m.Node);
  // An empty current means the node has no entry yet.
  const std::string current = it == state_.entries.end() ? "" : it->second.State;

  // What an admission decision makes of the entry, or a refusal.
  auto admit = [&]() -> bool {
    // Returns true with the lock still held after the entry is rewritten. It returns false after
    // releasing the lock and writing a refusal, and a refusal leaves the entry as it was.
    switch (state_.admission) {
      case Admission::kAdmit:
        changeLocked(m.Node, admittedLocked(m.Node, std::string(dpwire::kProberAdmitted), t));
        return true;
      case Admission::kPending:
      case Admission::kRefuse: {
        const bool pending = state_.admission == Admission::kPending;
        dpwire::Prober p;
        p.Node = m.Node;
        p.State = pending ? dpwire::kProberPending : dpwire::kProberRefused;
        p.Reason = reasonOr(state_.admission_reason,
                            pending ? kDefaultPendingReason : kDefaultRefusedReason);
        changeLocked(m.Node, std::move(p));
        return true;
      }
      case Admission::kOwnerBindingRequired:
        lock.unlock();
        refuseOwnerBinding(res);
        return false;
      case Admission::kPlatformNotOpen:
        lock.unlock();
        refusePlatform(res, options_.platform);
        return false;
    }
    return false;
  };
  // A renew, pause or resume for a node with no entry is refused with 409 and creates nothing.
  auto noEntry = [&] {
    lock.unlock();
    WriteErrorBody(res, 409, dpwire::kCodeConflict, "no prober entry for this node");
  };

  const std::string& action = m.Action;
  if (action == dpwire::kActionJoin) {
    // A join from no entry, or from left, expired, refused or pending, asks the admission policy
    // again. From any other state, the current entry is returned unchanged.
    if (current.empty() || current == dpwire::kProberLeft || current == dpwire::kProberExpired ||
        current == dpwire::kProberRefused || current == dpwire::kProberPending) {
      if (!admit()) return;
    }
  } else if (action == dpwire::kActionRenew) {
    if (current.empty()) return noEntry();
    // An expired renewal goes back through the admission policy. A state that has a window keeps
    // that state with a new window. Any other state is left as it is.
    if (current == dpwire::kProberExpired) {
      if (!admit()) return;
    } else if (hasAdmissionWindow(current)) {
      changeLocked(m.Node, admittedLocked(m.Node, current, t));
    }
  } else if (action == dpwire::kActionPause || action == dpwire::kActionResume) {
    if (current.empty()) return noEntry();
    const bool pause = action == dpwire::kActionPause;
    // Pause acts only on an admitted entry and resume only on a paused one, keeping the copied
    // admission times. Any other state is returned unchanged.
    if (current == (pause ? dpwire::kProberAdmitted : dpwire::kProberPaused)) {
      dpwire::Prober p = it->second;
      p.State = pause ? dpwire::kProberPaused : dpwire::kProberAdmitted;
      changeLocked(m.Node, std::move(p));
    }
  } else {  // leave
    // Any action not matched above lands here and is handled as leave. It sets the left state with
    // zero times, except that a revoked or already-left entry is kept.
    if (current != dpwire::kProberRevoked && current != dpwire::kProberLeft) {
      dpwire::Prober p;
      p.Node = m.Node;
      p.State = dpwire::kProberLeft;
      p.Reason = dpwire::kNoValue;
      changeLocked(m.Node, std::move(p));
    }
  }
  dpwire::ProberAnswer ans;
  // at() finds the entry: each path that reaches here either had an entry or has just created one.
  ans.Prober = signEntryLocked(state_.entries.at(m.Node), fault, t);
  lock.unlock();
  answer(res, shapeBody(dpwire::EncodeJSONValue(ans), fault));
}

void ProbeService::nodeEntry(const std::string& id, httplib::Response& res, ProbeFault fault) {
  // A lookup answers from the directory's current list; it never signs the whole directory.
  std::optional<ControlPlane::ListedNode> listed = cp_.FindNode(id);
  if (!listed) {
    WriteErrorBody(res, 404, dpwire::kCodeNotFound, "no such node");
    return;
  }
  const dpwire::DirNode& n = listed->Node;
  const std::int64_t t = now();
  const KeyAlg alg = listed->Alg;
  dpwire::NodeEntryEnvelope e;
  e.V = std::string(dpwire::kNodeEntryEnvelopeName);
  e.Authority = std::move(listed->Authority);
  e.KeyID = std::move(listed->KeyID);
  e.Env = std::move(listed->Env);
  e.Node = n.Node;
  e.Provider = n.Provider;
  e.Endpoint = n.Endpoint;
  e.Profiles = n.Profiles;
  e.Residual = n.Residual;
  e.Candidate = false;
  e.AdmittedUntil = n.AdmittedUntil;
  e.DescriptorDigest = n.DescriptorDigest;
  e.IssuedAt = t;
  e.ExpiresAt = t + options_.record_seconds;
  if (fault == ProbeFault::kExpired) {
    e.IssuedAt = t - kExpiredIssuedAgo;
    e.ExpiresAt = t - kExpiredAgo;
  }
  // Signed with the directory key of the listing's algorithm, not with the probe keys used for
  // prober records.
  e.Sig = signOrEmpty(e, *cp_.directory_keys().Signer(alg));
  if (fault == ProbeFault::kBadSignature) spoil(e.Sig);
  answer(res, shapeBody(dpwire::EncodeJSONValue(e), fault));
}

}  // namespace devnet
