// The control plane's signed receipt for an accepted probe report: the verdict on the
// report and the work units it earned. Plain values; any thread may canonicalise or verify
// a value it holds.
#ifndef NODE_DPWIRE_PROBE_RECEIPT_H_
#define NODE_DPWIRE_PROBE_RECEIPT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "node/base/error.h"
#include "node/dpwire/envelope.h"
#include "node/dpwire/keys.h"
#include "node/dpwire/sign.h"

namespace dpwire {

// Envelope name ("v") of a receipt.
inline constexpr std::string_view kProbeReceiptEnvelopeName = "relay-probe-receipt-v2";

// Receipt is ProbeReceiptID(Assignment) and Report the report's Digest; a "VERIFIED"
// verdict earns exactly one work unit, every other verdict none.
struct ProbeReceipt : Signable {
  std::string Authority;
  std::string KeyID;
  std::string Env;
  std::string Receipt;
  std::int64_t Seq = 0;
  std::string Assignment;
  std::int64_t Round = 0;
  std::string Prober;
  std::string Target;
  std::string Profile;
  std::string ProbeType;
  std::string Report;
  std::string Verdict;  // one of receiptVerdicts
  std::int64_t WorkUnits = 0;
  std::int64_t AcceptedAt = 0;
  std::int64_t IssuedAt = 0;

  // "probe receipt is malformed" when any rule fails.
  base::Result<std::string> Canonical() const override;

  template <class V>
  void Fields(V& v) {
    v.Field("authority", Authority);
    v.Field("key_id", KeyID);
    v.Field("env", Env);
    v.Field("receipt", Receipt);
    v.Field("seq", Seq);
    v.Field("assignment", Assignment);
    v.Field("round", Round);
    v.Field("prober", Prober);
    v.Field("target", Target);
    v.Field("profile", Profile);
    v.Field("probe_type", ProbeType);
    v.Field("report", Report);
    v.Field("verdict", Verdict);
    v.Field("work_units", WorkUnits);
    v.Field("accepted_at", AcceptedAt);
    v.Field("issued_at", IssuedAt);
  }
};

// The receipt as served: "v", the receipt's keys, "sig".
using ProbeReceiptEnvelope = KeyedEnvelope<ProbeReceipt, kProbeReceiptEnvelopeName>;

}  // namespace dpwire

#endif  // NODE_DPWIRE_PROBE_RECEIPT_H_
