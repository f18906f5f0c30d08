/*
 * Holds the newest control-plane directory and candidate list that verified with the preset's
 * pinned keys, and derives from them the network status block, a node's admission and per-profile
 * counts. A refresh splits into prepareFetch, which snapshots the held generation and issued_at
 * into a DirectoryFetch; run, which does both GETs and every check, may run off the main loop; and
 * apply, which rechecks only the rollback rule against what is held by then and records attempt
 * time, last success and reason. Records given to install or installCandidates directly go through
 * every check.
 */
#include "node/desktopnode/follow/follower.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "node/base/format.h"
#include "node/base/text.h"
#include "node/desktopnode/follow/get_json.h"

namespace desktopnode {

namespace {

// The checks of install that do not depend on what is held: the signature, the
// environment and the validity window at now.
base::Error checkDirectorySigned(const Network& net, const dpwire::DirectoryEnvelope& env,
                                 std::int64_t now) {
  if (base::Error err = env.Verify(net.Keys)) {
    return refusedError(base::Format("directory does not verify with a pinned key: %v", err));
  }
  // Verify has checked that env is one of the environment names, so it is safe to show.
  if (env.Env != net.Env) {
    return refusedError(base::Format("directory is for another environment (%s)", env.Env));
  }
  // ExpiresAt is exclusive and NotBefore may lie up to kClockTolerance ahead: with now 1000,
  // NotBefore 1120 passes, 1121 is refused, and ExpiresAt 1000 is refused.
  if (now >= env.ExpiresAt || now + kClockTolerance < env.NotBefore) {
    return refusedError("directory is not currently valid");
  }
  return base::Error();
}

base::Error checkDirectoryRollback(const dpwire::DirectoryEnvelope& env,
                                   std::optional<std::int64_t> heldGeneration) {
  // An equal generation passes, so fetching the same directory again is not a rollback; with
  // nothing held any generation passes.
  if (heldGeneration && env.Generation < *heldGeneration) {
    return refusedError(base::Format("directory generation rolled back (%d < %d)", env.Generation,
                                     *heldGeneration));
  }
  return base::Error();
}

// The checks of install that need no held record but the held generation.
base::Error checkDirectory(const Network& net, const dpwire::DirectoryEnvelope& env,
                           std::int64_t now, std::optional<std::int64_t> heldGeneration) {
  if (base::Error err = checkDirectorySigned(net, env, now)) return err;
  return checkDirectoryRollback(env, heldGeneration);
}

base::Error checkCandidatesSigned(const Network& net, const dpwire::CandidatesEnvelope& env,
                                  std::int64_t now) {
  if (base::Error err = env.Verify(net.Keys)) {
    return refusedError(base::Format("candidate list does not verify with a pinned key: %v", err));
  }
  if (env.Env != net.Env) return refusedError("candidate list is for another environment");
  // The same window as the directory's but opened by IssuedAt: accepted only when now < ExpiresAt
  // and IssuedAt <= now + 120.
  if (!(now < env.ExpiresAt && now + kClockTolerance >= env.IssuedAt)) {
    return refusedError("candidate list is not currently valid");
  }
  return base::Error();
}

base::Error checkCandidatesRollback(const dpwire::CandidatesEnvelope& env,
                                    std::optional<std::int64_t> heldIssuedAt) {
  // An equal IssuedAt passes; only a strictly older list is refused.
  if (heldIssuedAt && env.IssuedAt < *heldIssuedAt) {
    return refusedError("candidate list rolled back");
  }
  return base::Error();
}

base::Error checkCandidates(const Network& net, const dpwire::CandidatesEnvelope& env,
                            std::int64_t now, std::optional<std::int64_t> heldIssuedAt) {
  if (base::Error err = checkCandidatesSigned(net, env, now)) return err;
  return checkCandidatesRollback(env, heldIssuedAt);
}

// A failure that came from the context being cancelled rather than from the network: the
// process is stopping, so the outcome says nothing about the control plane. A passed
// deadline is not this: it is a time-out like the client's own, a missing answer.
bool canceledBy(const base::Context& ctx, const base::Error& err) {
  // The context's own state also counts, so a failure reported in other words still counts as
  // cancellation once ctx says so.
  return err.Is(base::ErrCanceled()) || ctx.Err().Is(base::ErrCanceled());
}

FetchResult canceledFetch(const base::Context& ctx, std::int64_t at, const base::Error& err) {
  FetchResult r;
  r.at = at;
  r.canceled = true;
  // canceledBy held, so either err or ctx.Err() Is ErrCanceled, and the result's err always does,
  // as RefreshResult promises; err is preferred to keep its own text.
  r.err = err.Is(base::ErrCanceled()) ? err : ctx.Err();
  return r;
}

}  // namespace

FetchResult DirectoryFetch::run(const base::Context& ctx) const {
  FetchResult r;
  // One timestamp serves both sets of checks and is later apply's now, so the fetch and its
  // application judge validity at the same moment.
  r.at = clock_->Now().UnixSeconds();

  dpwire::DirectoryEnvelope dir;
  base::Error err = getJSON(ctx, *client_, net_->Control + std::string(kDirectoryPath), &dir).err;
  if (!err) err = checkDirectory(*net_, dir, r.at, heldGeneration_);
  // A directory failure keeps nothing: dir and cand stay empty and checked_ false, and apply
  // records a failed attempt.
  if (err) {
    if (canceledBy(ctx, err)) return canceledFetch(ctx, r.at, err);
    r.err = err;
    return r;
  }

  dpwire::CandidatesEnvelope cand;
  err = getJSON(ctx, *client_, net_->Control + std::string(kCandidatesPath), &cand).err;
  if (!err) err = checkCandidates(*net_, cand, r.at, heldIssuedAt_);
  if (err) {
    // The directory alone is not worth keeping from a refresh that was cancelled: a
    // cancelled refresh must leave the follower as it was.
    if (canceledBy(ctx, err)) return canceledFetch(ctx, r.at, err);
    // The checked directory still travels with the candidate failure, so apply installs it and
    // reports the error.
    r.err = err;
    r.dir = std::move(dir);
    r.checked_ = true;
    return r;
  }
  r.dir = std::move(dir);
  r.cand = std::move(cand);
  r.checked_ = true;
  return r;
}

// The preset is moved into a shared const Network so every prepared fetch shares it without
// copying; client and clock are only pointed to.
follower::follower(Network net, httpclient::Client& client, const base::Clock& clock)
    : net_(std::make_shared<const Network>(std::move(net))), client_(&client), clock_(&clock) {}

RefreshResult follower::refresh(const base::Context& ctx) { return apply(prepareFetch().run(ctx)); }

// These snapshots let run refuse a rollback early; apply judges again against what is held then,
// since another fetch may have been applied meanwhile.
DirectoryFetch follower::prepareFetch() const {
  std::optional<std::int64_t> generation;
  if (dir_) generation = dir_->Generation;
  std::optional<std::int64_t> issued;
  if (cand_) issued = cand_->IssuedAt;
  return DirectoryFetch(net_, client_, clock_, generation, issued);
}

RefreshResult follower::apply(FetchResult fetched) {
  // Returns before attempted_, lastAttempt_ or lastErr_ is touched, so a cancelled step leaves the
  // view unchanged.
  if (fetched.canceled) return RefreshResult{false, fetched.err, true};

  const std::int64_t now = fetched.at;
  attempted_ = true;
  lastAttempt_ = now;
  // Held records and lastOK_ stay as they were; only the attempt and its reason are recorded.
  if (!fetched.dir) {
    lastErr_ = fetched.err ? fetched.err : base::Error::New("directory fetch brought nothing");
    return RefreshResult{false, lastErr_, false};
  }
  // What run checked (signature, environment and validity at the same now, against the
  // same preset) need not be checked again; only the rollback rule, against what is held
  // now. Records that did not come from run go through every check.
  base::Result<bool> installed =
      fetched.checked_ ? adopt(std::move(*fetched.dir)) : install(std::move(*fetched.dir), now);
  // A refused rollback, say a newer generation applied by an earlier fetch, keeps the held
  // directory and skips the candidate list.
  if (!installed.ok()) {
    lastErr_ = installed.error();
    return RefreshResult{false, lastErr_, false};
  }
  const bool changed = *installed;
  base::Error err = fetched.err;
  if (!err) {
    if (!fetched.cand) {
      err = base::Error::New("candidate list fetch brought nothing");
    } else {
      err = fetched.checked_ ? adoptCandidates(std::move(*fetched.cand))
                             : installCandidates(std::move(*fetched.cand), now);
    }
  }
  // The directory may already have been installed, so changed is still reported; lastOK_ does not
  // advance.
  if (err) {
    lastErr_ = err;
    return RefreshResult{changed, lastErr_, false};
  }
  // Only a full success moves lastOK_, the time admission reports its answer as of.
  lastOK_ = now;
  lastErr_ = base::Error();
  return RefreshResult{changed, base::Error(), false};
}

base::Result<bool> follower::install(dpwire::DirectoryEnvelope env, std::int64_t now) {
  if (base::Error err = checkDirectorySigned(*net_, env, now)) return err;
  return adopt(std::move(env));
}

base::Result<bool> follower::adopt(dpwire::DirectoryEnvelope env) {
  std::optional<std::int64_t> held;
  if (dir_) held = dir_->Generation;
  if (base::Error err = checkDirectoryRollback(env, held)) return err;
  // Re-adopting the held generation replaces the record, for instance with a later expires_at, but
  // reports no change: held 7, env 7 gives false.
  const bool changed = !held || env.Generation != *held;
  dir_ = std::move(env);
  return changed;
}

base::Error follower::installCandidates(dpwire::CandidatesEnvelope env, std::int64_t now) {
  if (base::Error err = checkCandidatesSigned(*net_, env, now)) return err;
  return adoptCandidates(std::move(env));
}

base::Error follower::adoptCandidates(dpwire::CandidatesEnvelope env) {
  std::optional<std::int64_t> held;
  if (cand_) held = cand_->IssuedAt;
  if (base::Error err = checkCandidatesRollback(env, held)) return err;
  cand_ = std::move(env);
  return base::Error();
}

// Refused outranks everything after the first attempt; then an error-free unexpired directory is
// connected, an error with no directory ever held unreachable, an error with an unexpired one
// degraded, and any expired directory stale, e.g. after a failed refresh with expires_at 2000:
// degraded at 1500, stale at 2000.
std::string_view follower::state(std::int64_t now) const {
  if (!attempted_) return kNetConnecting;
  if (isRefused(lastErr_)) return kNetRefused;
  const bool unexpired = dir_ && now < dir_->ExpiresAt;
  if (!lastErr_ && unexpired) return kNetConnected;
  if (!dir_) return kNetUnreachable;
  if (unexpired) return kNetDegraded;
  return kNetStale;
}

NetView follower::view(std::int64_t now) const {
  NetView v;
  v.Name = net_->Name;
  v.Network = net_->Network;
  v.Env = net_->Env;
  v.Control = net_->Control;
  v.LastOKAt = lastOK_;
  v.LastAttemptAt = lastAttempt_;
  if (dir_) {
    v.Generation = dir_->Generation;
    v.IssuedAt = dir_->IssuedAt;
    v.ExpiresAt = dir_->ExpiresAt;
    // std::set keeps the profiles unique and in byte order; they are listed even when the
    // directory has expired, unlike profileCounts.
    std::set<std::string> profiles;
    for (const dpwire::DirNode& n : dir_->Nodes) {
      // admitted_until is exclusive: a node admitted until now no longer counts.
      if (n.AdmittedUntil <= now) continue;
      ++v.AdmittedNodes;
      profiles.insert(n.Profiles.begin(), n.Profiles.end());
    }
    v.Profiles.assign(profiles.begin(), profiles.end());
  }
  // Candidates are counted only while the candidate list itself is unexpired.
  if (cand_ && now < cand_->ExpiresAt) {
    v.Candidates =
        std::count_if(cand_->Nodes.begin(), cand_->Nodes.end(),
                      [now](const dpwire::CandidateNode& n) { return n.AdmittedUntil > now; });
  }
  v.State = std::string(state(now));
  if (lastErr_) v.Reason = base::sanitize(lastErr_.text());
  return v;
}

Admission follower::admission(std::string_view nodeID, std::int64_t now) const {
  if (!dir_ || now >= dir_->ExpiresAt) return Admission{std::string(kAdmissionUnknown), 0, 0};
  for (const dpwire::DirNode& n : dir_->Nodes) {
    if (n.Node == nodeID && n.AdmittedUntil > now) {
      // The directory is searched first, so a node in both records is reported admitted, not
      // candidate.
      return Admission{std::string(kAdmissionAdmitted), n.AdmittedUntil, lastOK_};
    }
  }
  if (cand_ && now < cand_->ExpiresAt) {
    for (const dpwire::CandidateNode& n : cand_->Nodes) {
      if (n.Node == nodeID && n.AdmittedUntil > now) {
        return Admission{std::string(kAdmissionCandidate), n.AdmittedUntil, lastOK_};
      }
    }
  }
  return Admission{std::string(kAdmissionNotAdmitted), 0, lastOK_};
}

std::vector<ProfileCount> follower::profileCounts(std::int64_t now) const {
  std::vector<ProfileCount> counts;
  // Empty once the directory expires, though view may still list its profiles.
  if (!dir_ || now >= dir_->ExpiresAt) return counts;
  std::map<std::string, std::int64_t> byProfile;  // sorted in byte order, as view's list
  for (const dpwire::DirNode& n : dir_->Nodes) {
    if (n.AdmittedUntil <= now) continue;
    // A node with several profiles counts once under each of them.
    for (const std::string& p : n.Profiles) ++byProfile[p];
  }
  counts.reserve(byProfile.size());
  for (auto& [profile, nodes] : byProfile) counts.push_back(ProfileCount{profile, nodes});
  return counts;
}

}  // namespace desktopnode
