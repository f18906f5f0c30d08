// The probe round: membership brought in line with the intent, then the current round's
// pending assignments checked, probed, signed and reported on a bounded pool of workers.
#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <utility>

#include "node/dpwire/canon.h"
#include "node/dpwire/node_records.h"
#include "node/dpwire/probe_answers.h"
#include "node/dpwire/probe_ids.h"
#include "node/dpwire/probe_report.h"
#include "node/probenode/prober.h"

namespace probenode {
namespace {

// Seconds of clock skew allowed when comparing now against times issued by the control plane or
// the directory.
constexpr std::int64_t kTolerance = 120;
// Skipped lines keep only this many leading characters of the assignment id, so a line reads "<18
// chars>: <reason>".
constexpr std::size_t kSkippedIDChars = 18;

std::string schemeOf(std::string_view endpoint) {
  const std::size_t sep = endpoint.find("://");
  if (sep == std::string_view::npos) return "";
  std::string scheme(endpoint.substr(0, sep));
  for (char& c : scheme) {
    // ASCII upper case lies 32 code points below lower case, so 'H' (72) becomes 'h' (104); all
    // other bytes stay as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return scheme;
}

// The membership action that brings entry in line with intent; "" for none.
std::string_view reconcile(std::string_view intent, const dpwire::Prober* entry, std::int64_t now) {
  const std::string_view state = entry != nullptr ? std::string_view(entry->State) : "";
  const bool joined = intent == kIntentJoined;
  const bool paused = intent == kIntentPaused;
  // Rows are tried in order and the first match wins. A joined intent with no entry, or with a
  // LEFT entry, asks to join again.
  if (joined && (entry == nullptr || state == dpwire::kProberLeft)) return dpwire::kActionJoin;
  // Paused with nothing held sends nothing: pausing does not itself create an entry.
  if (paused && (entry == nullptr || state == dpwire::kProberLeft)) return "";
  if ((joined || paused) && state == dpwire::kProberExpired) return dpwire::kActionRenew;
  // Renewal comes before pause and resume: an ADMITTED or PAUSED entry whose RenewAfter has been
  // reached is renewed first, and the pause or resume waits for a later pass.
  if ((joined || paused) && dpwire::hasAdmissionWindow(state) && now >= entry->RenewAfter) {
    return dpwire::kActionRenew;
  }
  if (paused && state == dpwire::kProberAdmitted) return dpwire::kActionPause;
  if (joined && state == dpwire::kProberPaused) return dpwire::kActionResume;
  // Joined or paused with nothing left to do, for example a PENDING or REFUSED entry, sends
  // nothing.
  if (joined || paused) return "";
  // Any other intent, such as "left" or "none", asks to leave for each held entry that is not
  // already LEFT, REFUSED or REVOKED.
  if (entry != nullptr && state != dpwire::kProberLeft && state != dpwire::kProberRefused &&
      state != dpwire::kProberRevoked) {
    return dpwire::kActionLeave;
  }
  return "";
}

// now / period as the round of a set, a negative now counting as 0.
std::int64_t roundAt(std::int64_t now, std::int64_t period) { return (now < 0 ? 0 : now) / period; }

}  // namespace

RoundOutcome Prober::RunRound(const base::Context& ctx) {
  RoundOutcome out;
  // The generation is taken before the fetch; when the control plane reports no entry, it is what
  // clearEntry is handed.
  const std::int64_t held = heldGeneration();
  base::Result<std::optional<dpwire::ProberEnvelope>> fetched = fetchEntry(ctx);
  if (!fetched.ok()) {
    out.err = fetched.error();
    return out;
  }
  if (*fetched) {
    if (base::Error err = keepEntry(**fetched)) {
      out.err = err;
      return out;
    }
  } else {
    // The control plane has no entry: an entry held from before would otherwise stay for
    // good (it is what a leave waits to see gone).
    clearEntry(held);
  }

  std::string intent;
  {
    std::lock_guard g(mu_);
    // The intent is read once, under the lock, and the same value drives both the action and the
    // admitted check below.
    intent = st_.Intent;
  }
  const dpwire::Prober* entry = *fetched ? &**fetched : nullptr;
  // At most one membership action per pass; its answer is kept in place of the fetched entry.
  const std::string_view action = reconcile(intent, entry, now());
  if (!action.empty()) {
    base::Result<dpwire::ProberEnvelope> answered = membership(ctx, action);
    if (!answered.ok()) {
      out.err = answered.error();
      return out;
    }
    if (base::Error err = keepEntry(*answered)) {
      out.err = err;
      return out;
    }
  }

  bool admitted = false;
  {
    std::lock_guard g(mu_);
    // Read from st_.Entry after keepEntry, so a join or resume that comes back ADMITTED goes on to
    // probe in the same pass.
    admitted = intent == kIntentJoined && st_.Entry && st_.Entry->State == dpwire::kProberAdmitted;
  }
  // Receipts are collected on the way out of every round. A page that fails is recorded in
  // the network observations the status shows, and is asked for again next round; the
  // round's own outcome stays what it was.
  if (!admitted || roundDone()) {
    (void)takeReceipts(ctx);
    // Not admitted, or every assignment of the current round already reported: only the receipt
    // page is fetched, and the result stays empty.
    return out;
  }

  base::Result<dpwire::ProbeAssignmentsEnvelope> set = GetAssignments(ctx);
  if (!set.ok()) {
    (void)takeReceipts(ctx);
    out.err = set.error();
    return out;
  }
  // Round and Assigned are set before any probing, so they hold even when every assignment is
  // skipped.
  out.result.Round = set->Round;
  out.result.Assigned = static_cast<int>(set->Assignments.size());
  std::vector<outcome> slots;
  {
    std::lock_guard g(mu_);
    // A new round number starts the reported list over; ids from older rounds never suppress a
    // probe in this one.
    if (st_.Round != set->Round) {
      st_.Round = set->Round;
      st_.Reported.clear();
    }
    st_.Assigned = static_cast<std::int64_t>(set->Assignments.size());
    for (const dpwire::ProbeAssignment& x : set->Assignments) {
      // Only assignments not yet reported get a slot, so after a restart the saved list keeps
      // finished work from being probed again.
      if (std::find(st_.Reported.begin(), st_.Reported.end(), x.ID) == st_.Reported.end()) {
        slots.push_back(outcome{x, std::nullopt, "", base::Error()});
      }
    }
  }

  // Blocks until every slot has been filled in; no other thread writes the slots after this
  // returns.
  runWorkers(ctx, set->Round, slots);

  for (const outcome& o : slots) {
    if (o.ans) {
      ++out.result.Probed;
      // Any answer that report() lets through is either ACCEPTED or PENDING_CORROBORATION, so
      // every other status counts as pending.
      if (o.ans->Status == dpwire::kIntakeAccepted) {
        ++out.result.Accepted;
      } else {
        ++out.result.Pending;
      }
      std::lock_guard g(mu_);
      // An answered assignment is never probed again in this round.
      st_.Reported.push_back(o.x.ID);
      continue;
    }
    out.result.Skipped.push_back(o.x.ID.substr(0, kSkippedIDChars) + ": " + o.why);
    // Only report failures set err, so Refused counts answers the control plane refused, never
    // failed target checks or probes.
    if (std::optional<WireRefusal> refusal = asWireError(o.err)) {
      ++out.result.Refused;
      // A 4xx refusal is final and marked reported so it is not retried. A 5xx refusal stays
      // unreported and is tried again on the next pass of the round.
      if (refusal->status >= 400 && refusal->status <= 499) {
        std::lock_guard g(mu_);
        st_.Reported.push_back(o.x.ID);
      }
    }
  }
  base::Error werr;
  {
    std::lock_guard g(mu_);
    // The save error does not end the pass: the log line and the receipt page still follow, and
    // the error is returned last.
    werr = saveLocked();
  }
  cfg_.Logf.Printf("event=round round=%d assigned=%d probed=%d accepted=%d pending=%d skipped=%d",
                   out.result.Round, out.result.Assigned, out.result.Probed, out.result.Accepted,
                   out.result.Pending, out.result.Skipped.size());
  (void)takeReceipts(ctx);
  out.err = werr;
  return out;
}

void Prober::runWorkers(const base::Context& ctx, std::int64_t round, std::vector<outcome>& slots) {
  // A fixed pool of at most Parallel workers takes the slots in order, so at most Parallel
  // assignments are in progress at once; each worker writes only the slot it took.
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    // next++ hands each index to exactly one worker; a worker stops on the first index past the
    // end.
    for (std::size_t i = next++; i < slots.size(); i = next++) {
      slots[i] = work(ctx, round, slots[i].x);
    }
  };
  // With Parallel at 0 or no slots, n is 0, and then the calling thread runs the loop itself
  // below.
  const std::size_t n =
      std::min<std::size_t>(static_cast<std::size_t>(cfg_.Parallel), slots.size());
  std::vector<std::thread> workers;
  workers.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    try {
      workers.emplace_back(run);
    } catch (const std::system_error&) {
      break;  // the workers already started take the rest
    }
  }
  // Also covers the case where not a single thread could be started, so the slots are still worked
  // through.
  if (workers.empty()) run();
  for (std::thread& t : workers) t.join();
}

Prober::outcome Prober::work(const base::Context& ctx, std::int64_t round,
                             const dpwire::ProbeAssignment& x) {
  // why empty and ans empty mean the slot was skipped; err is set only when the report call
  // failed.
  outcome o{x, std::nullopt, "", base::Error()};
  std::string why = checkTarget(ctx, x);
  if (!why.empty()) {
    o.why = std::move(why);
    return o;
  }
  base::Context probe = ctx.WithTimeout(cfg_.ProbeTimeout);
  dpprobe::ProbeOutcome measured =
      dpprobe::Execute(probe, *cfg_.HTTP, cfg_.Network.Env, *cfg_.Now, x);
  // The probe's timeout context is cancelled as soon as the probe returns; the report goes out
  // under ctx, not under the probe's deadline.
  probe.Cancel();
  if (!measured.reportable) {
    o.why = "prober-side failure";
    return o;
  }
  base::Result<dpwire::ReportAnswer> ans = report(ctx, round, measured, x);
  if (!ans.ok()) {
    o.why = ans.error().text();
    o.err = ans.error();
  } else {
    o.ans = std::move(ans).value();
  }
  return o;
}

bool Prober::roundDone() const {
  std::lock_guard g(mu_);
  if (!cur_) return false;
  // The round length comes from the set itself. With ValidFrom 3000 and ExpiresAt 3300, period is
  // 300; at now = 3100 roundAt gives 10, which must equal the set's round.
  const std::int64_t period = cur_->ExpiresAt - cur_->ValidFrom;
  if (period <= 0) return false;
  // Either the clock has moved on to another round or the saved state belongs to a different
  // round: not done, so the set is fetched again.
  if (roundAt(now(), period) != cur_->Round || st_.Round != cur_->Round) return false;
  for (const dpwire::ProbeAssignment& x : cur_->Assignments) {
    if (std::find(st_.Reported.begin(), st_.Reported.end(), x.ID) == st_.Reported.end()) {
      return false;
    }
  }
  return true;
}

base::Result<dpwire::ProbeAssignmentsEnvelope> Prober::GetAssignments(const base::Context& ctx) {
  dpwire::AssignmentsAnswer ans;
  base::Error err = do_(ctx, httpclient::Method::kGet, dpwire::kProbePath,
                        viewQuery(dpwire::kViewAssignments, node_), nullptr, &ans);
  // A set that did not verify is never stored in cur_.
  if (!err) err = verifyAssignments(ans.Assignments);
  // Success and failure of the fetch are both recorded in the network observations the status
  // shows.
  observe(err);
  if (err) return err;
  std::lock_guard g(mu_);
  // cur_ receives a shared copy that roundDone reads; the caller gets the original moved out of
  // the answer.
  cur_ = std::make_shared<const dpwire::ProbeAssignmentsEnvelope>(*ans.Assignments);
  return std::move(*ans.Assignments);
}

base::Error Prober::verifyAssignments(const std::optional<dpwire::ProbeAssignmentsEnvelope>& set) {
  if (!set) return unverifiedError("no assignment set");
  // Verify returns an error on failure, so a truthy result means the signature did not check out.
  if (set->Verify(*cfg_.Network.probeKeys)) return unverifiedError("assignment set signature");
  if (set->Env != cfg_.Network.Env || set->Prober != node_) {
    return unverifiedError("assignment set names another environment or prober");
  }
  const std::int64_t t = now();
  // The set is accepted from 120 seconds before ValidFrom to 120 seconds after ReportUntil; one
  // second more on either side, as the tests use, is refused.
  if (t < set->ValidFrom - kTolerance || t > set->ReportUntil + kTolerance) {
    return unverifiedError("assignment set is not for the current round");
  }
  // Verify has derived every assignment's id and challenge from the set's prober, which is
  // this node, and refused a set that names the prober as a target: nothing to derive again.
  return base::Error();
}

std::string Prober::checkTarget(const base::Context& ctx, const dpwire::ProbeAssignment& x) {
  dpwire::NodeEntryEnvelope e;
  // Any failure to fetch the directory entry, a 404 included, ends in the same reason.
  if (do_(ctx, httpclient::Method::kGet, dpwire::kNodeEntryPath,
          {{std::string(dpwire::kNodeEntryIDKey), {x.Target}}}, nullptr, &e)) {
    return "target entry unavailable";
  }
  if (e.Verify(*cfg_.Network.dirKeys)) {
    // Only a bad signature is recorded as an observation, which puts the status into an error
    // state; the other reasons only skip the assignment.
    observe(unverifiedError("node entry signature"));
    return "target entry does not verify";
  }
  const std::int64_t t = now();
  // IssuedAt gets the 120 second tolerance, but ExpiresAt and AdmittedUntil are strict: an entry
  // that expires exactly at now is already out.
  if (e.Node != x.Target || e.Env != cfg_.Network.Env || t < e.IssuedAt - kTolerance ||
      t >= e.ExpiresAt || t >= e.AdmittedUntil || e.Candidate) {
    return "target is not admitted";
  }
  if (e.Endpoint != x.Endpoint || e.DescriptorDigest != x.DescriptorDigest ||
      !std::binary_search(e.Profiles.begin(), e.Profiles.end(), x.Profile)) {
    return "assignment disagrees with the directory";
  }
  if (schemeOf(e.Endpoint) != "https") return "target endpoint is not https";
  return "";
}

base::Result<dpwire::ReportAnswer> Prober::report(const base::Context& ctx, std::int64_t round,
                                                  const dpprobe::ProbeOutcome& o,
                                                  const dpwire::ProbeAssignment& x) {
  base::Result<dpwire::ProbeReport> r =
      dpprobe::NewReport(node_, cfg_.Network.Env, round, o, now(), x);
  if (!r.ok()) return r.error();
  base::Result<dpwire::SignedProbeReport> signed_report = dpwire::SignProbeReport(*cfg_.Node, *r);
  if (!signed_report.ok()) return signed_report.error();
  // The digest is taken of the unsigned report; the intake's answer must name this same digest.
  base::Result<std::string> digest = dpwire::Digest(*r);
  if (!digest.ok()) return digest.error();

  dpwire::ReportRequest req;
  req.Report = std::move(signed_report).value();
  // The target's hello is sent along only when the probe captured one.
  if (o.hello) req.Hello = *o.hello;
  const std::string body = dpwire::EncodeJSON(req);
  dpwire::ReportAnswer ans;
  if (base::Error err =
          do_(ctx, httpclient::Method::kPost, dpwire::kProbeReportPath, {}, &body, &ans)) {
    return err;
  }
  if (ans.Report != *digest) return unverifiedError("the intake answered for another report");
  if (ans.Status == dpwire::kIntakeAccepted) {
    // An accepted answer must carry a receipt that verifies and that names this assignment and
    // this report's digest. When the receipt is missing, the expected message is the same one.
    if (verifyReceipt(ans.Receipt ? &*ans.Receipt : nullptr) || ans.Receipt->Assignment != x.ID ||
        ans.Receipt->Report != *digest) {
      return unverifiedError("the receipt names another assignment or report");
    }
  } else if (ans.Status != dpwire::kIntakePendingCorroboration) {
    return unverifiedError("unknown intake status");
  }
  return ans;
}

}  // namespace probenode
