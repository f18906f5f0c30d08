// The probe state file's decoder on arbitrary bytes. Beyond not crashing: a state that reads
// is written back and read again to the same document, and a refusal is a short fixed text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "node/probenode/state_file.h"

namespace {

constexpr std::string_view kNode =
    "0x885adf9e89055fd37a956ba3d08d266e4f4306fb0613fbd1f2dbd46938d17846";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  base::Result<probenode::localState> st = probenode::decodeState(in, kNode);
  if (!st.ok()) {
    const std::string& err = st.error().text();
    if (!err.starts_with("probenode: state: ") || err.size() > 300) std::abort();
    return 0;
  }
  const std::string written = probenode::encodeState(*st);
  if (written.empty() || written.back() != '\n') std::abort();
  base::Result<probenode::localState> again = probenode::decodeState(written, kNode);
  if (!again.ok() || probenode::encodeState(*again) != written) std::abort();
  return 0;
}
