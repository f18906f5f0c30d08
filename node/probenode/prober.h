// The node's client of the relay network's probe.v1 role: membership and intent, probe
// rounds, receipts and the join and contribution snapshots, over one control-plane request
// function. One Prober per daemon run; several tasks use it at once (the contribution
// driver's step and action tasks, the round's workers, the status writer). Its mutex is
// held only for short updates and copies, never over a request or a probe.
#ifndef NODE_PROBENODE_PROBER_H_
#define NODE_PROBENODE_PROBER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "node/base/clock.h"
#include "node/base/context.h"
#include "node/base/error.h"
#include "node/base/log.h"
#include "node/dpprobe/hello_probe.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/probe_answers.h"
#include "node/dpwire/probe_assignments.h"
#include "node/dpwire/probe_probers.h"
#include "node/dpwire/probe_receipt.h"
#include "node/dpwire/sign.h"
#include "node/dpwire/strict_json.h"
#include "node/httpclient/client.h"
#include "node/probenode/errors.h"
#include "node/probenode/join_state.h"
#include "node/probenode/network.h"
#include "node/probenode/records.h"
#include "node/probenode/state_file.h"

namespace probenode {

// Control-plane answers are read up to this many bytes; a longer one is cut and then fails
// strict decoding.
inline constexpr std::size_t kMaxAnswerBytes = 1 << 20;
// User-Agent of the prober's own HTTP client.
inline constexpr std::string_view kUserAgent = "velmo-probe";

struct Config {
  probenode::Network Network;                  // from ParseNetwork or LoadNetwork
  std::shared_ptr<const dpwire::Signer> Node;  // the node's Ed25519 signer; required
  std::string StateFile;                       // required
  std::string Software;                        // ^[A-Za-z0-9._-]{1,64}$
  // Every control-plane and probe request; null: a client of the prober's own (User-Agent
  // "velmo-probe", 20 seconds per exchange, redirects not followed).
  std::shared_ptr<httpclient::Client> HTTP;
  const base::Clock* Now = nullptr;  // must outlive the prober; null: the system clock
  base::Logger Logf;                 // "event=" lines; the default discards them
  base::Duration ProbeTimeout{0};    // below 1 ns: 20 seconds
  int Parallel = 0;                  // below 1: 4
  // The state file's file system; null: the real one. Must outlive the prober.
  base::FileSystem* FS = nullptr;
};

// act and GetJoinStatus: the join status (none where the operation gives none) and the
// error, both possibly set.
struct JoinResult {
  std::optional<JoinStatus> status;
  base::Error err;
};

struct DiscoverResult {
  std::optional<JoinStatus> status;
  bool adopted = false;
  base::Error err;
};

// A round pass: the result is always filled, also with an error.
struct RoundOutcome {
  RoundResult result;
  base::Error err;
};

// A turn in how the state file's writes go: the first failure after a success (or after the
// start), with its error, or the first success after a failure.
struct StateSaveNews {
  bool failed = false;
  base::Error err;  // set when failed
};

// Query of a control-plane request: key -> values, sent with the keys in byte order.
using Query = std::map<std::string, std::vector<std::string>>;

// The query of a view of dpwire::kProbePath: the view, the node when not empty, and the
// receipt cursor when given.
Query viewQuery(std::string_view view, std::string_view node = {},
                std::optional<std::int64_t> after = std::nullopt);

class Prober;

// Checks cfg, fills its defaults and loads the state file (its error unwrapped).
base::Result<std::unique_ptr<Prober>> New(Config cfg);

class Prober {
 public:
  Prober(const Prober&) = delete;
  Prober& operator=(const Prober&) = delete;

  // The user's command: saves intent, then sends the membership action. A failed save
  // returns its error with no join status (the intent in memory stays as it was); a failed
  // request returns the join status with the error, the intent staying saved.
  JoinResult act(const base::Context& ctx, std::string_view intent, std::string_view action);
  // While the intent is "none": adopts an admission that the signed prober set lists.
  DiscoverResult Discover(const base::Context& ctx);
  // Fetches and keeps the node's entry; a fetch error shows in the status, not here.
  JoinResult GetJoinStatus(const base::Context& ctx);

  // One pass: membership in line with the intent, then, joined and admitted, the pending
  // assignments of the current round, then the receipts.
  RoundOutcome RunRound(const base::Context& ctx);
  // The verified assignment set of the current round, made current.
  base::Result<dpwire::ProbeAssignmentsEnvelope> GetAssignments(const base::Context& ctx);

  // The verified receipts after cursor (one page).
  base::Result<std::vector<dpwire::ProbeReceiptEnvelope>> GetAccountingReceipts(
      const base::Context& ctx, std::int64_t cursor);
  // The kept summaries, newest first.
  std::vector<ReceiptSummary> RecentReceipts() const;

  // Snapshots made without any request; never fail.
  std::pair<JoinStatus, ContributionStatus> Current() const;

  // The turns of the state file's writes since the last call, oldest first: at most a
  // recovery and a failure, the net of any number of turns between two calls. Any thread.
  std::vector<StateSaveNews> TakeStateSaveNews();

  const std::string& NodeID() const { return node_; }
  // True while the saved intent differs from "none".
  bool Engaged() const;

 private:
  friend base::Result<std::unique_ptr<Prober>> New(Config cfg);
  friend struct ProberPeer;  // tests

  struct Observations {
    bool notServed = false;
    bool unverified = false;
    bool ownerRequired = false;
  };

  // One assignment's work in a pass.
  struct outcome {
    dpwire::ProbeAssignment x;
    std::optional<dpwire::ReportAnswer> ans;
    std::string why;
    base::Error err;
  };

  Prober(Config cfg, std::string node, localState st);

  // The exchange: a 200 answer's body into *answer, else the mapped error.
  base::Error exchange(const base::Context& ctx, httpclient::Method method, std::string_view path,
                       const Query& query, const std::string* body, std::string* answer);
  // One control-plane request; a 200 answer decodes strictly into *out.
  template <class T>
  base::Error do_(const base::Context& ctx, httpclient::Method method, std::string_view path,
                  const Query& query, const std::string* body, T* out) {
    std::string answer;
    if (base::Error err = exchange(ctx, method, path, query, body, &answer)) return err;
    if (dpwire::DecodeStrictJSON(answer, out)) return unverifiedError("malformed answer");
    return base::Error();
  }
  void observe(const base::Error& err);
  std::int64_t now() const;
  // writeState of the state in memory, its outcome noted for TakeStateSaveNews; mu_ held.
  base::Error saveLocked();

  // Membership (membership.cpp).
  base::Result<dpwire::ProberEnvelope> membership(const base::Context& ctx,
                                                  std::string_view action);
  base::Result<std::optional<dpwire::ProberEnvelope>> fetchEntry(const base::Context& ctx);
  base::Error verifyEntry(const std::optional<dpwire::ProberEnvelope>& entry);
  base::Error verifySet(const dpwire::ProberSetEnvelope& set);
  base::Error keepEntry(const dpwire::ProberEnvelope& entry);
  base::Error setIntent(std::string_view intent);
  // Generation of the held entry, 0 when none.
  std::int64_t heldGeneration() const;
  // Drops the held entry unless a newer one than generation was kept meanwhile; the write
  // error is ignored (the next write saves it).
  void clearEntry(std::int64_t generation);

  // Round (round.cpp).
  bool roundDone() const;
  std::string checkTarget(const base::Context& ctx, const dpwire::ProbeAssignment& x);
  base::Result<dpwire::ReportAnswer> report(const base::Context& ctx, std::int64_t round,
                                            const dpprobe::ProbeOutcome& o,
                                            const dpwire::ProbeAssignment& x);
  base::Error verifyAssignments(const std::optional<dpwire::ProbeAssignmentsEnvelope>& set);
  outcome work(const base::Context& ctx, std::int64_t round, const dpwire::ProbeAssignment& x);
  void runWorkers(const base::Context& ctx, std::int64_t round, std::vector<outcome>& slots);

  // Receipts (receipts.cpp).
  base::Error verifyReceipt(const dpwire::ProbeReceiptEnvelope* receipt);
  base::Error takeReceipts(const base::Context& ctx);

  // Snapshots (join_status.cpp); statusLocked needs mu_ held.
  JoinStatus status() const;
  JoinStatus statusLocked() const;
  ContributionStatus contribution(const JoinStatus& js) const;

  Config cfg_;
  const std::string node_;
  mutable std::mutex mu_;  // guards everything below and every state-file write
  localState st_;
  NetworkView net_;
  Observations obs_;
  std::shared_ptr<const dpwire::ProbeAssignmentsEnvelope> cur_;
  std::int64_t floor_ = 0;
  bool saveFailing_ = false;
  std::vector<StateSaveNews> saveNews_;
};

}  // namespace probenode

#endif  // NODE_PROBENODE_PROBER_H_
