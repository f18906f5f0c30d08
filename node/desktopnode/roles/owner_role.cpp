/*
 * Runs the owner role. A task loop takes queued bind commands first, and otherwise refreshes the
 * owner state from the registry when poked or when the next refresh is due. inspect and view are
 * called from other threads. The state the threads share (state, reason, ownership, binding,
 * action, preview, named_) lives under mu_, and view copies it out. A bind records a running
 * action, checks the confirmation, marks the node as nameable when the line names it, runs the
 * full Bind, and then records done or failed. record reports a change only when the state or
 * reason differs from before.
 */
#include "node/desktopnode/roles/owner_role.h"

#include <utility>

#include "node/base/text.h"
#include "node/buildinfo/buildinfo.h"
#include "node/canonicalnode/nodebind/check.h"
#include "node/canonicalnode/nodebind/registry_origin.h"
#include "node/canonicalnode/nodebind/request.h"

namespace desktopnode {
namespace {

// The action name and its three states as the status document shows them. An action starts as
// running and ends as done or failed, or stays running if the daemon stops mid-bind.
constexpr std::string_view kBindAction = "bind";
constexpr std::string_view kActionRunning = "running";
constexpr std::string_view kActionDone = "done";
constexpr std::string_view kActionFailed = "failed";

// What reaches the status document, the activity list and the log of an error: the home
// folder as "~", no control characters, about 200 bytes at most.
std::string cleaned(const base::Error& err) { return base::sanitize(base::redactHome(err.text())); }

// Any interval below one tick falls back to the default. For example, an unset OwnerEvery of 0
// gives kDefaultOwnerEvery.
base::Duration ownerEvery(base::Duration d) {
  return d < base::Duration(1) ? kDefaultOwnerEvery : d;
}

}  // namespace

std::unique_ptr<ownerRole> newOwnerRole(const std::string& node, const Config& cfg,
                                        std::function<bool()> engaged,
                                        std::shared_ptr<const canonicalnode::Signer> key) {
  // A test clock from the config wins over the real one. The same clock stamps every action, check
  // and preview time.
  const base::Clock& clock = cfg.Now != nullptr ? *cfg.Now : base::RealClock();
  return std::make_unique<ownerRole>(node, cfg, clock, std::move(engaged), std::move(key));
}

ownerRole::ownerRole(std::string node, const Config& cfg, const base::Clock& now,
                     std::function<bool()> engaged,
                     std::shared_ptr<const canonicalnode::Signer> key)
    : net_(cfg.Network),
      wallet_(cfg.Wallet),
      key_(std::move(key)),
      node_(std::move(node)),
      client_(cfg.HTTP),
      now_(now),
      logf_(cfg.Logf),
      every_(ownerEvery(cfg.OwnerEvery)),
      confirm_(cfg.BindConfirm),
      engaged_(std::move(engaged)),
      wakeup_(std::make_shared<base::Waker>()),
      binds_(kBindQueueCapacity, wakeup_),
      wake_(1, wakeup_),  // one waiting wake covers any number of pokes
      link_(BindingLink(node_, net_)),
      state_(kOwnerStateUnknown),
      reason_(kOwnerReasonNotChecked) {}

// When a wake is already pending the put fails and the poke is dropped, because the pending wake
// already triggers a refresh.
void ownerRole::poke() { (void)wake_.TryPut(std::monostate{}); }

base::Duration ownerRole::nextInterval() const {
  std::lock_guard g(mu_);
  // While the state is UNKNOWN the role retries sooner: the interval is capped at
  // kOwnerUnknownEvery whenever the normal one is longer.
  if (state_ == kOwnerStateUnknown && every_ > kOwnerUnknownEvery) return kOwnerUnknownEvery;
  return every_;
}

// Returns at once when owner binding is not configured, so no bind or refresh runs. Each pass
// serves one queued bind if there is one, otherwise refreshes on a poke or when due, and otherwise
// sleeps.
void ownerRole::run(const base::Context& ctx) {
  if (!net_.OwnerBinding()) return;
  const base::Clock& clock = ctx.clock();
  base::MonoTime due = clock.MonoNow();  // the first refresh at once
  for (;;) {
    // The epoch is read before the queues are checked. A put that lands between the check and Wait
    // changes the epoch, so Wait returns at once instead of missing it.
    const auto epoch = wakeup_->Epoch();
    if (ctx.Done()) return;
    if (std::optional<Command> cmd = binds_.TryGet()) {
      bind(ctx, *cmd);
    } else if (wake_.TryGet() || clock.MonoNow() >= due) {
      refresh(ctx);
    } else {
      // Sleeps until a put, the due time or cancellation. continue skips rescheduling, so the due
      // time stays where it was.
      wakeup_->Wait(epoch, ctx, due);
      continue;
    }
    // After every bind or refresh the next refresh moves a full interval away. The saturating add
    // keeps a very long interval from overflowing the time.
    due = base::AddSaturating(clock.MonoNow(), nextInterval());
  }
}

// True once a bind has named this node, or, failing that, when the engaged callback says so. With
// neither, the registry is never asked.
bool ownerRole::mayName() const {
  {
    std::lock_guard g(mu_);
    if (named_) return true;
  }
  // Outside mu_: engaged takes the prober's mutex.
  return engaged_ ? engaged_() : false;
}

// Does nothing while the node may not be named. An answer that arrives after the context stopped
// is dropped, so a cancelled read never records UNKNOWN.
void ownerRole::refresh(const base::Context& ctx) {
  if (!mayName()) return;
  const OwnerVerdict v = ReadOwner(ctx.WithTimeout(kOwnerReadTimeout), client_, node_, net_);
  if (ctx.Done()) return;
  record(v.State, v.Reason, v.Node);
}

// Stores the verdict and its check time under mu_. An event and a log line follow only when the
// state or reason changed. changed() is called every time, so a new checkedAt still reaches the
// status document.
void ownerRole::record(std::string_view state, std::string_view reason,
                       const canonicalnode::PublicNode& node) {
  bool differs = false;
  {
    std::lock_guard g(mu_);
    // The comparison runs before the fields are overwritten. A refresh that repeats the same
    // verdict therefore adds no event or log line.
    differs = state_ != state || reason_ != reason;
    state_ = std::string(state);
    reason_ = std::string(reason);
    checkedAt_ = now_.Now().UnixSeconds();
    // A failed question keeps what the registry showed last. The registry's words reach the
    // status document, so they lose control characters and are bounded here.
    if (state != kOwnerStateUnknown) {
      ownership_ = base::sanitize(node.Ownership);
      nodeStatus_ = base::sanitize(node.Status);
    }
  }
  if (differs) {
    if (state == kOwnerStateBound) {
      event("The binding registry shows this node bound to its owner's Velmo ID for probe.v1");
    } else if (state == kOwnerStateNotBound) {
      event(
          "The binding registry shows this node not bound to a Velmo ID: its owner binds it to "
          "contribute");
    } else if (state == kOwnerStateNotReady) {
      event("The binding registry shows this node bound, but it cannot contribute (%s)", reason);
    } else {
      event("The binding registry could not be read (%s)", reason);
    }
    logf_.Printf("event=owner state=%s reason=%s", state, reason);
  }
  changed();
}

// Checks in order: the canonical text, nodebind's Check, the network, expiry, and then an issue
// time in the future beyond the clock allowance. For example, a statement issued at 1000 is
// refused at t = 900 only if 900 + kBindClockAllowance is below 1000.
base::Error ownerRole::checkStatement(base::WallTime now,
                                      const canonicalnode::NodeBinding& statement) const {
  if (base::Result<std::string> text = statement.Canonical(); !text.ok()) return text.error();
  if (base::Error err = nodebind::Check(node_, registryConfig(net_, client_), statement)) {
    return err;
  }
  if (statement.Env != net_.Env) {
    return base::Error::New(base::Format(
        "the binding request is for the %s network; this node is on %s: request one on this "
        "network's binding page",
        nodebind::printable(statement.Env), nodebind::printable(net_.Env)));
  }
  const std::int64_t t = now.UnixSeconds();
  // The expiry bound is exclusive: at t == ExpiresAt the request has already expired.
  if (t >= statement.ExpiresAt) {
    return base::Error::New(
        "the binding request has expired: request a new line on the binding page");
  }
  if (t + kBindClockAllowance < statement.IssuedAt) {
    return base::Error::New(
        "the binding request is not valid yet: check this computer's date and time");
  }
  return base::Error();
}

// Parses and checks a request line without signing anything, then replaces any earlier preview. It
// runs on the caller's thread and takes mu_ only to store the result.
void ownerRole::inspect(const Command& cmd) {
  const base::WallTime t = now_.Now();
  BindPreviewView p;
  p.ID = cmd.ID;
  p.At = t.UnixSeconds();
  base::Result<nodebind::Request> req = nodebind::ParseRequest(cmd.Inspect);
  // Each later check runs only while err is still empty, so req->Statement is read only after a
  // successful parse.
  base::Error err = req.error();
  if (!err) err = checkStatement(t, req->Statement);
  if (!err) err = nodebind::CheckOwner(req->VelmoID, req->Statement);
  if (err) {
    p.State = std::string(kPreviewRefused);
    p.Error = cleaned(err);
    event("A binding request was refused before signing: %s", p.Error);
  } else {
    const canonicalnode::NodeBinding& s = req->Statement;
    p.State = std::string(kPreviewReady);
    p.Binding = s.Binding;
    p.Node = s.Node;
    p.Platform = s.Platform;
    p.Capabilities.assign(s.Capabilities.begin(), s.Capabilities.end());
    p.Env = s.Env;
    p.IssuedAt = s.IssuedAt;
    p.ExpiresAt = s.ExpiresAt;
    // This is the code the user confirms. bind later accepts only this same code for this same
    // statement.
    p.Code = nodebind::CheckCode(s);
    p.VelmoID = req->VelmoID;
    event("Binding request %s checked; waiting for your confirmation (owner check code %s)",
          nodebind::printable(s.Binding), p.Code);
  }
  {
    std::lock_guard g(mu_);
    preview_ = std::move(p);
  }
  changed();
}

// A code given with the command must equal the check code of the statement parsed from the bind
// line itself. A command without a code passes only when confirm_ is off.
base::Error ownerRole::confirmed(const Command& cmd) const {
  if (!cmd.Confirm.empty()) {
    // The code is compared with the statement that will be signed, taken out of this very
    // line, so a code confirmed for one request cannot sign another.
    base::Result<canonicalnode::NodeBinding> st = nodebind::ParseStatement(cmd.Bind);
    if (!st.ok()) return st.error();
    if (cmd.Confirm != nodebind::CheckCode(*st)) {
      return base::Error::New(
          "the request you confirmed is not this binding request: nothing was signed");
    }
    return base::Error();
  }
  if (!confirm_) return base::Error();
  return base::Error::New(
      "this node signs a binding only after you confirm the request in the app");
}

// Does nothing when no action is recorded; otherwise it marks the action failed and stamps its end
// time.
void ownerRole::failAction(const std::string& error) {
  std::lock_guard g(mu_);
  if (!action_) return;
  action_->State = std::string(kActionFailed);
  action_->Error = error;
  action_->DoneAt = now_.Now().UnixSeconds();
}

// Runs on the role's task. The action is visible as running before any check runs. Each outcome
// records an event, a log line and changed(). A failure also refreshes the owner state, and a
// success records BOUND from the node the registry returned.
void ownerRole::bind(const base::Context& ctx, const Command& cmd) {
  {
    std::lock_guard g(mu_);
    // DoneAt stays 0 while the action runs; failAction or success sets it.
    action_ = ActionView{cmd.ID, std::string(kBindAction), std::string(kActionRunning),
                         "",     now_.Now().UnixSeconds(), 0};
  }
  changed();

  if (base::Error err = confirmed(cmd)) {
    const std::string text = cleaned(err);
    failAction(text);
    event("Bind to your Velmo ID was refused before signing: %s", text);
    logf_.Printf("event=owner_bind_refused error=%q", text);
    changed();
    return;
  }

  // named_ is set as soon as the line names this node, before Bind runs, so a registry refusal
  // still lets the refresh that follows read this node's state.
  if (base::Result<canonicalnode::NodeBinding> st = nodebind::ParseStatement(cmd.Bind);
      st.ok() && !nodebind::Check(node_, registryConfig(net_, client_), *st)) {
    std::lock_guard g(mu_);
    named_ = true;
  }

  base::Result<nodebind::BindResult> res =
      Bind(ctx.WithTimeout(kOwnerBindTimeout), cmd.Bind, wallet_, client_, now_.Now(), net_, key_);
  if (!res.ok()) {
    // The daemon is stopping: the action stays "running", as nothing more is known of it.
    if (ctx.Done()) return;
    const std::string text = cleaned(res.error());
    failAction(text);
    event("Bind to your Velmo ID did not complete: %s", text);
    logf_.Printf("event=owner_bind error=%q", text);
    // The refresh runs after the failure event, so the event for any state it records comes second
    // in the activity list.
    refresh(ctx);
    changed();
    return;
  }

  // The binding as printable text, for the event and the log line below.
  const std::string binding = nodebind::printable(res->Binding);
  {
    std::lock_guard g(mu_);
    named_ = true;
    binding_ = res->Binding;
    if (action_) {
      action_->State = std::string(kActionDone);
      action_->DoneAt = now_.Now().UnixSeconds();
    }
  }
  event("Bound this node to its owner's Velmo ID for probe.v1 (binding %s)", binding);
  logf_.Printf("event=owner_bind binding=%s", binding);
  // Records BOUND from the node that Bind returned, without another read. bound_ is called only
  // after that state is stored.
  record(kOwnerStateBound, "", res->Node);
  if (bound_) bound_();
}

// The platform and capabilities are always filled in. NOT_CONFIGURED returns without taking mu_.
// Every other field is copied under mu_, so a reader never sees a half-written update.
OwnerView ownerRole::view() const {
  OwnerView v;
  v.Platform = std::string(buildinfo::kPlatform);
  v.Capabilities = servedCapabilities();
  if (!net_.OwnerBinding()) {
    v.State = std::string(kOwnerStateNotConfigured);
    return v;
  }
  v.Registry = net_.Registry;
  v.BindingLink = link_;
  std::lock_guard g(mu_);
  v.State = state_;
  v.Reason = reason_;
  v.Ownership = ownership_;
  v.NodeStatus = nodeStatus_;
  v.Binding = binding_;
  v.CheckedAt = checkedAt_;
  v.Action = action_;
  v.Preview = preview_;  // a copy, its capability list with it
  return v;
}

}  // namespace desktopnode
