// Membership and intent: the user's actions, the node's signed prober entry, the prober set
// and the adoption of an existing admission.
#include <utility>

#include "node/dpwire/canon.h"
#include "node/dpwire/probe_answers.h"
#include "node/dpwire/probe_ids.h"
#include "node/dpwire/probe_membership.h"
#include "node/probenode/prober.h"

namespace probenode {
namespace {

// Clock tolerance of the prober entry and set windows, in seconds.
constexpr std::int64_t kTolerance = 120;

}  // namespace

// The intent is saved first. If that save fails, nothing is sent and no status is returned. A
// failed exchange still returns a status alongside the error, so the derived state, such as
// REQUIRES_ACTION, can be shown. A failure to save the answered entry returns no status.
JoinResult Prober::act(const base::Context& ctx, std::string_view intent, std::string_view action) {
  if (base::Error err = setIntent(intent)) return {std::nullopt, err};
  base::Result<dpwire::ProberEnvelope> entry = membership(ctx, action);
  if (!entry.ok()) {
    cfg_.Logf.Printf("event=membership action=%s error=%q", action, entry.error().text());
    return {status(), entry.error()};
  }
  if (base::Error err = keepEntry(*entry)) return {std::nullopt, err};
  cfg_.Logf.Printf("event=membership action=%s state=%s", action, entry->State);
  return {status(), base::Error()};
}

// A signing failure is taken as a missing identity, and it is recorded as IDENTITY_UNAVAILABLE
// before any request is sent.
base::Result<dpwire::ProberEnvelope> Prober::membership(const base::Context& ctx,
                                                        std::string_view action) {
  base::Result<std::string> nonce = dpwire::NewID16();
  if (!nonce.ok()) return nonce.error();
  base::Result<dpwire::SignedProbeMembership> req = dpwire::SignProbeMembership(
      node_, cfg_.Network.Env, action, cfg_.Software, now(), *nonce, *cfg_.Node);
  if (!req.ok()) {
    std::lock_guard g(mu_);
    net_.Error = "IDENTITY_UNAVAILABLE";
    return req.error();
  }
  const std::string body = dpwire::EncodeJSON(*req);
  dpwire::ProberAnswer ans;
  base::Error err =
      do_(ctx, httpclient::Method::kPost, dpwire::kProbeMembershipPath, {}, &body, &ans);
  // The entry is verified only when the exchange itself succeeded.
  if (!err) err = verifyEntry(ans.Prober);
  const std::optional<WireRefusal> refusal = asWireError(err);
  // The owner flag is cleared on success, or on a control-plane refusal that is not an owner
  // refusal. A transport failure gives no refusal and leaves the flag as it was.
  if (!err || (refusal && !isOwnerRefusal(refusal->body))) {
    std::lock_guard g(mu_);
    obs_.ownerRequired = false;
  }
  observe(err);
  if (err) return err;
  return std::move(*ans.Prober);
}

// A not-found refusal is not an error. It means the control plane holds no entry for this node:
// the network error is cleared, success is observed, and an empty optional is returned for
// GetJoinStatus to act on. Any other failure, or an entry that fails verification, is observed and
// returned.
base::Result<std::optional<dpwire::ProberEnvelope>> Prober::fetchEntry(const base::Context& ctx) {
  dpwire::ProberAnswer ans;
  base::Error err = do_(ctx, httpclient::Method::kGet, dpwire::kProbePath,
                        viewQuery(dpwire::kViewStatus, node_), nullptr, &ans);
  if (err) {
    const std::optional<WireRefusal> refusal = asWireError(err);
    if (refusal && refusal->body.Code == dpwire::kCodeNotFound) {
      {
        std::lock_guard g(mu_);
        net_.Error.clear();
      }
      observe(base::Error());
      return std::optional<dpwire::ProberEnvelope>();
    }
    observe(err);
    return err;
  }
  err = verifyEntry(ans.Prober);
  observe(err);
  if (err) return err;
  return std::move(ans.Prober);
}

// The checks run in order: presence, signature, environment and node, time window, then generation
// floor. The window lets the entry be issued up to 120 s ahead, and it rejects once the clock
// reaches ExpiresAt + 120. So an entry that expired 119 s ago passes and one that expired 120 s
// ago fails.
base::Error Prober::verifyEntry(const std::optional<dpwire::ProberEnvelope>& entry) {
  if (!entry) return unverifiedError("no entry");
  if (entry->Verify(*cfg_.Network.probeKeys)) return unverifiedError("prober entry signature");
  if (entry->Env != cfg_.Network.Env || entry->Node != node_) {
    return unverifiedError("prober entry names another environment or node");
  }
  const std::int64_t t = now();
  if (t < entry->IssuedAt - kTolerance || t >= entry->ExpiresAt + kTolerance) {
    return unverifiedError("prober entry is not current");
  }
  std::lock_guard g(mu_);
  // An equal generation passes, so fetching the same entry again still verifies. The floor only
  // ever rises.
  if (entry->Generation < floor_) {
    return unverifiedError("prober entry is older than one already seen");
  }
  floor_ = entry->Generation;
  return base::Error();
}

// Sets and entries raise one shared floor_. A set of generation 7 makes a later entry of
// generation 5 fail verification.
base::Error Prober::verifySet(const dpwire::ProberSetEnvelope& set) {
  if (set.Verify(*cfg_.Network.probeKeys)) return unverifiedError("prober set signature");
  if (set.Env != cfg_.Network.Env) return unverifiedError("prober set names another environment");
  const std::int64_t t = now();
  if (t < set.IssuedAt - kTolerance || t >= set.ExpiresAt + kTolerance) {
    return unverifiedError("prober set is not current");
  }
  std::lock_guard g(mu_);
  if (set.Generation < floor_) return unverifiedError("prober set is older than one already seen");
  floor_ = set.Generation;
  return base::Error();
}

base::Error Prober::keepEntry(const dpwire::ProberEnvelope& entry) {
  std::lock_guard g(mu_);
  // An exchange that started earlier may end after one that kept a newer entry; the older
  // answer must not replace it.
  if (st_.Entry && entry.Generation < st_.Entry->Generation) return base::Error();
  // An equal generation replaces the held entry, so a state change within the same generation is
  // kept.
  st_.Entry = entry;
  return saveLocked();
}

// Returns 0 when no entry is held.
std::int64_t Prober::heldGeneration() const {
  std::lock_guard g(mu_);
  return st_.Entry ? st_.Entry->Generation : 0;
}

// Clears only if the held generation is still the one read before the fetch. A newer entry kept
// during the request is not erased by an older not-found answer.
void Prober::clearEntry(std::int64_t generation) {
  std::lock_guard g(mu_);
  if (!st_.Entry || st_.Entry->Generation != generation) return;
  st_.Entry.reset();
  // Best effort: the entry is gone from memory either way, and the state file's next write
  // drops it there too.
  (void)saveLocked();
}

// The old intent and its time are copied before the change, so they can be put back if the write
// fails.
base::Error Prober::setIntent(std::string_view intent) {
  std::lock_guard g(mu_);
  std::string before = st_.Intent;
  const std::int64_t before_at = st_.IntentAt;
  st_.Intent = std::string(intent);
  st_.IntentAt = now();
  base::Error err = saveLocked();
  if (err) {
    // The caller is told the change failed, so memory must not act on it either.
    st_.Intent = std::move(before);
    st_.IntentAt = before_at;
  }
  return err;
}

// Discover only acts while the intent is "none"; any other intent returns the current status
// without a request. Adoption requires this node's line in a verified set, with AdmittedUntil
// strictly after now. A line admitted until exactly now is not adopted.
DiscoverResult Prober::Discover(const base::Context& ctx) {
  {
    std::lock_guard g(mu_);
    if (st_.Intent != kIntentNone) return {statusLocked(), false, base::Error()};
  }
  dpwire::ProberSetEnvelope set;
  base::Error err = do_(ctx, httpclient::Method::kGet, dpwire::kProbePath,
                        viewQuery(dpwire::kViewProbers), nullptr, &set);
  if (!err) err = verifySet(set);
  observe(err);
  if (err) return {status(), false, err};

  const std::int64_t t = now();
  bool found = false;
  // No break: finding the node's line again just sets found again.
  for (const dpwire::ProberLine& line : set.Probers) {
    if (line.Node == node_ && t < line.AdmittedUntil) found = true;
  }
  if (!found) return {status(), false, base::Error()};
  {
    std::lock_guard g(mu_);
    // A join or leave that landed during the request wins over the adoption.
    if (st_.Intent != kIntentNone) return {statusLocked(), false, base::Error()};
    const std::int64_t before_at = st_.IntentAt;
    st_.Intent = std::string(kIntentJoined);
    st_.IntentAt = t;
    // A failed write restores "none" and the old time, and returns no status. The intent in memory
    // therefore never differs from what the file holds.
    if (base::Error werr = saveLocked()) {
      st_.Intent = std::string(kIntentNone);
      st_.IntentAt = before_at;
      return {std::nullopt, false, stateError(werr)};
    }
  }
  cfg_.Logf.Printf("event=membership action=adopt state=%s", dpwire::kProberAdmitted);
  // After adoption, the entry is fetched so the status can show the admission. adopted is reported
  // as true even when keeping that entry fails.
  JoinResult js = GetJoinStatus(ctx);
  return {std::move(js.status), true, js.err};
}

// The generation is read before the fetch so clearEntry can tell whether it changed meanwhile.
// Fetch and verification failures are not returned as err: they were observed and show up in the
// status. err carries only a failed save of the kept entry.
JoinResult Prober::GetJoinStatus(const base::Context& ctx) {
  const std::int64_t held = heldGeneration();
  base::Result<std::optional<dpwire::ProberEnvelope>> got = fetchEntry(ctx);
  if (got.ok()) {
    if (*got) {
      if (base::Error err = keepEntry(**got)) return {std::nullopt, err};
    } else {
      clearEntry(held);
    }
  }
  return {status(), base::Error()};
}

}  // namespace probenode
