// The hourly accounting summary that a relay node signs with its own key: its JSON form, the
// grammar of its rows and its canonical text. Records are plain values owned by one thread;
// the functions are pure and may run on any thread.
#ifndef NODE_DPWIRE_ACCOUNTING_H_
#define NODE_DPWIRE_ACCOUNTING_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "node/base/error.h"
#include "node/dpwire/envelope.h"
#include "node/dpwire/sign.h"

namespace dpwire {

// A summary carries at most this many rows; anything longer is refused before a row is read.
inline constexpr std::size_t kMaxAccountingRows = 20000;
// Shards of a space are numbered 0 to this; "-" (read as kWholeSpace) means the whole space.
inline constexpr std::int64_t kMaxAccountingShard = 4095;
inline constexpr std::int64_t kWholeSpace = -1;

// One row "app:profile:shard:window:metric:value", taken apart.
struct AccountingRow {
  std::string App;
  std::string Profile;
  std::int64_t Shard = kWholeSpace;  // kWholeSpace for "-"
  std::string Window;                // "current", "today", "7d", "30d" or "lifetime"
  std::string Metric;
  std::int64_t Value = 0;  // above 0
};

// Checks one row; the first failing rule decides: "accounting row must have six fields",
// "accounting row names a malformed space", "accounting row shard is malformed", "accounting
// row names an unknown metric for its window", "accounting row names an unknown window",
// "lifetime accounting is per space, never per shard", "accounting row value must be a
// positive canonical integer".
base::Result<AccountingRow> ParseAccountingRow(std::string_view row);

// The summary as the relay publishes it (kind "accounting", plane "core").
class Accounting : public Signable {
 public:
  std::string Node;  // the relay node's id, "0x" + 64 lowercase hex digits
  std::string Env;
  std::int64_t Hour = 0;          // start of the hour, Unix seconds, a multiple of 3600
  std::int64_t Since = 0;         // a multiple of 3600, not after Hour
  std::int64_t IssuedAt = 0;      // from Hour up to, not including, Hour + 3600
  std::vector<std::string> Rows;  // strictly ascending byte order, each a valid row

  template <class V>
  void Fields(V& v) {
    v.Field("node", Node);
    v.Field("env", Env);
    v.Field("hour", Hour);
    v.Field("since", Since);
    v.Field("issued_at", IssuedAt);
    v.Field("rows", Rows);
  }

  // The canonical text. Errors: "accounting summary is malformed" for the header fields or
  // too many rows, the first bad row's error, "accounting rows must be sorted and unique",
  // or ErrForbiddenCharacter. Each row is read once.
  base::Result<std::string> Canonical() const override;
};

// The summary with its signature, flat in one JSON object (no "v"). Its canonical text is
// the summary's.
using SignedAccounting = SignedRecord<Accounting>;

// Ok when Sig is the signature of the node that the summary names (NodeKey of Node) over the
// summary's canonical text. Otherwise NodeKey's error, the summary's own error, or
// ErrBadSignature. Whether Node is the expected peer and Env this node's is the caller's check.
base::Error VerifyAccounting(const SignedAccounting& summary);

}  // namespace dpwire

#endif  // NODE_DPWIRE_ACCOUNTING_H_
