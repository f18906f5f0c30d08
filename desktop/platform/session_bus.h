// Whether the desktop's session bus answers, asked before Qt uses it. Qt connects to the
// session bus on its own (its accessibility bridge, at the first text a widget is given; the
// tray's StatusNotifier check; the platform theme) and waits without a limit for a bus that
// accepts connections and never answers (no window would ever show), and 25 s on each call
// for a bus that answers its greeting and nothing after it. So the app asks first,
// with a bound, and hides a silent bus from itself; it then runs as on a desktop without a
// bus (no accessibility bridge; the tray only where an XEmbed tray is, and without a tray,
// closing the window minimises it). Main thread, before QApplication or any other thread
// exists (hiding changes the environment). The readers of the address and of the bus's
// authentication reply are pure: any thread.
#ifndef DESKTOP_PLATFORM_SESSION_BUS_H_
#define DESKTOP_PLATFORM_SESSION_BUS_H_

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

enum class SessionBusState {
  none,      // no socket of the address accepts a connection
  answers,   // one did and its bus answered (or closed the connection) within the limit
  silent,    // one did, or kept refusing for want of room, and no answer came in time
  notAsked,  // the address names a transport other than unix sockets, which is left alone
};

// A unix socket that a D-Bus address names: a path, or a name in the abstract namespace.
struct BusSocket {
  std::string name;
  bool abstract = false;
  friend bool operator==(const BusSocket&, const BusSocket&) = default;
};

// The unix sockets the entries of `address` name, in order, up to the first entry of
// another transport (`otherTransport` then says so). Entries libdbus cannot connect to
// (listening forms, malformed ones) are passed over, as libdbus passes over them.
std::vector<BusSocket> busAddressSockets(std::string_view address, bool* otherTransport);

// What the bus has answered to the authentication, from the bytes received so far: no whole
// line yet (none ended by "\r\n"), its acceptance ("OK " and its GUID), or anything else,
// which libdbus takes as a refusal at once. Only the first line counts.
enum class BusAuthReply { partial, accepted, refused };
BusAuthReply busAuthReply(std::string_view received);

// What the bus at `address` does within `limit`. `address` is DBUS_SESSION_BUS_ADDRESS
// (empty: unset, and then, as libdbus does, the socket "bus" in `runtimeDir`). Its unix
// socket entries are tried in order, as libdbus tries them; the first that accepts is
// asked to authenticate this user, to answer Hello and then a call of the kind Qt makes
// first (a bus may answer the Hello alone and no call after it).
SessionBusState probeSessionBus(std::string_view address, std::string_view runtimeDir,
                                std::chrono::milliseconds limit);

// Probes the bus of this process's environment and, when it is silent, points
// DBUS_SESSION_BUS_ADDRESS at an address that fails at once, for the app and the programs it
// starts; true then.
bool hideSilentSessionBus(std::chrono::milliseconds limit);

}  // namespace vk

#endif  // DESKTOP_PLATFORM_SESSION_BUS_H_
