// The hello probe of one relay node: a nonce-bound signed hello exchange, verified with the
// node's own key, classified into a report result and turned into the unsigned probe
// report. The functions keep no state; any thread may run any number of them at once.
#ifndef NODE_DPPROBE_HELLO_PROBE_H_
#define NODE_DPPROBE_HELLO_PROBE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "node/base/clock.h"
#include "node/base/context.h"
#include "node/base/error.h"
#include "node/dpwire/node_records.h"
#include "node/dpwire/probe_assignments.h"
#include "node/dpwire/probe_ids.h"
#include "node/dpwire/probe_report.h"
#include "node/httpclient/client.h"

namespace dpprobe {

// Bytes of the answer read; the rest is cut, so an oversized answer fails to decode.
inline constexpr std::size_t kHelloBodyLimit = 65536;
// Largest difference, in seconds either way, between the node's server_time and our clock
// that still counts as an acceptable clock.
inline constexpr std::int64_t kClockToleranceSeconds = 120;

// The failure codes a report may carry, in byte order (searched by halving).
inline constexpr const std::array<std::string_view, 8>& failureCodes = dpwire::failureCodes;

// Failures of the prober's own side, never reported: the request could not be formed, or
// (Probe only) the random source gave no nonce.
inline constexpr std::string_view kFailureRequest = "request";
inline constexpr std::string_view kFailureEntropy = "entropy";

// What Execute measured, handed to NewReport.
struct ProbeOutcome {
  bool reportable = true;                    // false only for a prober-side failure
  std::string result;                        // kResultOK or kResultFail
  std::string failure;                       // kNoValue for OK, else one of failureCodes
  std::optional<dpwire::SignedHello> hello;  // the verified hello, only for OK
  std::int64_t started_at = 0;               // Unix seconds of the configured clock
  base::Duration rtt{};                      // monotonic round-trip time
};

// Runs the probe of assignment a (its challenge is the nonce, so the node's hello binds the
// measurement to the assignment) under ctx, whose deadline bounds the exchange. Never
// fails: every failure is a classified outcome.
ProbeOutcome Execute(const base::Context& ctx, httpclient::Client& client, std::string_view env,
                     const base::Clock& clock, const dpwire::ProbeAssignment& a);

// The unsigned report of outcome o for assignment a, validated. Errors: "dpprobe: a
// prober-side failure is not reported", "dpprobe: an OK outcome without its hello", the
// hello's evidence error, or the report's own validation error.
base::Result<dpwire::ProbeReport> NewReport(std::string_view node, std::string_view env,
                                            std::int64_t round, const ProbeOutcome& o,
                                            std::int64_t issued_at,
                                            const dpwire::ProbeAssignment& a);

// The outcome of Probe. failure is empty when ok; clock_ok is false whenever ok is.
struct ProbeResult {
  bool ok = false;
  bool clock_ok = false;
  std::string failure;
  base::Duration rtt{};
};

// One hello exchange with a fresh random nonce, for peer checks. node is the relay's NodeID,
// digest its expected descriptor digest (empty: not compared).
ProbeResult Probe(const base::Context& ctx, httpclient::Client& client, std::string_view env,
                  std::string_view node, std::string_view endpoint, std::string_view profile,
                  std::string_view digest, const base::Clock& clock);

}  // namespace dpprobe

#endif  // NODE_DPPROBE_HELLO_PROBE_H_
