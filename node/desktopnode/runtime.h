// The running node daemon: settings, identity, directory follower, peer table, activity
// list and the one-slot dirty signal, with Run as the main loop. Only the main loop (the
// thread in Run or Step) touches the follower, the peer table and the status file; event,
// markDirty and Command may be called from any thread.
#ifndef NODE_DESKTOPNODE_RUNTIME_H_
#define NODE_DESKTOPNODE_RUNTIME_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "node/base/clock.h"
#include "node/base/context.h"
#include "node/base/dirty_signal.h"
#include "node/base/error.h"
#include "node/base/format.h"
#include "node/base/wait_group.h"
#include "node/base/waker.h"
#include "node/desktopnode/config/runtime_config.h"
#include "node/desktopnode/follow/follower.h"
#include "node/desktopnode/identity/identity.h"
#include "node/desktopnode/intake/command_intake.h"
#include "node/desktopnode/peers/peer_pass.h"
#include "node/desktopnode/roles/contribution.h"
#include "node/desktopnode/roles/owner_role.h"
#include "node/desktopnode/status/net_view.h"
#include "node/desktopnode/status/status_document.h"
#include "node/desktopnode/status/status_types.h"
#include "node/desktopnode/step_task.h"

namespace desktopnode {

// Activity entries kept, oldest dropped first.
inline constexpr std::size_t kMaxActivity = 50;

inline constexpr std::string_view kKindNode = "node";
inline constexpr std::string_view kKindNetwork = "network";
inline constexpr std::string_view kKindPeer = "peer";

class Runtime;

// Checks cfg (after defaults), loads or creates the node identity and builds the runtime,
// with the contribution role when cfg.Probe is set. Errors: "runtime: the network preset was
// not validated", "runtime: status file required", the identity's own ("identity: ..."),
// and the contribution role's ("contribution: ...").
base::Result<std::unique_ptr<Runtime>> New(Config cfg);

// The runtime for an identity already loaded; cfg must have passed defaults. Adds the node
// entry "Created this …" or "Loaded this …".
std::unique_ptr<Runtime> newRuntime(const Identity& id, Config cfg);

class Runtime {
 public:
  ~Runtime() = default;
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The main loop: writes "starting", starts the role tasks, then steps every FollowEvery
  // and rewrites the status every StatusEvery and on every markDirty, until ctx is
  // cancelled; then waits for the role tasks, writes "stopped" and returns (always without
  // error). A step's network work runs on a task of its own while the loop goes on
  // writing. ctx must run on the settings' clock (Now). Call once.
  base::Error Run(const base::Context& ctx);

  // One whole step on the calling thread: refresh, activity and log, the peer pass when
  // due, then the "running" write. A step cancelled by ctx is discarded: nothing of it is
  // recorded. For a caller that is not running Run.
  void Step(const base::Context& ctx);

  // The runtime's command operation (command intake): none when accepted. Any thread.
  base::Error Command(const desktopnode::Command& cmd);

  // Appends an activity entry of kind with the formatted message (cleaned by sanitize),
  // keeping the newest kMaxActivity. Asks for no rewrite. Any thread.
  template <typename... Args>
  void event(std::string_view kind, std::string_view format, const Args&... args) {
    eventMessage(kind, base::Format(format, args...));
  }
  void eventMessage(std::string_view kind, std::string_view message);

  // Asks the main loop for one status rewrite without blocking; any number of calls before
  // it gets to it make one rewrite. Any thread.
  void markDirty();

  // Builds and writes the status document with state and error text; a failed write is
  // logged and left to the next one. Main loop only.
  void write(std::string_view state, std::string_view errText);
  // The document write would write. Main loop only.
  desktopnode::Status Status(std::string_view state, std::string_view errText) const;

  const Config& config() const { return cfg_; }
  const Identity& identity() const { return id_; }
  // The contribution role; null without cfg.Probe.
  contribution* probe() const { return probe_.get(); }
  // The owner-binding role; null without cfg.Probe (it comes with the contribution role).
  ownerRole* owner() const { return owner_.get(); }
  // A copy of the activity list, oldest first. Any thread.
  std::vector<Event> activity() const;

 private:
  friend base::Result<std::unique_ptr<Runtime>> New(Config cfg);
  friend std::unique_ptr<Runtime> newRuntime(const Identity& id, Config cfg);
  Runtime(const Identity& id, Config cfg);

  // What a step's work on the task brings back.
  using StepOutcome = std::variant<FetchResult, PeerPassResult>;

  std::int64_t nowUnix() const;
  // The first half of a step: the view before it and the fetch to run.
  DirectoryFetch beginStep();
  // Applies a finished fetch with its activity and log; the peer pass when one is due.
  std::optional<PeerPass> afterFetch(FetchResult fetched);
  void afterPeerPass(PeerPassResult result);
  PeerPassEnv passEnv() const;
  // Run's use of the step task.
  void startStep(const base::Context& ctx);
  void onStepOutcome(const base::Context& ctx, StepOutcome outcome);

  const Config cfg_;
  const Identity id_;
  follower follow_;
  PeerTable peers_;
  std::int64_t verified_ = 0;  // generation of the last peer pass
  base::WallTime nextPeer_;    // no pass of the same generation before it
  std::int64_t round_ = 0;     // peer passes so far
  const std::int64_t started_;
  const std::int64_t pid_;
  std::unique_ptr<contribution> probe_;  // set by New before any thread uses the runtime
  std::unique_ptr<ownerRole> owner_;     // likewise; its hooks point into probe_
  // Wakes the main loop for the dirty signal, a finished step task and cancellation.
  const std::shared_ptr<base::Waker> waker_;
  base::DirtySignal dirty_;
  base::WaitGroup roles_;  // the role tasks that Run started
  std::vector<std::jthread> roleThreads_;

  // State of the step under way, main loop only.
  bool stepping_ = false;
  NetView before_;
  base::WallTime stepNow_;
  StepTask<StepOutcome> task_;

  mutable std::mutex mu_;  // guards activity_ only
  std::deque<Event> activity_;
};

}  // namespace desktopnode

#endif  // NODE_DESKTOPNODE_RUNTIME_H_
