// The JSON shapes of the probe service's answers and of the report request, as the prober
// sends and strictly decodes them. Plain values; any thread.
#ifndef NODE_PROBENODE_ANSWERS_H_
#define NODE_PROBENODE_ANSWERS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "node/dpwire/json_fields.h"
#include "node/dpwire/node_records.h"
#include "node/dpwire/probe_assignments.h"
#include "node/dpwire/probe_probers.h"
#include "node/dpwire/probe_receipt.h"
#include "node/dpwire/probe_report.h"

namespace probenode {

// {"prober": …}: the answer of the status view and of a membership request. A missing or
// null entry stays absent, so that it is refused as "no entry".
struct ProberAnswer {
  std::optional<dpwire::ProberEnvelope> Prober;
  template <class V>
  void Fields(V& v) {
    v.Field("prober", Prober);
  }
};

// {"assignments": …}: the answer of the assignments view.
struct AssignmentsAnswer {
  std::optional<dpwire::ProbeAssignmentsEnvelope> Assignments;
  template <class V>
  void Fields(V& v) {
    v.Field("assignments", Assignments);
  }
};

// One page of the receipts view. NextAfter is accepted and not used: the cursor follows the
// receipts' own sequence numbers.
struct ReceiptPage {
  std::vector<dpwire::ProbeReceiptEnvelope> Receipts;
  std::int64_t NextAfter = 0;
  template <class V>
  void Fields(V& v) {
    v.Field("receipts", Receipts);
    v.Field("next_after", NextAfter);
  }
};

// The report intake's answer: "ACCEPTED" (with the receipt) or "PENDING_CORROBORATION".
struct reportAnswer {
  std::string Status;
  std::string Report;  // digest of the report taken; must be ours
  std::optional<dpwire::ProbeReceiptEnvelope> Receipt;
  std::int64_t DecidedAfter = 0;  // decoded, not used
  std::int64_t ServerTime = 0;    // decoded, not used
  template <class V>
  void Fields(V& v) {
    v.Field("status", Status);
    v.Field("report", Report);
    v.Field("receipt", Receipt, dpwire::kOmitEmpty);
    v.Field("decided_after", DecidedAfter, dpwire::kOmitEmpty);
    v.Field("server_time", ServerTime);
  }
};

// The report request: the signed report and, for an OK result, the target's signed hello.
struct ReportRequest {
  std::optional<dpwire::SignedHello> Hello;
  dpwire::SignedProbeReport Report;
  template <class V>
  void Fields(V& v) {
    v.Field("hello", Hello, dpwire::kOmitEmpty);
    v.Field("report", Report);
  }
};

}  // namespace probenode

#endif  // NODE_PROBENODE_ANSWERS_H_
