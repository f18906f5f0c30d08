// The owner-binding role: keeps track of whether the binding registry shows this node bound
// to its owner's Velmo ID and ready for probe.v1, and carries out the user's binding (inspect
// a pasted request, then sign and complete it once confirmed). run is the role's task; poke
// and TryPutBind (any thread), inspect (the command reader's task) and view (the main loop)
// may run beside it. The hooks are set by the runtime before run starts and never changed.
#ifndef NODE_DESKTOPNODE_ROLES_OWNER_ROLE_H_
#define NODE_DESKTOPNODE_ROLES_OWNER_ROLE_H_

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
#include "node/canonicalnode/binding.h"
#include "node/canonicalnode/registry_records.h"
#include "node/desktopnode/config/runtime_config.h"
#include "node/desktopnode/follow/network_preset.h"
#include "node/desktopnode/intake/command_intake.h"
#include "node/desktopnode/roles/owner_registry.h"
#include "node/desktopnode/status/status_types.h"
#include "node/httpclient/client.h"

namespace desktopnode {

inline constexpr std::string_view kKindOwner = "owner";

inline constexpr base::Duration kDefaultOwnerEvery = std::chrono::seconds(300);
// The refresh period while no verdict is held, so a registry that was down is asked again
// soon.
inline constexpr base::Duration kOwnerUnknownEvery = std::chrono::seconds(60);
inline constexpr base::Duration kOwnerReadTimeout = std::chrono::seconds(30);
inline constexpr base::Duration kOwnerBindTimeout = std::chrono::seconds(90);
// How far ahead of this computer's clock a request may have been issued, in seconds.
inline constexpr std::int64_t kBindClockAllowance = 120;

// Preview states of an inspected request.
inline constexpr std::string_view kPreviewReady = "ready";
inline constexpr std::string_view kPreviewRefused = "refused";

class ownerRole;

// The role for node under the runtime's settings cfg (after defaults): the preset, the key
// file, the HTTP client, the clock (the real one when null), the log, OwnerEvery (300 s when
// below 1 ns) and BindConfirm. engaged tells whether the probe intent differs from "none"
// (never asked when empty: false). key is the node key the daemon loaded at start, which
// signs every binding; when null, each binding loads it from the key file.
std::unique_ptr<ownerRole> newOwnerRole(const std::string& node, const Config& cfg,
                                        std::function<bool()> engaged,
                                        std::shared_ptr<const canonicalnode::Signer> key = nullptr);

class ownerRole final : public OwnerIntake {
 public:
  // The runtime's event: an activity entry of kind with an unformatted message.
  using EventHook = std::function<void(std::string_view kind, std::string_view message)>;

  // now must outlive the role and be the clock of the contexts given to run.
  ownerRole(std::string node, const Config& cfg, const base::Clock& now,
            std::function<bool()> engaged,
            std::shared_ptr<const canonicalnode::Signer> key = nullptr);
  ownerRole(const ownerRole&) = delete;
  ownerRole& operator=(const ownerRole&) = delete;
  ~ownerRole() override = default;

  // Wiring, before run: the runtime's event and markDirty, the contribution driver's wakeNow.
  // Unset hooks do nothing.
  void setEvent(EventHook event) { event_ = std::move(event); }
  void setChanged(std::function<void()> changed) { changed_ = std::move(changed); }
  void setBound(std::function<void()> bound) { bound_ = std::move(bound); }

  // The role's task: returns at once when the preset lacks the registry or the binding page;
  // else a refresh at once, then a refresh on every wake or when the period runs out, and a
  // bind for every queued bind command, one at a time, until ctx ends. The period is counted
  // anew after each of them. Call once.
  void run(const base::Context& ctx);

  // Asks for a refresh without blocking; a wake already waiting covers this one. Any thread.
  void poke();

  // Checks the binding request of an inspect command and records the preview (or the
  // refusal) with its activity entry; the owner state is not touched. The command reader's
  // task.
  void inspect(const Command& cmd);

  // The owner block of the status document. Any thread.
  OwnerView view() const;

  // OwnerIntake.
  void Inspect(const Command& cmd) override { inspect(cmd); }
  bool TryPutBind(Command cmd) override { return binds_.TryPut(std::move(cmd)); }

  // The steps of the role's task, for tests that drive them one by one.

  // True once a bind of this run named a statement that passed the checks, else whatever
  // engaged says: the registry is asked only then.
  bool mayName() const;
  // Asks the registry when mayName holds (30 s at most) and records its verdict unless ctx
  // ended meanwhile.
  void refresh(const base::Context& ctx);
  // Holds the verdict (the record's ownership and status, cleaned, unless state is
  // "UNKNOWN"); a new state or reason adds its activity entry and log line. Always asks for a
  // rewrite.
  void record(std::string_view state, std::string_view reason,
              const canonicalnode::PublicNode& node);
  // The checks of an inspected statement at now: its text, nodebind's Check, the env of
  // the preset, and its validity window with kBindClockAllowance before issued_at.
  base::Error checkStatement(base::WallTime now, const canonicalnode::NodeBinding& statement) const;
  // None when cmd's bind may be signed: its confirmation must be the check code of the very
  // statement that cmd carries; without -bind-confirm a bind needs none.
  base::Error confirmed(const Command& cmd) const;
  // Carries out one bind command (90 s at most) and records its action.
  void bind(const base::Context& ctx, const Command& cmd);

 private:
  template <typename... Args>
  void event(std::string_view format, const Args&... args) {
    if (event_) event_(kKindOwner, base::Format(format, args...));
  }
  void changed() {
    if (changed_) changed_();
  }
  // The next period: shorter while no verdict is held.
  base::Duration nextInterval() const;
  // Ends the held action as failed with error.
  void failAction(const std::string& error);

  const Network net_;
  const std::string wallet_;
  const std::shared_ptr<const canonicalnode::Signer> key_;
  const std::string node_;
  const std::shared_ptr<httpclient::Client> client_;
  const base::Clock& now_;
  const base::Logger logf_;
  const base::Duration every_;
  const bool confirm_;
  const std::function<bool()> engaged_;
  EventHook event_;
  std::function<void()> changed_;
  std::function<void()> bound_;
  const std::shared_ptr<base::Waker> wakeup_;  // the task's: binds, wakes and cancellation
  base::BoundedQueue<Command> binds_;
  base::BoundedQueue<std::monostate> wake_;
  const std::string link_;  // BindingLink of this node

  mutable std::mutex mu_;  // guards the members below
  std::string state_;
  std::string reason_;
  std::string ownership_;
  std::string nodeStatus_;
  std::string binding_;
  std::int64_t checkedAt_ = 0;
  std::optional<ActionView> action_;
  std::optional<BindPreviewView> preview_;
  bool named_ = false;
};

}  // namespace desktopnode

#endif  // NODE_DESKTOPNODE_ROLES_OWNER_ROLE_H_
