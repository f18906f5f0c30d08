/*
 * Runs one hello exchange with a nonce chosen by the caller and judges the answer. The answer
 * passes checks in a fixed order: transport, status, decoding, the signature under NodeKey of
 * node, the node and nonce binding, endpoint, profile and env, and then the descriptor digest when
 * one is given. The first failing check names the code. Only a hello that passes them all is
 * returned; its clock skew is judged, but it does not fail the probe.
 */
#include "node/dpprobe/probe_with_nonce.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "node/dpprobe/hello_probe.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/keys.h"
#include "node/dpwire/probe_ids.h"
#include "node/dpwire/relay_answers.h"
#include "node/dpwire/sign.h"

namespace dpprobe {
namespace {

using dpwire::HelloAnswer;
using dpwire::HelloRequest;

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

// Bytes are read as unsigned, so those above 0x7f pass. A '%' needs two hex digits after it: "a%2"
// fails because i + 2 equals the size, while "a%20" passes.
bool isRequestURL(std::string_view url) {
  for (std::size_t i = 0; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (c < 0x20 || c == 0x7f) return false;
    if (c == '%') {
      if (i + 2 >= url.size() || !isHexDigit(url[i + 1]) || !isHexDigit(url[i + 2])) {
        return false;
      }
    }
  }
  return true;
}

NonceProbeResult probeWithNonce(const base::Context& ctx, httpclient::Client& client,
                                std::string_view env, std::string_view node,
                                std::string_view endpoint, std::string_view profile,
                                std::string_view digest, std::string_view nonce,
                                const base::Clock& clock) {
  const base::MonoTime start = clock.MonoNow();
  // Every early exit records its code and the monotonic time spent up to that exit.
  auto fail = [&](std::string_view code) {
    NonceProbeResult r;
    r.failure = std::string(code);
    r.rtt = clock.MonoNow() - start;
    return r;
  };

  httpclient::Request req;
  req.method = httpclient::Method::kPost;
  req.url = std::string(endpoint) + std::string(dpwire::kHelloPath);
  req.content_type = "application/json";
  req.body = dpwire::EncodeJSON(HelloRequest{std::string(nonce), {std::string(profile)}});
  req.body_limit = kHelloBodyLimit;
  // A longer answer is truncated to kHelloBodyLimit rather than read whole, so the checks below
  // see at most that many bytes.
  req.overflow = httpclient::Overflow::kTruncate;
  // The whole assembled URL is checked, covering endpoint and path together, and a bad one fails
  // before any network use.
  if (!isRequestURL(req.url)) return fail(kFailureRequest);

  base::Result<httpclient::Response> res = client.Do(ctx, req);
  if (!res.ok()) return fail(dpwire::kFailureUnreachable);
  // Any status but 200 is an HTTP failure, other 2xx codes included.
  if (res->status != 200) return fail(dpwire::kFailureHTTP);

  HelloAnswer answer;
  if (dpwire::DecodeJSON(res->body, &answer)) return fail(dpwire::kFailureSignature);
  const dpwire::SignedHello& hello = answer.Hello;
  base::Result<dpwire::PublicKey> key = dpwire::NodeKey(node);
  if (!key.ok() || dpwire::VerifyObject(hello, *key, hello.Sig))
    return fail(dpwire::kFailureSignature);

  if (hello.Node != node || hello.ClientNonce != nonce) return fail(dpwire::kFailureBinding);
  if (hello.Endpoint != endpoint || hello.Selected != profile || hello.Env != env) {
    return fail(dpwire::kFailureEndpointProfileEnv);
  }
  // With an empty digest, any descriptor digest in the hello is accepted.
  if (!digest.empty() && hello.DescriptorDigest != digest) return fail(dpwire::kFailureDescriptor);

  // A verified hello's server_time is a canonical number, so the difference cannot overflow.
  const std::int64_t skew = hello.ServerTime - clock.Now().UnixSeconds();
  NonceProbeResult r;
  r.ok = true;
  // A skew of exactly plus or minus the tolerance still counts as in time. A skew outside it
  // clears only clock_ok; ok stays true.
  r.clock_ok = skew >= -kClockToleranceSeconds && skew <= kClockToleranceSeconds;
  r.rtt = clock.MonoNow() - start;
  r.hello = std::move(answer.Hello);
  return r;
}

}  // namespace dpprobe
