#include "node/desktopnode/runtime.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "node/base/text.h"
#include "node/base/ticker.h"
#include "node/canonicalnode/signer.h"

namespace desktopnode {
namespace {

// What a step with a peer pass allocated (the fetched documents and their decoding, the
// pass's TLS hand-shakes on four threads and, in the first step, the read of the trust
// store) is freed when it ends, but malloc keeps the freed pages in its arenas for later,
// and the next pass comes minutes later. They go back to the system then. Not after every
// step: handing pages back costs a system call per free run and a page fault per page the
// next step takes again, a third more CPU time for a plain step, which reuses its pages.
void releaseFreedMemory() { ::malloc_trim(0); }

}  // namespace

base::Result<std::unique_ptr<Runtime>> New(Config cfg) {
  Config c = defaults(std::move(cfg));
  if (!c.Network.Validated()) {
    return base::Error::New("runtime: the network preset was not validated");
  }
  if (c.StatusFile.empty()) return base::Error::New("runtime: status file required");
  base::Result<Identity> id = LoadOrCreateIdentity(c.Wallet);
  if (!id.ok()) return id.error();
  std::unique_ptr<Runtime> rt = newRuntime(*id, std::move(c));
  if (rt->config().Probe) {
    base::Result<std::unique_ptr<contribution>> probe = newContribution(*id, rt->config());
    if (!probe.ok()) return probe.error();
    Runtime* self = rt.get();
    (*probe)->setEvent([self](std::string_view kind, std::string_view message) {
      self->eventMessage(kind, message);
    });
    (*probe)->setChanged([self] { self->markDirty(); });
    contribution* role = probe->get();
    // The prober answers under its own mutex, which the owner role never holds with its own.
    // The owner role signs its bindings with the key loaded above, in the statement form.
    std::shared_ptr<const canonicalnode::Signer> statements;
    if (id->Key) {
      base::Result<std::shared_ptr<const canonicalnode::Signer>> s =
          canonicalnode::SignerOver(id->Key);
      if (!s.ok()) return base::Error::Wrap("identity", s.error());
      statements = std::move(s).value();
    }
    std::unique_ptr<ownerRole> owner = newOwnerRole(
        id->NodeID, rt->config(), [role] { return role->prober().Engaged(); }, statements);
    owner->setEvent([self](std::string_view kind, std::string_view message) {
      self->eventMessage(kind, message);
    });
    owner->setChanged([self] { self->markDirty(); });
    owner->setBound([role] { role->wakeNow(); });
    ownerRole* o = owner.get();
    role->setJoined([o] { o->poke(); });
    rt->probe_ = std::move(probe).value();
    rt->owner_ = std::move(owner);
  }
  return rt;
}

std::unique_ptr<Runtime> newRuntime(const Identity& id, Config cfg) {
  std::unique_ptr<Runtime> rt(new Runtime(id, std::move(cfg)));
  const Config& c = rt->config();
  if (id.Created) {
    rt->event(kKindNode, "Created this %s's node identity %s", c.Device, base::shortID(id.NodeID));
  } else {
    rt->event(kKindNode, "Loaded this %s's node identity %s", c.Device, base::shortID(id.NodeID));
  }
  return rt;
}

Runtime::Runtime(const Identity& id, Config cfg)
    : cfg_(std::move(cfg)),
      id_(id),
      follow_(cfg_.Network, *cfg_.HTTP, *cfg_.Now),
      started_(cfg_.Now->Now().UnixSeconds()),
      pid_(static_cast<std::int64_t>(::getpid())),
      waker_(std::make_shared<base::Waker>()),
      dirty_(waker_),
      task_(waker_) {}

std::int64_t Runtime::nowUnix() const { return cfg_.Now->Now().UnixSeconds(); }

void Runtime::eventMessage(std::string_view kind, std::string_view message) {
  Event e{nowUnix(), std::string(kind), base::sanitize(message)};
  std::lock_guard g(mu_);
  activity_.push_back(std::move(e));
  while (activity_.size() > kMaxActivity) activity_.pop_front();
}

std::vector<Event> Runtime::activity() const {
  std::lock_guard g(mu_);
  return std::vector<Event>(activity_.begin(), activity_.end());
}

void Runtime::markDirty() { dirty_.Mark(); }

base::Error Runtime::Command(const desktopnode::Command& cmd) {
  // Without the roles the intake refuses probe actions, inspect and bind.
  return HandleCommand(cmd, CommandRoles{probe_.get(), owner_.get(), cfg_.Network.OwnerBinding()});
}

desktopnode::Status Runtime::Status(std::string_view state, std::string_view errText) const {
  StatusParts parts;
  parts.Software = cfg_.Software;
  parts.PID = pid_;
  parts.State = std::string(state);
  parts.Error = std::string(errText);
  parts.StartedAt = started_;
  parts.Now = nowUnix();
  parts.NodeID = id_.NodeID;
  parts.IdentityCreated = id_.Created;
  parts.IdentitySince = id_.Since;
  parts.Network = follow_.view(parts.Now);
  parts.Admission = follow_.admission(id_.NodeID, parts.Now);
  parts.ProfileCounts = follow_.profileCounts(parts.Now);
  parts.Activity = activity();
  if (probe_) parts.Contribution = probe_->view();
  if (owner_) parts.Owner = owner_->view();
  return BuildStatus(std::move(parts), peers_, cfg_.VerifyEvery);
}

void Runtime::write(std::string_view state, std::string_view errText) {
  const StatusWriteEnv env{cfg_.StatusFS, cfg_.Now};
  if (base::Error err = WriteStatus(cfg_.StatusFile, Status(state, errText), env)) {
    cfg_.Logf.Printf("event=status_write_failed error=%q", base::sanitize(err.text()));
  }
}

DirectoryFetch Runtime::beginStep() {
  before_ = follow_.view(nowUnix());
  return follow_.prepareFetch();
}

std::optional<PeerPass> Runtime::afterFetch(FetchResult fetched) {
  const RefreshResult r = follow_.apply(std::move(fetched));
  stepNow_ = cfg_.Now->Now();
  const std::int64_t now = stepNow_.UnixSeconds();
  const NetView after = follow_.view(now);
  if (r.err) {
    if (before_.State != after.State) {
      event(kKindNetwork, "Network %s: %s", after.State, after.Reason);
      cfg_.Logf.Printf("event=network state=%s reason=%q", after.State, after.Reason);
    }
  } else if (r.changed || before_.State != kNetConnected) {
    event(kKindNetwork, "Verified the signed directory of %s: generation %d, %d admitted node(s)",
          cfg_.Network.Name, after.Generation, after.AdmittedNodes);
    cfg_.Logf.Printf("event=directory generation=%d nodes=%d candidates=%d", after.Generation,
                     after.AdmittedNodes, after.Candidates);
  }

  const dpwire::DirectoryEnvelope* dir = follow_.directory();
  if (dir == nullptr || now >= dir->ExpiresAt) return std::nullopt;
  const bool due = r.changed || dir->Generation != verified_ || stepNow_ >= nextPeer_;
  if (!due) return std::nullopt;
  return PeerPass{*dir, peers_, round_, now};
}

void Runtime::afterPeerPass(PeerPassResult result) {
  peers_ = std::move(result.Peers);
  // The pass hands its entries back rather than adding them, so a pass discarded at a stop
  // leaves no activity.
  for (const std::string& m : result.Events) eventMessage(kKindPeer, m);
  if (const dpwire::DirectoryEnvelope* dir = follow_.directory()) verified_ = dir->Generation;
  // Counted from the time taken before the pass, so a slow pass does not push it back.
  nextPeer_ = stepNow_ + cfg_.VerifyEvery;
  ++round_;
}

PeerPassEnv Runtime::passEnv() const {
  return PeerPassEnv{cfg_.HTTP.get(), cfg_.Now, &cfg_.Network, cfg_.Logf, cfg_.VerifyEvery};
}

void Runtime::Step(const base::Context& ctx) {
  FetchResult fetched = beginStep().run(ctx);
  if (fetched.canceled) return;
  if (std::optional<PeerPass> pass = afterFetch(std::move(fetched))) {
    PeerPassResult result = verifyPeers(ctx, passEnv(), std::move(*pass));
    if (result.canceled) return;
    afterPeerPass(std::move(result));
  }
  write(kStateRunning, "");
}

void Runtime::startStep(const base::Context& ctx) {
  DirectoryFetch fetch = beginStep();
  stepping_ = true;
  task_.Start([fetch, ctx]() -> StepOutcome { return fetch.run(ctx); });
}

void Runtime::onStepOutcome(const base::Context& ctx, StepOutcome outcome) {
  if (auto* fetched = std::get_if<FetchResult>(&outcome)) {
    if (fetched->canceled) {
      stepping_ = false;
      return;
    }
    if (std::optional<PeerPass> pass = afterFetch(std::move(*fetched))) {
      task_.Start([env = passEnv(), pass = std::move(*pass), ctx]() -> StepOutcome {
        return verifyPeers(ctx, env, pass);
      });
      return;
    }
  } else {
    auto& result = std::get<PeerPassResult>(outcome);
    if (result.canceled) {
      stepping_ = false;
      return;
    }
    afterPeerPass(std::move(result));
    stepping_ = false;
    write(kStateRunning, "");
    releaseFreedMemory();
    return;
  }
  stepping_ = false;
  write(kStateRunning, "");
}

base::Error Runtime::Run(const base::Context& ctx) {
  write(kStateStarting, "");
  cfg_.Logf.Printf("event=start node=%s network=%s env=%s", id_.NodeID, cfg_.Network.Network,
                   cfg_.Network.Env);
  const base::Clock& clock = *cfg_.Now;
  base::Ticker follow(clock, cfg_.FollowEvery);
  base::Ticker status(clock, cfg_.StatusEvery);
  if (probe_) {
    roles_.Add();
    roleThreads_.emplace_back([this, ctx] {
      probe_->run(ctx);
      roles_.Done();
    });
  }
  if (owner_) {
    roles_.Add();
    roleThreads_.emplace_back([this, ctx] {
      owner_->run(ctx);
      roles_.Done();
    });
  }

  startStep(ctx);
  for (;;) {
    const auto epoch = waker_->Epoch();
    if (ctx.Done()) {
      // The cancelled context ends the step's work at once (the HTTP client aborts its
      // transfer); whatever it brings back is discarded.
      task_.Join();
      stepping_ = false;
      roles_.Wait();
      for (std::jthread& t : roleThreads_) t.join();
      roleThreads_.clear();
      event(kKindNode, "Stopped");
      write(kStateStopped, "");
      cfg_.Logf.Printf("event=stop");
      follow.Stop();
      status.Stop();
      return base::Error();
    }
    if (std::optional<StepOutcome> outcome = task_.TryTake()) {
      onStepOutcome(ctx, std::move(*outcome));
      continue;
    }
    // A follow tick that falls due during a step stays pending in the ticker until the
    // step has ended: never two steps at once.
    if (!stepping_ && follow.TryTick()) {
      startStep(ctx);
      continue;
    }
    if (status.TryTick() || dirty_.TryTake()) {
      write(kStateRunning, "");
      continue;
    }
    base::MonoTime until = status.Next();
    if (!stepping_) until = std::min(until, follow.Next());
    waker_->Wait(epoch, ctx, until);
  }
}

}  // namespace desktopnode
