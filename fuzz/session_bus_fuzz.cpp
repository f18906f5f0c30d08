// The session bus probe's readers of what it is given before it asks: the bus address from
// the environment, and the bus's reply to its authentication. The first byte sets the size
// of the reads the reply comes in; then come the address, up to the first NUL (an
// environment string holds none), and the reply. Beyond not crashing: the sockets the
// address names, written again with every byte escaped, read back the same; and the reply
// reads the same whole and in reads of that size. A difference aborts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/platform/session_bus.h"

namespace {

// An address of `sockets`, every byte of their names written as "%xx".
std::string escapedAddress(const std::vector<vk::BusSocket>& sockets) {
  std::string address;
  for (const vk::BusSocket& socket : sockets) {
    if (!address.empty()) address += ';';
    address += socket.abstract ? "unix:abstract=" : "unix:path=";
    for (const char c : socket.name) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02x", static_cast<unsigned char>(c));
      address += escaped;
    }
  }
  return address;
}

// The reply as the probe reads it, `read` bytes at a time until it has a whole line.
vk::BusAuthReply inReads(std::string_view reply, std::size_t read) {
  std::string received;
  vk::BusAuthReply found = vk::BusAuthReply::partial;
  while (!reply.empty() && found == vk::BusAuthReply::partial) {
    received.append(reply.substr(0, read));
    reply.remove_prefix(std::min(read, reply.size()));
    found = vk::busAuthReply(received);
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t read = std::size_t{data[0]} + 1;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t nul = rest.find('\0');
  const std::string_view address = rest.substr(0, nul);
  const std::string_view reply =
      nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);

  bool otherTransport = false;
  const std::vector<vk::BusSocket> sockets = vk::busAddressSockets(address, &otherTransport);
  for (const vk::BusSocket& socket : sockets) {
    if (socket.name.empty()) std::abort();
  }
  bool otherAgain = true;
  if (vk::busAddressSockets(escapedAddress(sockets), &otherAgain) != sockets || otherAgain) {
    std::abort();
  }

  const vk::BusAuthReply whole = vk::busAuthReply(reply);
  if (inReads(reply, read) != whole) std::abort();
  if (whole == vk::BusAuthReply::accepted && !reply.starts_with("OK ")) std::abort();
  return 0;
}
