// The session bus probe's search for the bus's reply to its call, on any stream the bus may
// send. The first byte picks the call (high bit set: serial 2, else 1) and the size of the
// reads (its low bits, scaled to the stream's length); the rest is the stream. What the
// search finds must not depend on how the stream is cut: taken whole, in reads of that size
// and in the probe's own reads, it finds the same. A difference aborts.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/platform/bus_wire.h"

namespace {

using Found = vk::BusReplyScanner::Found;

// The probe's read buffer (readUntil in session_bus.cpp).
constexpr std::size_t kProbeRead = 512;

// What the scanner finds in `stream` handed over `read` bytes at a time, read as the probe
// reads: until it finds something.
Found inReads(std::uint32_t serial, std::string_view stream, std::size_t read) {
  vk::BusReplyScanner scanner(serial);
  Found found = Found::nothing;
  while (!stream.empty() && found == Found::nothing) {
    const std::string_view bytes = stream.substr(0, read);
    stream.remove_prefix(bytes.size());
    found = scanner.take(bytes);
  }
  // Once it has found something, what follows changes nothing.
  if (found != Found::nothing && scanner.take(stream) != found) std::abort();
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint32_t serial = (data[0] & 0x80) != 0 ? 2 : 1;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Small reads for a short stream, fewer and larger ones for a long one.
  const std::size_t read = (std::size_t{data[0] & 0x7fu} + 1) * (1 + stream.size() / 65536);

  const Found whole = inReads(serial, stream, stream.size() + 1);
  if (inReads(serial, stream, read) != whole) std::abort();
  if (inReads(serial, stream, kProbeRead) != whole) std::abort();
  return 0;
}
