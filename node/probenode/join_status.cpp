// The join status and contribution snapshots: copies made under the prober's mutex, with
// no request, that share nothing mutable with the prober.
#include "node/probenode/prober.h"

namespace probenode {

// Takes mu_ and then delegates. Code that already holds mu_, such as Discover, calls statusLocked
// directly instead, since taking mu_ again there would deadlock.
JoinStatus Prober::status() const {
  std::lock_guard g(mu_);
  return statusLocked();
}

JoinStatus Prober::statusLocked() const {
  const std::int64_t t = now();
  // A CheckedAt of 0 means no check has happened yet, so a fresh node is not reported as
  // unreachable.
  const bool unreachable = !net_.Reachable && net_.CheckedAt > 0;
  bool assigned = false;
  if (cur_) {
    // The current round is the clock divided by the period length. Example: ValidFrom 600 and
    // ExpiresAt 660 give a period of 60, and t = 1260 gives 21. That counts as assigned only if
    // cur_->Round is 21 and there are assignments. A period of 0 or less yields false before any
    // division, and a negative clock is clamped to 0.
    const std::int64_t period = cur_->ExpiresAt - cur_->ValidFrom;
    assigned = period > 0 && (t < 0 ? 0 : t) / period == cur_->Round && !cur_->Assignments.empty();
  }
  const dpwire::Prober* entry = st_.Entry ? &*st_.Entry : nullptr;
  DerivedState d = DeriveState(st_.Intent, entry, obs_.notServed, unreachable, obs_.unverified,
                               assigned, obs_.ownerRequired, t);
  JoinStatus js;
  js.NodeID = node_;
  js.State = std::move(d.State);
  js.Reason = std::move(d.Reason);
  js.Intent = st_.Intent;
  if (entry != nullptr) {
    js.Admission = AdmissionView{entry->State,      entry->Reason,     entry->AdmittedUntil,
                                 entry->RenewAfter, entry->Generation, entry->IssuedAt};
  }
  js.Network = net_;
  js.UpdatedAt = t;
  return js;
}

// The state comes from js, but the counters are read under a separate lock. They can therefore
// reflect a slightly later moment than js did.
ContributionStatus Prober::contribution(const JoinStatus& js) const {
  std::lock_guard g(mu_);
  ContributionStatus cs;
  cs.NodeID = node_;
  cs.State = js.State;
  cs.Round = st_.Round;
  cs.Assignments = st_.Assigned;
  cs.Reported = static_cast<std::int64_t>(st_.Reported.size());
  cs.Receipts = st_.Receipts;
  cs.WorkUnits = st_.WorkUnits;
  cs.Network = net_;
  cs.UpdatedAt = now();
  return cs;
}

// The two snapshots come from two separate lock holds, not one.
std::pair<JoinStatus, ContributionStatus> Prober::Current() const {
  JoinStatus js = status();
  ContributionStatus cs = contribution(js);
  return {std::move(js), std::move(cs)};
}

}  // namespace probenode
