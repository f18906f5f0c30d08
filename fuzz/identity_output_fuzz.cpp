// What the app takes from the daemon's identity run, on any output and exit. The first byte
// is the exit (high bit set: killed by the signal of its low bits; else exited with them);
// then come standard output, up to the first NUL, and standard error. Beyond not crashing:
// a NodeID comes only from a run that exited with 0, is "0x" and 64 lowercase hex digits and
// is what the run printed, blanks aside; without one, the error is the app's sentence, in
// UTF-8 whatever the run printed. A violation aborts.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/core/utf8.h"
#include "desktop/model/identity_run.h"

namespace {

constexpr std::string_view kUnreadable = "Could not create or read the node identity: ";

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  vk::ExitStatus status;
  status.exited = (data[0] & 0x80) == 0;
  (status.exited ? status.code : status.signal) = data[0] & 0x7f;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t nul = rest.find('\0');
  const std::string_view output = rest.substr(0, nul);
  const std::string_view errors =
      nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);

  const vk::NodeIdentity identity = vk::identityOfRun(status, output, errors);
  if (identity.nodeId) {
    const std::string& id = *identity.nodeId;
    if (!status.exited || status.code != 0 || !identity.error.empty()) std::abort();
    if (id.size() != 66 || !id.starts_with("0x") ||
        !std::all_of(id.begin() + 2, id.end(), isLowerHex)) {
      std::abort();
    }
    if (output.find(id) == std::string_view::npos) std::abort();
  } else if (!identity.error.starts_with(kUnreadable) || !vk::isValidUtf8(identity.error)) {
    std::abort();
  }
  return 0;
}
