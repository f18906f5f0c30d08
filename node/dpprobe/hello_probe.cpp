/*
 * Runs nonce-bound hello exchanges through probeWithNonce and classifies what comes back. Execute
 * uses the assignment's challenge as the nonce and maps the exchange to a result and a failure
 * code. NewReport turns that outcome into a validated, unsigned ProbeReport. Probe runs the same
 * exchange with a fresh random nonce and returns only the flags, the failure and the round-trip
 * time. No state is kept between calls.
 */
#include "node/dpprobe/hello_probe.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "node/dpprobe/probe_with_nonce.h"
#include "node/dpwire/canon.h"

namespace dpprobe {

ProbeOutcome Execute(const base::Context& ctx, httpclient::Client& client, std::string_view env,
                     const base::Clock& clock, const dpwire::ProbeAssignment& a) {
  ProbeOutcome o;
  // Taken from the configured wall clock before the exchange starts.
  o.started_at = clock.Now().UnixSeconds();
  NonceProbeResult r = probeWithNonce(ctx, client, env, a.Target, a.Endpoint, a.Profile,
                                      a.DescriptorDigest, a.Challenge, clock);
  o.rtt = r.rtt;
  // OK needs both a verified hello and a server time within tolerance.
  if (r.ok && r.clock_ok) {
    o.result = dpwire::kResultOK;
    o.failure = dpwire::kNoValue;
    o.hello = std::move(r.hello);
    return o;
  }
  o.result = dpwire::kResultFail;
  // A verified hello with a bad clock is a clock failure. The hello is not kept, so a FAIL outcome
  // never carries one.
  if (r.ok) {
    o.failure = dpwire::kFailureClock;
    return o;
  }
  // The request could not be formed. This is the prober's own failure, so it is marked
  // unreportable and keeps the "request" code.
  if (r.failure == kFailureRequest) {
    o.reportable = false;
    o.failure = r.failure;
    return o;
  }
  o.failure = r.failure;
  // Unreachable or http after the deadline has passed becomes timeout. For example, a 5 s deadline
  // with an exchange that took 5 s gives timeout. A cancelled context keeps its own code.
  if ((o.failure == dpwire::kFailureUnreachable || o.failure == dpwire::kFailureHTTP) &&
      ctx.Done() && ctx.Err().Is(base::ErrDeadlineExceeded())) {
    o.failure = dpwire::kFailureTimeout;
  }
  // Any code outside the report's set is reported as unreachable.
  if (!dpwire::isFailureCode(o.failure)) o.failure = dpwire::kFailureUnreachable;
  return o;
}

base::Result<dpwire::ProbeReport> NewReport(std::string_view node, std::string_view env,
                                            std::int64_t round, const ProbeOutcome& o,
                                            std::int64_t issued_at,
                                            const dpwire::ProbeAssignment& a) {
  if (!o.reportable) return base::Error::New("dpprobe: a prober-side failure is not reported");
  dpwire::ProbeReport r;
  r.Node = std::string(node);
  r.Env = std::string(env);
  r.Round = round;
  r.Assignment = a.ID;
  r.Target = a.Target;
  r.Profile = a.Profile;
  r.ProbeType = a.ProbeType;
  r.Challenge = a.Challenge;
  r.Result = o.result;
  r.Failure = o.failure;
  r.Evidence = dpwire::kNoValue;
  r.TargetTime = 0;
  r.StartedAt = o.started_at;
  // The round-trip time is truncated to milliseconds and clamped to 0..kMaxProbeRTTMillis, so a
  // negative value reports 0.
  const std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(o.rtt).count();
  r.RTTMillis = std::clamp<std::int64_t>(ms, 0, dpwire::kMaxProbeRTTMillis);
  r.IssuedAt = issued_at;
  if (o.result == dpwire::kResultOK) {
    if (!o.hello) return base::Error::New("dpprobe: an OK outcome without its hello");
    base::Result<std::string> evidence = dpwire::HelloEvidence(*o.hello);
    if (!evidence.ok()) return evidence.error();
    r.Evidence = std::move(*evidence);
    r.TargetTime = o.hello->ServerTime;
  }
  // Only validates the report; the canonical text is thrown away.
  if (base::Result<std::string> text = r.Canonical(); !text.ok()) return text.error();
  return r;
}

ProbeResult Probe(const base::Context& ctx, httpclient::Client& client, std::string_view env,
                  std::string_view node, std::string_view endpoint, std::string_view profile,
                  std::string_view digest, const base::Clock& clock) {
  base::Result<std::string> nonce = dpwire::NewID16();
  // No nonce means no request is sent. The result is not ok, the clock is not ok and the
  // round-trip time is zero.
  if (!nonce.ok()) return ProbeResult{false, false, std::string(kFailureEntropy), {}};
  NonceProbeResult r =
      probeWithNonce(ctx, client, env, node, endpoint, profile, digest, *nonce, clock);
  return ProbeResult{r.ok, r.clock_ok, std::move(r.failure), r.rtt};
}

}  // namespace dpprobe
