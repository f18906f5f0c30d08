// The probe service's routes on the control plane and the JSON shapes its answers and the
// report request take around the signed probe records, with the words of the refusals a
// node tells apart. Plain values with their field lists for the codecs of json_fields.h;
// any thread.
#ifndef NODE_DPWIRE_PROBE_ANSWERS_H_
#define NODE_DPWIRE_PROBE_ANSWERS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "node/dpwire/json_fields.h"
#include "node/dpwire/node_records.h"
#include "node/dpwire/probe_assignments.h"
#include "node/dpwire/probe_probers.h"
#include "node/dpwire/probe_receipt.h"
#include "node/dpwire/probe_report.h"

namespace dpwire {

// Paths relative to the control plane's base URL. GET kProbePath answers one of four
// views, chosen by the query key kProbeViewKey:
//   kViewProbers                               the signed ProberSetEnvelope itself
//   kViewStatus      with kProbeNodeKey        ProberAnswer
//   kViewAssignments with kProbeNodeKey        AssignmentsAnswer
//   kViewReceipts    with kProbeNodeKey and kProbeAfterKey (a sequence number)  ReceiptPage
// POST kProbeMembershipPath takes a SignedProbeMembership and answers ProberAnswer; POST
// kProbeReportPath takes ReportRequest and answers ReportAnswer; GET kNodeEntryPath with
// kNodeEntryIDKey answers the signed NodeEntryEnvelope itself.
inline constexpr std::string_view kProbePath = "/v2/probe";
inline constexpr std::string_view kProbeMembershipPath = "/v2/probe/membership";
inline constexpr std::string_view kProbeReportPath = "/v2/probe/report";
inline constexpr std::string_view kNodeEntryPath = "/v2/node";

inline constexpr std::string_view kProbeViewKey = "view";
inline constexpr std::string_view kProbeNodeKey = "node";
inline constexpr std::string_view kProbeAfterKey = "after";
inline constexpr std::string_view kNodeEntryIDKey = "id";

inline constexpr std::string_view kViewProbers = "probers";
inline constexpr std::string_view kViewStatus = "status";
inline constexpr std::string_view kViewAssignments = "assignments";
inline constexpr std::string_view kViewReceipts = "receipts";

// How the error text of a kCodeNodeNotAdmitted refusal begins when the owner's binding is
// wanted first, and when the node's platform may not join; the rest is free text.
inline constexpr std::string_view kOwnerBindingRequiredPrefix = "OWNER_BINDING_REQUIRED";
inline constexpr std::string_view kPlatformNotOpenPrefix =
    "admission refused: probe.v1 is not open to platform ";

// The report intake's status: taken with a receipt, or held for corroboration.
inline constexpr std::string_view kIntakeAccepted = "ACCEPTED";
inline constexpr std::string_view kIntakePendingCorroboration = "PENDING_CORROBORATION";

// {"prober": …}: the answer of the status view and of a membership request. A missing or
// null entry stays absent, so that a reader refuses it as "no entry".
struct ProberAnswer {
  std::optional<ProberEnvelope> Prober;

  template <class V>
  void Fields(V& v) {
    v.Field("prober", Prober);
  }
};

// {"assignments": …}: the answer of the assignments view; absent like ProberAnswer's.
struct AssignmentsAnswer {
  std::optional<ProbeAssignmentsEnvelope> Assignments;

  template <class V>
  void Fields(V& v) {
    v.Field("assignments", Assignments);
  }
};

// One page of the receipts view, by rising sequence number; NextAfter is the last one's (the
// cursor when the page is empty).
struct ReceiptPage {
  std::vector<ProbeReceiptEnvelope> Receipts;
  std::int64_t NextAfter = 0;

  template <class V>
  void Fields(V& v) {
    v.Field("receipts", Receipts);
    v.Field("next_after", NextAfter);
  }
};

// The report request: the signed report and, for a kResultOK report, the target's signed
// hello.
struct ReportRequest {
  std::optional<SignedHello> Hello;
  SignedProbeReport Report;

  template <class V>
  void Fields(V& v) {
    v.Field("hello", Hello, kOmitEmpty);
    v.Field("report", Report);
  }
};

// The intake's 200 answer: Status kIntakeAccepted (with the receipt) or
// kIntakePendingCorroboration (with, when the service knows it, the time after which it
// decides); Report is the digest of the report taken.
struct ReportAnswer {
  std::string Status;
  std::string Report;
  std::optional<ProbeReceiptEnvelope> Receipt;
  std::int64_t DecidedAfter = 0;  // Unix seconds, 0 when not given
  std::int64_t ServerTime = 0;    // Unix seconds

  template <class V>
  void Fields(V& v) {
    v.Field("status", Status);
    v.Field("report", Report);
    v.Field("receipt", Receipt, kOmitEmpty);
    v.Field("decided_after", DecidedAfter, kOmitEmpty);
    v.Field("server_time", ServerTime);
  }
};

}  // namespace dpwire

#endif  // NODE_DPWIRE_PROBE_ANSWERS_H_
