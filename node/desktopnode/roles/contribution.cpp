/*
 * Drives a probenode::Prober for the node's contribution role on two threads. The loop in run
 * takes a step every Every, or at once after a wake; actionTask runs the user's commands from a
 * queue. The two share the round, action and discovery views under mu_. The stepping_ mutex and
 * the holding_ count let pause and leave cancel the running step and keep new steps from starting
 * until the command ends. A step either continues the stated intent or, with none, looks now and
 * then for an existing contribution to adopt. view merges the prober's status with those views.
 */
#include "node/desktopnode/roles/contribution.h"

#include <thread>
#include <utility>
#include <vector>

#include "node/base/text.h"
#include "node/base/time_format.h"
#include "node/dpwire/keys.h"
#include "node/dpwire/probe_ids.h"
#include "node/probenode/node_signer.h"
#include "node/probenode/records.h"
#include "node/probenode/state_file.h"

namespace desktopnode {
namespace {

// The cap applies after every disallowed byte has become '-'.
constexpr std::size_t kMaxSoftwareLabel = 64;

// A user's command: its label in the activity texts and what it asks of the prober.
struct actionKind {
  std::string_view probe;
  std::string_view label;
  std::string_view intent;
  std::string_view action;
  bool holdsSteps;  // the running step must end first, and none may start meanwhile
  bool joins;       // the owner role may now ask, and a step follows a success at once
};

// Join and resume both set the joined intent, while pause and leave hold steps.
constexpr actionKind kCommands[] = {
    {"join", "Join Velmo Korvex", probenode::kIntentJoined, dpwire::kActionJoin, false, true},
    {"pause", "Pause", probenode::kIntentPaused, dpwire::kActionPause, true, false},
    {"resume", "Resume", probenode::kIntentJoined, dpwire::kActionResume, false, true},
    {"leave", "Leave Velmo Korvex", probenode::kIntentLeft, dpwire::kActionLeave, true, false},
};

const actionKind* kindOf(std::string_view probe) {
  for (const actionKind& c : kCommands) {
    if (c.probe == probe) return &c;
  }
  return nullptr;
}

std::string cleaned(const base::Error& err) { return base::sanitize(err.text()); }

// With intent "left" the round carries the leave out for as long as the held entry still
// shows the node taking part. Deciding from the join status's reason instead would stop
// after one unverified answer (that reason outranks the leave's) and never send the leave.
bool leaveOutstanding(const probenode::JoinStatus& js) {
  if (!js.Admission) return false;
  const std::string& state = js.Admission->State;
  return state != "LEFT" && state != "REFUSED" && state != "REVOKED";
}

// An admission end of 0 means none is known: "—" rather than the epoch.
std::string admittedUntilText(std::int64_t until) {
  return until == 0 ? std::string("\u2014") : base::FormatRFC3339(until);
}

bool labelByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

}  // namespace

// Each byte outside A-Z, a-z, 0-9, '.', '_' and '-' becomes '-', one per byte of a multibyte
// character. For example, Name "Velmo Node" and Version "1.2 beta" give "Velmo-Node-1.2-beta". The
// result is then cut to 64 bytes.
std::string softwareLabel(const Software& software) {
  std::string label = software.Name + "-" + software.Version;
  for (char& c : label) {
    if (!labelByte(c)) c = '-';
  }
  if (label.size() > kMaxSoftwareLabel) label.resize(kMaxSoftwareLabel);
  return label;
}

base::Result<std::unique_ptr<contribution>> newContribution(const Identity& id, const Config& cfg) {
  // With no probe section the defaults are used, and their empty StateFile fails the next check.
  ProbeConfig pc = cfg.Probe ? *cfg.Probe : ProbeConfig{};
  if (pc.StateFile.empty()) {
    return base::Error::New("contribution: the probe state file is required");
  }
  const probenode::Network& probe = pc.Network;
  if (probe.Env != cfg.Network.Env || probe.Control != cfg.Network.Control ||
      probe.DirectoryKeys != cfg.Network.DirectoryKeys) {
    return base::Error::New(
        "contribution: the probe network preset names another network than the node's preset");
  }
  // The key the daemon loaded at start; only an identity made by hand has none.
  base::Result<std::shared_ptr<const dpwire::Signer>> signer =
      id.Key ? base::Result<std::shared_ptr<const dpwire::Signer>>(id.Key)
             : probenode::LoadNodeSigner(cfg.Wallet);
  if (!signer.ok()) return base::Error::Wrap("contribution", signer.error());
  // A key loaded from the wallet must belong to the same node as the identity.
  if (dpwire::NodeIDOf((*signer)->Public()) != id.NodeID) {
    return base::Error::New("contribution: the key does not derive the node's NodeID");
  }

  probenode::Config prober;
  prober.Network = probe;
  prober.Node = *signer;
  prober.StateFile = pc.StateFile;
  prober.Software = softwareLabel(cfg.Software);
  prober.HTTP = pc.HTTP;
  prober.Now = cfg.Now;
  prober.Logf = cfg.Logf;
  prober.ProbeTimeout = pc.ProbeTimeout;
  base::Result<std::unique_ptr<probenode::Prober>> p = probenode::New(std::move(prober));
  if (!p.ok()) return base::Error::Wrap("contribution", p.error());
  const base::Clock& clock = cfg.Now != nullptr ? *cfg.Now : base::RealClock();
  return std::make_unique<contribution>(std::move(pc), std::move(p).value(), clock, cfg.Logf);
}

namespace {

ProbeConfig withDefaults(ProbeConfig c) {
  // Zero or negative intervals fall back to the defaults, so the loop never spins with no wait.
  if (c.Every <= base::Duration::zero()) c.Every = kDefaultProbeEvery;
  if (c.DiscoverEvery <= base::Duration::zero()) c.DiscoverEvery = kDefaultDiscoverEvery;
  return c;
}

}  // namespace

contribution::contribution(ProbeConfig cfg, std::unique_ptr<probenode::Prober> p,
                           const base::Clock& now, base::Logger logf)
    : cfg_(withDefaults(std::move(cfg))),
      p_(std::move(p)),
      now_(now),
      logf_(std::move(logf)),
      actions_(kActionQueueCapacity),
      wakeup_(std::make_shared<base::Waker>()),
      wake_(kWakeQueueCapacity, wakeup_) {}

bool contribution::TryPutAction(Command cmd) { return actions_.TryPut(std::move(cmd)); }

// If the wake queue is full the wake is dropped, since one already pending causes the same step.
void contribution::wakeNow() { (void)wake_.TryPut(std::monostate{}); }

void contribution::run(const base::Context& ctx) {
  // The command thread shares ctx and is joined after the loop, so run returns only once
  // actions_.Get stops giving commands.
  std::thread actions([this, ctx] { actionTask(ctx); });
  const base::Clock& clock = ctx.clock();
  base::MonoTime due = clock.MonoNow();  // the first step at once
  for (;;) {
    // Read before checking Done and the wake queue, so that a wake arriving after the check can
    // end Wait rather than being slept through.
    const auto epoch = wakeup_->Epoch();
    if (ctx.Done()) break;
    // A wake stands in for a tick that fell due as well: one step serves both.
    if (!wake_.TryGet() && clock.MonoNow() < due) {
      wakeup_->Wait(epoch, ctx, due);
      continue;
    }
    runStep(ctx);
    {
      std::lock_guard g(mu_);
      // Wall time, for the view only; the timing in run uses monotonic time.
      nextStep_ = now_.Now() + cfg_.Every;
    }
    changed();
    // Saturating, so a very large Every cannot overflow the due time.
    due = base::AddSaturating(clock.MonoNow(), cfg_.Every);
  }
  actions.join();
}

void contribution::actionTask(const base::Context& ctx) {
  while (std::optional<Command> cmd = actions_.Get(ctx)) act(ctx, *cmd);
}

void contribution::runStep(const base::Context& ctx) {
  // Held for the whole step, so the lock in holdSteps waits until a running step has ended.
  std::lock_guard steps(stepping_);
  std::optional<base::Context> child;
  {
    std::lock_guard g(mu_);
    // A command is holding steps: skip, which releases stepping_.
    if (holding_ > 0) return;
    // Published so that holdSteps can cancel this step from the command thread.
    child = ctx.WithCancel();
    stepCancel_ = child;
  }
  step(*child);
  {
    std::lock_guard g(mu_);
    stepCancel_.reset();
  }
  child->Cancel();
  tellStateSaves();
}

void contribution::holdSteps() {
  {
    std::lock_guard g(mu_);
    ++holding_;
    // Cancels before locking, since otherwise the lock would wait for the step to finish by
    // itself.
    if (stepCancel_) stepCancel_->Cancel();
  }
  stepping_.lock();
}

void contribution::releaseSteps() {
  {
    std::lock_guard g(mu_);
    --holding_;
  }
  stepping_.unlock();
}

void contribution::step(const base::Context& ctx) {
  const probenode::JoinStatus js = p_->Current().first;
  // After a leave, rounds run only while the held entry still shows the node taking part.
  if (js.Intent == probenode::kIntentLeft) {
    if (leaveOutstanding(js)) work(ctx);
    return;
  }
  if (js.Intent != probenode::kIntentNone) {
    work(ctx);
    return;
  }

  {
    std::lock_guard g(mu_);
    const base::WallTime now = now_.Now();
    // Discovery runs when it has never run or when DiscoverEvery has passed. For example, with 10
    // minutes and a last run at 12:00, a step at 12:05 skips it. The time is recorded before
    // Discover, so a failed run is not retried until the next interval.
    const bool due =
        lastDiscover_ == base::WallTime{} ||
        base::Duration(now.unix_nanos - lastDiscover_.unix_nanos) >= cfg_.DiscoverEvery;
    if (!due) return;
    lastDiscover_ = now;
  }
  probenode::DiscoverResult found = p_->Discover(ctx);
  if (found.err) {
    // An error caused by cancellation is not logged.
    if (ctx.Done()) return;
    logf_.Printf("event=contribution_discover error=%q", cleaned(found.err));
    return;
  }
  if (!found.adopted) return;
  const std::int64_t until =
      found.status && found.status->Admission ? found.status->Admission->AdmittedUntil : 0;
  {
    std::lock_guard g(mu_);
    discovered_ = DiscoveryView{nowUnix(), until};
  }
  event(
      "Found this node's existing probe.v1 contribution on the network (admitted until %s) "
      "\u2014 continuing it",
      admittedUntilText(until));
  work(ctx);
}

void contribution::work(const base::Context& ctx) {
  const probenode::RoundOutcome out = p_->RunRound(ctx);
  // A pause, a leave or the stop cut the pass short: what it saw is not a round.
  if (ctx.Done()) return;
  const RoundView rec =
      probenode::RoundViewOf(out.result, nowUnix(), out.err ? cleaned(out.err) : std::string());

  bool news = false;
  {
    std::lock_guard g(mu_);
    const std::optional<RoundView> prev = round_;
    // An empty round without an error keeps the last informative round on view.
    if (rec.Assigned > 0 || !prev || !rec.Error.empty()) round_ = rec;
    // An event is raised only for an assigned round whose number or probed count changed, so
    // repeated identical passes add none.
    news = rec.Assigned > 0 && (!prev || prev->Round != rec.Round || prev->Probed != rec.Probed);
  }
  if (news) {
    event(
        "Round %d: %d assigned, %d probed, %d accepted with a signed receipt, %d pending "
        "corroboration",
        rec.Round, rec.Assigned, rec.Probed, rec.Accepted, rec.Pending);
  }
}

void contribution::act(const base::Context& ctx, const Command& cmd) {
  const actionKind* kind = kindOf(cmd.Probe);
  if (kind == nullptr) return;  // the intake queues only the four actions
  const std::int64_t at = nowUnix();
  {
    std::lock_guard g(mu_);
    action_ = ActionView{cmd.ID, cmd.Probe, "running", "", at, 0};
  }
  changed();
  // Held after marking the command running, so the view shows "running" while it waits for the
  // current step to end.
  if (kind->holdsSteps) holdSteps();

  const probenode::JoinResult res = p_->act(ctx, kind->intent, kind->action);
  // Any save news from the command is reported at once instead of waiting for the next step.
  tellStateSaves();
  ActionView done{cmd.ID, cmd.Probe, "done", "", at, nowUnix()};
  if (res.err) {
    done.State = "failed";
    done.Error = cleaned(res.err);
    event("%s did not complete: %s", kind->label, done.Error);
  } else if (res.status) {
    const std::string& reason = res.status->Reason;
    // An empty reason or "-" adds no parenthesis.
    const std::string shown = reason.empty() || reason == "-" ? "" : " (" + reason + ")";
    event("%s: %s%s", kind->label, res.status->State, shown);
  }
  {
    std::lock_guard g(mu_);
    action_ = std::move(done);
  }
  if (kind->joins) {
    if (joined_) joined_();
    // After a successful join or resume a step follows at once, without waiting for the tick.
    if (!res.err) wakeNow();
  }
  changed();
  // Released last, so no step starts before the outcome of the command is recorded.
  if (kind->holdsSteps) releaseSteps();
}

void contribution::tellStateSaves() {
  for (const probenode::StateSaveNews& news : p_->TakeStateSaveNews()) {
    if (!news.failed) {
      logf_.Printf("event=probe_state_saved_again");
      event("Probe state saved again");
      continue;
    }
    // Until it is saved, what the role learns is lost at the next start: the user must see
    // why, once, where the role's other news go.
    logf_.Printf("event=probe_state_save_failed error=%q", cleaned(news.err));
    // The home directory is redacted from the shown text.
    event("Could not save the probe state: %s", base::sanitize(base::redactHome(news.err.text())));
  }
}

desktopnode::Contribution contribution::view() const {
  auto [join, summary] = p_->Current();
  desktopnode::Contribution c;
  c.Role = std::string(probenode::kRole);
  c.ProbeKeys = cfg_.Network.ProbeKeys;
  c.Join = probenode::ToJsonBlock(join);
  c.Summary = probenode::ToJsonBlock(summary);
  c.Receipts = p_->RecentReceipts();
  std::lock_guard g(mu_);
  c.LastRound = round_;
  c.Action = action_;
  c.Discovered = discovered_;
  // Zero until the first step has finished.
  c.NextStepAt = nextStep_ == base::WallTime{} ? 0 : nextStep_.UnixSeconds();
  return c;
}

}  // namespace desktopnode
