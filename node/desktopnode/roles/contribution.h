// The contribution driver: runs the node's part in the probe.v1 role on top of the prober.
// run is the step task (it starts the action task); TryPutAction (the command reader),
// wakeNow (the owner role) and view (the main loop) may be called from any thread. The
// hooks are set by the runtime before run starts and never changed afterwards.
#ifndef NODE_DESKTOPNODE_ROLES_CONTRIBUTION_H_
#define NODE_DESKTOPNODE_ROLES_CONTRIBUTION_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "node/base/bounded_queue.h"
#include "node/base/clock.h"
#include "node/base/context.h"
#include "node/base/error.h"
#include "node/base/format.h"
#include "node/base/log.h"
#include "node/base/waker.h"
#include "node/desktopnode/config/runtime_config.h"
#include "node/desktopnode/identity/identity.h"
#include "node/desktopnode/intake/command_intake.h"
#include "node/desktopnode/status/status_types.h"
#include "node/probenode/prober.h"

namespace desktopnode {

inline constexpr std::string_view kKindContribution = "contribution";
inline constexpr base::Duration kDefaultProbeEvery = std::chrono::seconds(60);
inline constexpr base::Duration kDefaultDiscoverEvery = std::chrono::seconds(300);
// A pending wake covers any number of later ones.
inline constexpr std::size_t kWakeQueueCapacity = 1;

class contribution;

// Builds the driver for the runtime's settings cfg (after defaults, cfg.Probe set) and the
// node identity id. Errors, all "contribution: ...": "the probe state file is required",
// "the probe network preset names another network than the node's preset", the node key's
// load failure, "the key does not derive the node's NodeID", and the prober's own refusal.
base::Result<std::unique_ptr<contribution>> newContribution(const Identity& id, const Config& cfg);

// "<name>-<version>" with every byte outside letters, digits, ".", "_" and "-" made "-",
// cut to 64 bytes: how the node names its software to the probe service.
std::string softwareLabel(const Software& software);

class contribution final : public ActionIntake {
 public:
  // The runtime's event: an activity entry of kind with an unformatted message.
  using EventHook = std::function<void(std::string_view kind, std::string_view message)>;

  // The driver over prober p (which it owns); cfg's zero periods become their defaults.
  // now must outlive the driver and be the clock of the contexts given to run.
  contribution(ProbeConfig cfg, std::unique_ptr<probenode::Prober> p, const base::Clock& now,
               base::Logger logf);
  contribution(const contribution&) = delete;
  contribution& operator=(const contribution&) = delete;
  ~contribution() override = default;

  // Wiring, before run: the runtime's event and markDirty, the owner role's poke. Unset
  // hooks do nothing.
  void setEvent(EventHook event) { event_ = std::move(event); }
  void setChanged(std::function<void()> changed) { changed_ = std::move(changed); }
  void setJoined(std::function<void()> joined) { joined_ = std::move(joined); }

  // The step task: a step at once, then every Every after a step ends and at once after a
  // wake, until ctx is cancelled; the action task runs beside it and has ended when run
  // returns. Call once.
  void run(const base::Context& ctx);

  // Asks for a step at once without blocking. Any thread.
  void wakeNow();

  // The contribution block of the status document. Any thread.
  desktopnode::Contribution view() const;

  // Queues a join, pause, resume or leave; false when kActionQueueCapacity already wait.
  bool TryPutAction(Command cmd) override;

  const ProbeConfig& config() const { return cfg_; }
  const probenode::Prober& prober() const { return *p_; }

 private:
  // Keeps steps out while a pause or leave runs: cancels the running step and waits for it.
  void holdSteps();
  void releaseSteps();
  // One step under the stepping mutex, skipped while a command holds the steps.
  void runStep(const base::Context& ctx);
  void step(const base::Context& ctx);
  // A round pass and its record.
  void work(const base::Context& ctx);
  // One command, on the action task.
  void act(const base::Context& ctx, const Command& cmd);
  // Tells the turns of the state file's writes in the log and the activity list, after
  // every step and every command (the only callers that write it).
  void tellStateSaves();
  void actionTask(const base::Context& ctx);

  template <typename... Args>
  void event(std::string_view format, const Args&... args) {
    if (event_) event_(kKindContribution, base::Format(format, args...));
  }
  void changed() {
    if (changed_) changed_();
  }
  std::int64_t nowUnix() const { return now_.Now().UnixSeconds(); }

  const ProbeConfig cfg_;
  const std::unique_ptr<probenode::Prober> p_;
  const base::Clock& now_;
  const base::Logger logf_;
  EventHook event_;
  std::function<void()> changed_;
  std::function<void()> joined_;
  base::BoundedQueue<Command> actions_;
  const std::shared_ptr<base::Waker> wakeup_;  // the step task's: wake and cancellation
  base::BoundedQueue<std::monostate> wake_;

  std::mutex stepping_;  // held for a whole step, and by a pause or leave while it runs

  mutable std::mutex mu_;  // guards the members below
  std::optional<ActionView> action_;
  std::optional<RoundView> round_;
  std::optional<DiscoveryView> discovered_;
  base::WallTime nextStep_;                  // zero before the first step
  base::WallTime lastDiscover_;              // zero before the first discovery
  std::optional<base::Context> stepCancel_;  // the running step's context, to cancel it
  int holding_ = 0;
};

}  // namespace desktopnode

#endif  // NODE_DESKTOPNODE_ROLES_CONTRIBUTION_H_
