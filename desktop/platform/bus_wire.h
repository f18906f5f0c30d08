// The few D-Bus messages the start-up probe of the session bus exchanges: calls to the bus
// itself, and finding the bus's reply to one of them among whatever else it sends (its
// signals, replies to other calls) as the bytes come. Plain data; any thread.
#ifndef DESKTOP_PLATFORM_BUS_WIRE_H_
#define DESKTOP_PLATFORM_BUS_WIRE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vk {

// A method call to the bus (org.freedesktop.DBus), with no argument when `argument` is
// empty and otherwise one string.
std::string busMethodCall(std::uint32_t serial, std::string_view member,
                          std::string_view argument = {});

class BusReplyScanner {
 public:
  enum class Found {
    nothing,    // no reply to the call yet
    returned,   // its method return
    failed,     // its error
    malformed,  // bytes no D-Bus peer would send (a client drops the connection on them)
  };

  explicit BusReplyScanner(std::uint32_t serial) : m_serial(serial) {}

  // Takes the next bytes of the connection. Once it has found something, it says the same
  // again whatever follows. How the bytes are cut into takes does not change what it finds.
  Found take(std::string_view bytes);

 private:
  Found scan();

  std::uint32_t m_serial;
  Found m_found = Found::nothing;
  // A message whose header is not all here yet, or the call's reply until all of it is.
  std::string m_pending;
  // What is left of a message already judged to be no reply to the call.
  std::size_t m_skip = 0;
};

}  // namespace vk

#endif  // DESKTOP_PLATFORM_BUS_WIRE_H_
