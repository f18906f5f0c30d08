// The JSON body that the control plane and relay nodes send with a refusal: a machine code,
// a human reason and optional details. Plain values; any thread.
#ifndef NODE_DPWIRE_ERROR_BODY_H_
#define NODE_DPWIRE_ERROR_BODY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "node/base/error.h"
#include "node/dpwire/json_fields.h"

namespace dpwire {

// A machine-readable refusal code, e.g. kCodeProfileNotServed.
using Code = std::string;

// The codes a node gives meaning to.
inline constexpr std::string_view kCodeNotFound = "DP_NOT_FOUND";
inline constexpr std::string_view kCodeNodeNotAdmitted = "DP_NODE_NOT_ADMITTED";
inline constexpr std::string_view kCodeProfileNotServed = "DP_PROFILE_NOT_SERVED";

// The other codes of the control plane and the relays, which a node only passes on, with
// the status they come with.
inline constexpr std::string_view kCodeBadRequest = "DP_BAD_REQUEST";                // 400
inline constexpr std::string_view kCodeBadSignature = "DP_BAD_SIGNATURE";            // 401
inline constexpr std::string_view kCodeStaleRequest = "DP_STALE_REQUEST";            // 401
inline constexpr std::string_view kCodeConflict = "DP_CONFLICT";                     // 409
inline constexpr std::string_view kCodeRoundClosed = "DP_ROUND_CLOSED";              // 409
inline constexpr std::string_view kCodeDuplicateReport = "DP_DUPLICATE_REPORT";      // 409
inline constexpr std::string_view kCodeUnknownAssignment = "DP_UNKNOWN_ASSIGNMENT";  // 400
inline constexpr std::string_view kCodeReportMismatch = "DP_REPORT_MISMATCH";        // 400
inline constexpr std::string_view kCodeBadEvidence = "DP_BAD_EVIDENCE";              // 400
inline constexpr std::string_view kCodeTooLarge = "DP_TOO_LARGE";                    // 413
inline constexpr std::string_view kCodeInternal = "DP_INTERNAL";                     // 500
inline constexpr std::string_view kCodeUnavailable = "DP_UNAVAILABLE";               // 503

// Further details of a refusal; accepted and not used by the node. Every key is left out
// when empty or zero.
struct Hint {
  std::string Lease;
  std::int64_t ServerTime = 0;       // Unix seconds
  std::int64_t MaxHardDeleteAt = 0;  // Unix seconds
  std::int64_t RetryAfter = 0;
  std::vector<std::int64_t> Missing;

  template <class V>
  void Fields(V& v) {
    v.Field("lease", Lease, kOmitEmpty);
    v.Field("server_time", ServerTime, kOmitEmpty);
    v.Field("max_hard_delete_at", MaxHardDeleteAt, kOmitEmpty);
    v.Field("retry_after", RetryAfter, kOmitEmpty);
    v.Field("missing", Missing, kOmitEmpty);
  }
  bool operator==(const Hint&) const = default;
};

struct ErrorBody {
  dpwire::Code Code;
  std::string Error;
  std::optional<dpwire::Hint> Hint;  // left out of the JSON when absent

  template <class V>
  void Fields(V& v) {
    v.Field("code", Code);
    v.Field("error", Error);
    v.Field("hint", Hint, kOmitEmpty);
  }
  bool operator==(const ErrorBody&) const = default;
};

// The lenient decoding of a refusal's body (unknown keys ignored, keys in any letter case).
// A body that does not decode gives the decoder's error and no partial body.
base::Result<ErrorBody> ParseErrorBody(std::string_view body);

}  // namespace dpwire

#endif  // NODE_DPWIRE_ERROR_BODY_H_
