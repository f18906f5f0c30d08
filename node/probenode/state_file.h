// The probe state file ("velmo-korvex/probe-state@1"): what the probe role keeps across
// restarts, that is the intent, the last verified prober entry, the receipt cursor, counts
// and newest summaries, and the current round's bookkeeping. The functions are stateless;
// the prober calls them only while holding its mutex, so writes of one file never overlap.
#ifndef NODE_PROBENODE_STATE_FILE_H_
#define NODE_PROBENODE_STATE_FILE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "node/base/error.h"
#include "node/base/file_system.h"
#include "node/dpwire/probe_probers.h"
#include "node/probenode/records.h"

namespace probenode {

inline constexpr std::string_view kStateSchema = "velmo-korvex/probe-state@1";

// Intent values.
inline constexpr std::string_view kIntentNone = "none";
inline constexpr std::string_view kIntentJoined = "joined";
inline constexpr std::string_view kIntentPaused = "paused";
inline constexpr std::string_view kIntentLeft = "left";

// Most receipt summaries kept.
inline constexpr std::size_t kMaxRecentReceipts = 20;

struct localState {
  std::string Schema{kStateSchema};
  std::string NodeID;
  std::string Intent{kIntentNone};
  std::int64_t IntentAt = 0;
  std::optional<dpwire::ProberEnvelope> Entry;
  std::int64_t ReceiptAfter = 0;
  ReceiptCounts Receipts;
  std::int64_t WorkUnits = 0;
  std::vector<ReceiptSummary> Recent;  // oldest first
  std::int64_t Round = 0;
  std::int64_t Assigned = 0;
  std::vector<std::string> Reported;

  template <class V>
  void Fields(V& v) {
    v.Field("schema", Schema);
    v.Field("node_id", NodeID);
    v.Field("intent", Intent);
    v.Field("intent_at", IntentAt);
    v.Field("entry", Entry);
    v.Field("receipt_after", ReceiptAfter);
    v.Field("receipts", Receipts);
    v.Field("work_units", WorkUnits);
    v.Field("recent", Recent);
    v.Field("round", Round);
    v.Field("assigned", Assigned);
    v.Field("reported", Reported);
  }
};

// The state of a node that has no file yet.
localState freshState(std::string_view node_id);

// The document's bytes: two-space indent, a final newline, "recent" left out when empty.
std::string encodeState(const localState& st);
// The document's bytes decoded and checked against node_id (no file access).
base::Result<localState> decodeState(std::string_view data, std::string_view node_id);

// The state at path for node_id; the fresh state when there is no file. A file larger than
// any state file is refused unread, and anything but a regular file (after following a
// link) without waiting on it.
base::Result<localState> readState(const std::string& path, std::string_view node_id,
                                   base::FileSystem& fs = base::RealFileSystem());
// Replaces the file at path atomically (folder 0700, file 0600, synced before the rename).
// A failure leaves the file as it was and is reported.
base::Error writeState(const std::string& path, const localState& st,
                       base::FileSystem& fs = base::RealFileSystem());

}  // namespace probenode

#endif  // NODE_PROBENODE_STATE_FILE_H_
