// The hello exchange itself, with the nonce chosen by the caller: Execute passes an
// assignment's challenge, Probe a fresh random id. Internal to the package (tests reach it
// here). Keeps no state; any thread may run any number at once.
#ifndef NODE_DPPROBE_PROBE_WITH_NONCE_H_
#define NODE_DPPROBE_PROBE_WITH_NONCE_H_

#include <optional>
#include <string>
#include <string_view>

#include "node/base/clock.h"
#include "node/base/context.h"
#include "node/dpwire/node_records.h"
#include "node/httpclient/client.h"

namespace dpprobe {

// On failure ok and clock_ok are false, failure names the code ("request" for a request
// that could not be formed, else one of failureCodes) and hello is empty. On success
// failure is empty and hello holds the verified hello.
struct NonceProbeResult {
  bool ok = false;
  bool clock_ok = false;
  std::string failure;
  base::Duration rtt{};  // by clock's monotonic reading, up to the end of the checks
  std::optional<dpwire::SignedHello> hello;
};

// POSTs {"client_nonce": nonce, "profiles": [profile]} to endpoint + "/v2/hello" and checks
// the signed hello against node (its key), nonce, endpoint, profile, env and, unless digest
// is empty, the descriptor digest; then compares server_time with clock.
NonceProbeResult probeWithNonce(const base::Context& ctx, httpclient::Client& client,
                                std::string_view env, std::string_view node,
                                std::string_view endpoint, std::string_view profile,
                                std::string_view digest, std::string_view nonce,
                                const base::Clock& clock);

// False for a URL no request can be made of: one holding an ASCII control character or
// DEL, or a "%" not followed by two hex digits.
bool isRequestURL(std::string_view url);

}  // namespace dpprobe

#endif  // NODE_DPPROBE_PROBE_WITH_NONCE_H_
