/*
 * Serves two signed documents, the directory and its candidates, from one path on a development
 * HTTPS server, picking the candidates when the query has view=candidates. Setters and request
 * handlers share one State under mu_. Each request is counted, reads its document's scripted
 * fault, builds an envelope from State with validity times relative to now(), and is signed
 * outside the lock with the directory key of the current algorithm. Rollback faults go one below
 * the highest generation or issue time served so far.
 */
#include "devnet/control_plane.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "node/dpwire/error_body.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/sign.h"

namespace devnet {
namespace {

// The kExpired fault dates a document as issued two hours ago and expired a minute ago, whatever
// validity offsets are set.
constexpr std::int64_t kExpiredAgo = 60;
constexpr std::int64_t kExpiredIssuedAgo = 2 * 3600;

// The signature text of record, or an empty one when the record has no canonical text (a
// test scripted an invalid node): the node then refuses it as not verifying.
template <class R>
std::string signOrEmpty(const R& record, const dpwire::Signer& signer) {
  base::Result<std::string> sig = dpwire::SignObject(record, signer);
  return sig.ok() ? *sig : std::string();
}

// Flips the last character between '0' and '1', so the text still has its shape but no longer
// verifies; e.g. "...a3" becomes "...a0". An empty signature is left empty.
void spoil(std::string& sig) {
  if (sig.empty()) return;
  sig.back() = sig.back() == '0' ? '1' : '0';
}

}  // namespace

// The clock defaults to the system time. Both key sets and the CA must exist before the server
// starts, since the server is built on the CA's certificate and the handler signs with the
// directory keys.
base::Result<std::unique_ptr<ControlPlane>> ControlPlane::Start(ControlPlaneOptions options) {
  std::unique_ptr<ControlPlane> cp(new ControlPlane());
  cp->now_ = options.now ? std::move(options.now)
                         : [] { return static_cast<std::int64_t>(std::time(nullptr)); };
  cp->state_.env = std::move(options.env);
  cp->state_.authority = std::move(options.authority);
  auto dir_keys = SigningKeys::Generate("devnet-dir");
  if (!dir_keys.ok()) return dir_keys.error();
  cp->dir_keys_ = std::move(*dir_keys);
  auto probe_keys = SigningKeys::Generate("devnet-probe");
  if (!probe_keys.ok()) return probe_keys.error();
  cp->probe_keys_ = std::move(*probe_keys);
  cp->ca_ = std::make_unique<testsupport::TestCa>();
  auto server = DevServer::Start(*cp->ca_);
  if (!server.ok()) return server.error();
  cp->server_ = std::move(*server);
  // By default a redirect fault points back at this same server.
  cp->state_.redirect = cp->server_->BaseUrl() + "/v2/moved";
  ControlPlane* self = cp.get();
  // The handler keeps a raw pointer to the plane; the destructor stops the server before any
  // member goes away, so no handler runs on a destroyed object.
  cp->server_->Handle(
      "GET", std::string(kDirectoryPath),
      [self](const httplib::Request& req, httplib::Response& res) { self->serve(req, res); });
  return cp;
}

// Runs before the members are destroyed, so requests in flight end while the state and keys still
// exist.
ControlPlane::~ControlPlane() {
  if (server_) server_->Shutdown();
}

std::string ControlPlane::Url(Doc doc) const {
  std::string url = BaseUrl() + std::string(kDirectoryPath);
  // Only the candidates document carries the extra query; both share one path.
  if (doc == Doc::kCandidates) url += kCandidatesQuery;
  return url;
}

std::int64_t ControlPlane::now() const { return now_(); }

void ControlPlane::SetSigningKey(KeyAlg alg) {
  std::lock_guard lock(mu_);
  state_.alg = alg;
}

void ControlPlane::SetGeneration(std::int64_t generation) {
  std::lock_guard lock(mu_);
  state_.generation = generation;
}

void ControlPlane::SetValidity(Doc doc, Validity validity) {
  std::lock_guard lock(mu_);
  (doc == Doc::kDirectory ? state_.dir_validity : state_.cand_validity) = validity;
}

void ControlPlane::SetEnv(std::string env) {
  std::lock_guard lock(mu_);
  state_.env = std::move(env);
}

std::string ControlPlane::env() const {
  std::lock_guard lock(mu_);
  return state_.env;
}

void ControlPlane::SetAuthority(std::string authority) {
  std::lock_guard lock(mu_);
  state_.authority = std::move(authority);
}

void ControlPlane::SetSpaces(std::vector<dpwire::Space> spaces) {
  std::lock_guard lock(mu_);
  state_.spaces = std::move(spaces);
}

// Sorting happens before the lock is taken and keeps the list ordered by Node, which FindNode's
// binary search relies on.
void ControlPlane::SetNodes(std::vector<dpwire::DirNode> nodes) {
  std::sort(nodes.begin(), nodes.end(),
            [](const dpwire::DirNode& a, const dpwire::DirNode& b) { return a.Node < b.Node; });
  std::lock_guard lock(mu_);
  state_.nodes = std::move(nodes);
}

// Sorted by Node, the same way as the directory nodes.
void ControlPlane::SetCandidates(std::vector<dpwire::CandidateNode> candidates) {
  std::sort(candidates.begin(), candidates.end(),
            [](const dpwire::CandidateNode& a, const dpwire::CandidateNode& b) {
              return a.Node < b.Node;
            });
  std::lock_guard lock(mu_);
  state_.candidates = std::move(candidates);
}

void ControlPlane::SetFault(Doc doc, Fault fault) {
  std::lock_guard lock(mu_);
  (doc == Doc::kDirectory ? state_.dir_fault : state_.cand_fault) = fault;
}

void ControlPlane::ClearFaults() {
  std::lock_guard lock(mu_);
  state_.dir_fault = state_.cand_fault = Fault::kNone;
}

void ControlPlane::SetRedirectLocation(std::string location) {
  std::lock_guard lock(mu_);
  state_.redirect = std::move(location);
}

std::int64_t ControlPlane::Requests(Doc doc) const {
  std::lock_guard lock(mu_);
  return doc == Doc::kDirectory ? state_.dir_requests : state_.cand_requests;
}

// Times are now plus the scripted offsets. Rollback uses the highest generation served so far, or
// the current one when none has been served, and goes one lower with a floor of 1: served 5 gives
// 4, while generation 1 with nothing served gives 1.
dpwire::DirectoryEnvelope ControlPlane::directory(const State& s, Fault fault,
                                                  std::int64_t now) const {
  dpwire::DirectoryEnvelope e;
  e.V = std::string(dpwire::kDirectoryEnvelopeName);
  e.Authority = s.authority;
  e.KeyID = dir_keys_.KeyID(s.alg);
  e.Env = s.env;
  e.Generation = s.generation;
  e.IssuedAt = now + s.dir_validity.issued;
  e.NotBefore = now + s.dir_validity.not_before;
  e.ExpiresAt = now + s.dir_validity.expires;
  if (fault == Fault::kRollback) {
    const std::int64_t top = s.served_generation > 0 ? s.served_generation : s.generation;
    e.Generation = std::max<std::int64_t>(1, top - 1);
  } else if (fault == Fault::kExpired) {
    e.IssuedAt = e.NotBefore = now - kExpiredIssuedAgo;
    e.ExpiresAt = now - kExpiredAgo;
  }
  e.Spaces = s.spaces;
  e.Nodes = s.nodes;
  return e;
}

dpwire::CandidatesEnvelope ControlPlane::candidates(const State& s, Fault fault,
                                                    std::int64_t now) const {
  dpwire::CandidatesEnvelope e;
  e.V = std::string(dpwire::kCandidatesEnvelopeName);
  e.Authority = s.authority;
  e.KeyID = dir_keys_.KeyID(s.alg);
  e.Env = s.env;
  e.IssuedAt = now + s.cand_validity.issued;
  e.ExpiresAt = now + s.cand_validity.expires;
  if (fault == Fault::kRollback) {
    // Goes one second below the latest issue time served, or below this envelope's own issue time
    // when nothing has been served yet.
    const std::int64_t top = s.served_issued_at > 0 ? s.served_issued_at : e.IssuedAt;
    e.IssuedAt = top - 1;
  } else if (fault == Fault::kExpired) {
    e.IssuedAt = now - kExpiredIssuedAgo;
    e.ExpiresAt = now - kExpiredAgo;
  }
  e.Nodes = s.candidates;
  return e;
}

// Never applies a fault and never moves the served marks. The algorithm is captured under the lock
// so the signer matches the KeyID already written into the envelope.
dpwire::DirectoryEnvelope ControlPlane::SignedDirectory() const {
  const std::int64_t t = now();
  std::unique_lock lock(mu_);
  dpwire::DirectoryEnvelope e = directory(state_, Fault::kNone, t);
  const KeyAlg alg = state_.alg;
  lock.unlock();
  e.Sig = signOrEmpty(e, *dir_keys_.Signer(alg));
  return e;
}

std::vector<dpwire::DirNode> ControlPlane::DirectoryNodes() const {
  std::lock_guard lock(mu_);
  return state_.nodes;
}

std::optional<ControlPlane::ListedNode> ControlPlane::FindNode(std::string_view id) const {
  std::lock_guard lock(mu_);
  // The nodes are kept sorted by id.
  auto it =
      std::lower_bound(state_.nodes.begin(), state_.nodes.end(), id,
                       [](const dpwire::DirNode& n, std::string_view v) { return n.Node < v; });
  // lower_bound only finds the first id that is not smaller, so an exact match must still be
  // checked.
  if (it == state_.nodes.end() || it->Node != id) return std::nullopt;
  return ListedNode{
      .Authority = state_.authority,
      .KeyID = dir_keys_.KeyID(state_.alg),
      .Alg = state_.alg,
      .Env = state_.env,
      .Node = *it,
  };
}

dpwire::CandidatesEnvelope ControlPlane::SignedCandidates() const {
  const std::int64_t t = now();
  std::unique_lock lock(mu_);
  dpwire::CandidatesEnvelope e = candidates(state_, Fault::kNone, t);
  const KeyAlg alg = state_.alg;
  lock.unlock();
  e.Sig = signOrEmpty(e, *dir_keys_.Signer(alg));
  return e;
}

// now() is read before the lock, since it calls the clock the caller supplied. The signer
// reference is taken under the lock and used after it is released.
std::string ControlPlane::body(Doc doc, Fault fault) {
  const std::int64_t t = now();
  std::unique_lock lock(mu_);
  const KeyAlg alg = state_.alg;
  const dpwire::Signer& signer = *dir_keys_.Signer(alg);
  // Rollback answers leave the served marks alone, so a later rollback still goes below the last
  // honest answer.
  const bool counts = fault != Fault::kRollback;
  std::string out;
  if (doc == Doc::kDirectory) {
    dpwire::DirectoryEnvelope e = directory(state_, fault, t);
    if (counts) state_.served_generation = std::max(state_.served_generation, e.Generation);
    lock.unlock();
    e.Sig = signOrEmpty(e, signer);
    if (fault == Fault::kBadSignature) spoil(e.Sig);
    out = dpwire::EncodeJSON(e);
  } else {
    dpwire::CandidatesEnvelope e = candidates(state_, fault, t);
    if (counts) state_.served_issued_at = std::max(state_.served_issued_at, e.IssuedAt);
    lock.unlock();
    e.Sig = signOrEmpty(e, signer);
    if (fault == Fault::kBadSignature) spoil(e.Sig);
    out = dpwire::EncodeJSON(e);
  }
  // Pads with spaces up to kHugeAnswerBytes after encoding; an answer already that long is left as
  // it is.
  if (fault == Fault::kHuge && out.size() < kHugeAnswerBytes) out.resize(kHugeAnswerBytes, ' ');
  return out;
}

// Any view other than "candidates" gets a 404 before anything is counted.
void ControlPlane::serve(const httplib::Request& req, httplib::Response& res) {
  Doc doc = Doc::kDirectory;
  if (req.has_param("view")) {
    if (req.get_param_value("view") != "candidates") {
      WriteErrorBody(res, 404, dpwire::kCodeNotFound, "no such view");
      return;
    }
    doc = Doc::kCandidates;
  }
  Fault fault;
  std::string location;
  {
    std::lock_guard lock(mu_);
    // Counted before any fault is applied, so refused, redirected and held requests all show in
    // Requests.
    ++(doc == Doc::kDirectory ? state_.dir_requests : state_.cand_requests);
    fault = doc == Doc::kDirectory ? state_.dir_fault : state_.cand_fault;
    location = state_.redirect;
  }
  switch (fault) {
    case Fault::kUnavailable:
      WriteErrorBody(res, 503, dpwire::kCodeUnavailable, "the control plane is unavailable");
      return;
    case Fault::kRedirect:
      res.status = 302;
      res.set_header("Location", location);
      return;
    case Fault::kHang:
      // Blocks until the hold is released. A false return, which this code answers as shutting
      // down, gets a 503; otherwise the request is served as if no fault had been set.
      if (!server_->Hold()) {
        WriteErrorBody(res, 503, dpwire::kCodeUnavailable, "the control plane is shutting down");
        return;
      }
      fault = Fault::kNone;
      break;
    default:
      break;
  }
  res.status = 200;
  res.set_content(body(doc, fault), "application/json");
}

}  // namespace devnet
