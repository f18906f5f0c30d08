// The directory follower: the newest signed directory and candidate list of the control
// plane that verified with the pinned keys, and the network block made of them. Main loop
// only, one owner, hence no lock; only DirectoryFetch::run may run on another task.
#ifndef NODE_DESKTOPNODE_FOLLOW_FOLLOWER_H_
#define NODE_DESKTOPNODE_FOLLOW_FOLLOWER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "node/base/clock.h"
#include "node/base/context.h"
#include "node/base/error.h"
#include "node/desktopnode/follow/network_preset.h"
#include "node/desktopnode/status/net_view.h"
#include "node/dpwire/directory.h"
#include "node/httpclient/client.h"

namespace desktopnode {

// Paths under the preset's control base URL.
inline constexpr std::string_view kDirectoryPath = "/v2/directory";
inline constexpr std::string_view kCandidatesPath = "/v2/directory?view=candidates";

// Seconds a record's start (not_before, issued_at) may lie ahead of this node's clock.
inline constexpr std::int64_t kClockTolerance = 120;

// The outcome of a refresh.
struct RefreshResult {
  // A directory generation other than the held one was installed (also when the candidate
  // list failed afterwards).
  bool changed = false;
  // None after a full success; otherwise the failure, also kept as the view's reason.
  base::Error err;
  // The context was cancelled before the refresh ended: err is the cancellation (it Is
  // base::ErrCanceled), and the follower was left exactly as it was: no state word, reason
  // or attempt time changed. The caller discards the step.
  bool canceled = false;
};

// What the network part of one refresh brought back, not yet applied to the follower.
struct FetchResult {
  std::int64_t at = 0;    // Unix seconds when the fetch began: the refresh's "now"
  bool canceled = false;  // see RefreshResult::canceled; nothing else below counts then
  base::Error err;        // the first failure, or none
  std::optional<dpwire::DirectoryEnvelope> dir;    // the directory, when it passed the checks
  std::optional<dpwire::CandidatesEnvelope> cand;  // the candidate list, likewise

 private:
  friend class DirectoryFetch;
  friend class follower;
  // Set by DirectoryFetch::run: dir and cand passed the checks that do not depend on what
  // is held, as of at, so apply verifies them only once.
  bool checked_ = false;
};

// The network part of one refresh: both GETs and the checks of the answers against the
// preset, the clock and the held generations as they stood when it was prepared. A value
// of its own, so it may run on any one thread while the main loop goes on reading the
// follower. The client and clock given to the follower must outlive it.
class DirectoryFetch {
 public:
  // Fetches the directory; when it passes the checks, the candidate list. Blocks for at
  // most the two requests' time-outs; ends early when ctx is cancelled.
  FetchResult run(const base::Context& ctx) const;

 private:
  friend class follower;
  DirectoryFetch(std::shared_ptr<const Network> net, httpclient::Client* client,
                 const base::Clock* clock, std::optional<std::int64_t> heldGeneration,
                 std::optional<std::int64_t> heldIssuedAt)
      : net_(std::move(net)),
        client_(client),
        clock_(clock),
        heldGeneration_(heldGeneration),
        heldIssuedAt_(heldIssuedAt) {}

  std::shared_ptr<const Network> net_;
  httpclient::Client* client_;
  const base::Clock* clock_;
  std::optional<std::int64_t> heldGeneration_;  // of the held directory
  std::optional<std::int64_t> heldIssuedAt_;    // of the held candidate list
};

class follower {
 public:
  // net should be a validated preset (its key set parsed); client and clock must outlive
  // the follower and every DirectoryFetch it prepares.
  follower(Network net, httpclient::Client& client, const base::Clock& clock);

  // One whole refresh on the calling (main) thread: apply(prepareFetch().run(ctx)).
  RefreshResult refresh(const base::Context& ctx);

  // The two halves of refresh, for a caller that runs the network part on a task of its
  // own: prepareFetch and apply on the main loop, run of the fetch anywhere in between.
  DirectoryFetch prepareFetch() const;
  // Installs what a fetch brought back, as of its start time, and records the outcome
  // (attempt time, reason, last success). A canceled fetch changes nothing. The checks are
  // made again against what is held now, so a fetch prepared before another one was
  // applied can never roll the held generation back; the signatures, checked by the fetch,
  // are not verified a second time.
  RefreshResult apply(FetchResult fetched);

  // Makes env the held directory when it verifies with a pinned key, names the preset's
  // environment, is valid at now and does not go back behind the held generation. The
  // value is true when no directory was held or the generation differs. Every failure is
  // a refused error and leaves what is held.
  base::Result<bool> install(dpwire::DirectoryEnvelope env, std::int64_t now);
  // The same for the candidate list (rollback judged by issued_at).
  base::Error installCandidates(dpwire::CandidatesEnvelope env, std::int64_t now);

  // The status document's network block at now (Unix seconds).
  NetView view(std::int64_t now) const;
  // This node's standing: "unknown" without an unexpired directory, else "admitted",
  // "candidate" or "not_admitted", checked as of the last full success.
  Admission admission(std::string_view nodeID, std::int64_t now) const;
  // Per profile of view(now).Profiles, in that order, the nodes of the held directory
  // whose admitted_until lies after now that list it; empty unless a directory is held
  // and now is before its expires_at.
  std::vector<ProfileCount> profileCounts(std::int64_t now) const;

  // The held records (nullptr when none), valid until the next install.
  const dpwire::DirectoryEnvelope* directory() const { return dir_ ? &*dir_ : nullptr; }
  const dpwire::CandidatesEnvelope* candidates() const { return cand_ ? &*cand_ : nullptr; }
  const Network& network() const { return *net_; }

 private:
  std::string_view state(std::int64_t now) const;
  // The held-record half of install and installCandidates, for records whose own checks
  // have passed already: the rollback rule against what is held, then the swap.
  base::Result<bool> adopt(dpwire::DirectoryEnvelope env);
  base::Error adoptCandidates(dpwire::CandidatesEnvelope env);

  std::shared_ptr<const Network> net_;
  httpclient::Client* client_;
  const base::Clock* clock_;
  std::optional<dpwire::DirectoryEnvelope> dir_;
  std::optional<dpwire::CandidatesEnvelope> cand_;
  bool attempted_ = false;
  std::int64_t lastOK_ = 0;
  std::int64_t lastAttempt_ = 0;
  base::Error lastErr_;
};

}  // namespace desktopnode

#endif  // NODE_DESKTOPNODE_FOLLOW_FOLLOWER_H_
