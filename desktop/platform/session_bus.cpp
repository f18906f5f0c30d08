#include "desktop/platform/session_bus.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/platform/bus_wire.h"
#include "desktop/platform/fd.h"

namespace vk {
namespace {

using SteadyClock = std::chrono::steady_clock;

// An address that libdbus refuses at once ("Unknown address type"), without looking
// elsewhere for a bus.
constexpr const char* kNoBus = "disabled:";
// How often a socket whose queue of connections is full is tried again.
constexpr std::chrono::milliseconds kRetry(10);

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A value of a D-Bus address, whose bytes may be written as "%xx"; none when malformed.
std::optional<std::string> unescape(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out.push_back(value[i]);
      continue;
    }
    if (i + 2 >= value.size()) return std::nullopt;
    const int high = hexDigit(value[i + 1]);
    const int low = hexDigit(value[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

int millisLeft(SteadyClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
}

enum class Connect { connected, refused, full };

Connect connectOnce(int fd, const BusSocket& socket) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::size_t offset = socket.abstract ? 1 : 0;
  // A path too long for the address (with its NUL) is one libdbus cannot reach either.
  if (socket.name.size() + offset + (socket.abstract ? 0 : 1) > sizeof addr.sun_path) {
    return Connect::refused;
  }
  std::memcpy(addr.sun_path + offset, socket.name.data(), socket.name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                             socket.name.size() + (socket.abstract ? 0 : 1));
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) == 0) {
      return Connect::connected;
    }
    if (errno == EINTR) continue;
    return errno == EAGAIN ? Connect::full : Connect::refused;
  }
}

bool sendAll(int fd, std::string_view bytes, SteadyClock::time_point deadline) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && waitFor(fd, POLLOUT, deadline)) continue;
    return false;
  }
  return true;
}

enum class Reply { enough, closed, none };

// Hands what comes to `take` until it says it has enough, the peer closes, or the deadline.
template <typename Take>
Reply readUntil(int fd, Take take, SteadyClock::time_point deadline) {
  char buffer[512];
  for (;;) {
    if (!waitFor(fd, POLLIN, deadline)) return Reply::none;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      if (take(std::string_view(buffer, static_cast<std::size_t>(n)))) return Reply::enough;
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      return Reply::closed;
    }
  }
}

// Whether the bus replies to the call `serial` in time, and how.
std::optional<BusReplyScanner::Found> awaitReply(int fd, std::uint32_t serial,
                                                 SteadyClock::time_point deadline) {
  BusReplyScanner scanner(serial);
  auto found = BusReplyScanner::Found::nothing;
  const auto take = [&](std::string_view bytes) {
    found = scanner.take(bytes);
    return found != BusReplyScanner::Found::nothing;
  };
  switch (readUntil(fd, take, deadline)) {
    case Reply::none:
      return std::nullopt;
    case Reply::closed:
      // libdbus, too, gives up on the connection at once.
      return BusReplyScanner::Found::malformed;
    case Reply::enough:
      break;
  }
  return found;
}

// Authenticates as this user, says Hello, and asks the bus whether the accessibility bus
// has an owner: Qt's first call of its own on a new connection (its accessibility bridge's),
// which a bus that answered only the Hello leaves waiting.
SessionBusState ask(int fd, SteadyClock::time_point deadline) {
  const std::string auth =
      std::string(1, '\0') + "AUTH EXTERNAL " +
      QByteArray::fromStdString(std::to_string(::getuid())).toHex().toStdString() + "\r\n";
  if (!sendAll(fd, auth, deadline)) return SessionBusState::silent;
  std::string line;
  const auto lineEnded = [&line](std::string_view bytes) {
    line.append(bytes);
    return busAuthReply(line) != BusAuthReply::partial;
  };
  switch (readUntil(fd, lineEnded, deadline)) {
    case Reply::none:
      return SessionBusState::silent;
    case Reply::closed:
      return SessionBusState::answers;
    case Reply::enough:
      break;
  }
  // A refusal is an answer too: libdbus then fails, or tries another way, at once.
  if (busAuthReply(line) != BusAuthReply::accepted) return SessionBusState::answers;
  if (!sendAll(fd, "BEGIN\r\n" + busMethodCall(1, "Hello"), deadline)) {
    return SessionBusState::silent;
  }
  const auto hello = awaitReply(fd, 1, deadline);
  if (!hello) return SessionBusState::silent;
  // Without a name from its Hello the connection is of no use: libdbus gives up at once.
  if (*hello != BusReplyScanner::Found::returned) return SessionBusState::answers;
  if (!sendAll(fd, busMethodCall(2, "NameHasOwner", "org.a11y.Bus"), deadline)) {
    return SessionBusState::silent;
  }
  return awaitReply(fd, 2, deadline) ? SessionBusState::answers : SessionBusState::silent;
}

}  // namespace

std::vector<BusSocket> busAddressSockets(std::string_view address, bool* otherTransport) {
  std::vector<BusSocket> sockets;
  *otherTransport = false;
  for (std::string_view entry : split(address, ';')) {
    if (entry.empty()) continue;
    const auto colon = entry.find(':');
    if (colon == std::string_view::npos) continue;
    if (entry.substr(0, colon) != "unix") {
      *otherTransport = true;
      return sockets;
    }
    std::optional<BusSocket> socket;
    for (std::string_view pair : split(entry.substr(colon + 1), ',')) {
      const auto eq = pair.find('=');
      if (eq == std::string_view::npos) continue;
      const std::string_view key = pair.substr(0, eq);
      if (key != "path" && key != "abstract") continue;
      auto value = unescape(pair.substr(eq + 1));
      if (value && !value->empty()) socket = BusSocket{std::move(*value), key == "abstract"};
    }
    if (socket) sockets.push_back(std::move(*socket));
  }
  return sockets;
}

BusAuthReply busAuthReply(std::string_view received) {
  if (received.find("\r\n") == std::string_view::npos) return BusAuthReply::partial;
  return received.starts_with("OK ") ? BusAuthReply::accepted : BusAuthReply::refused;
}

SessionBusState probeSessionBus(std::string_view address, std::string_view runtimeDir,
                                std::chrono::milliseconds limit) {
  const auto deadline = SteadyClock::now() + limit;
  bool otherTransport = false;
  std::vector<BusSocket> sockets;
  if (!address.empty()) {
    sockets = busAddressSockets(address, &otherTransport);
  } else if (!runtimeDir.empty()) {
    sockets.push_back(BusSocket{std::string(runtimeDir) + "/bus", false});
  }
  for (const BusSocket& socket : sockets) {
    const Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return SessionBusState::notAsked;
    Connect connected = connectOnce(fd.get(), socket);
    // A full queue is a bus that does not take connections now; libdbus would block in its
    // connect until it does.
    while (connected == Connect::full && millisLeft(deadline) > 0) {
      std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
          kRetry, std::chrono::milliseconds(millisLeft(deadline))));
      connected = connectOnce(fd.get(), socket);
    }
    SessionBusState state = SessionBusState::none;
    if (connected == Connect::connected) state = ask(fd.get(), deadline);
    if (connected == Connect::full) state = SessionBusState::silent;
    if (state != SessionBusState::none) return state;
  }
  return otherTransport ? SessionBusState::notAsked : SessionBusState::none;
}

bool hideSilentSessionBus(std::chrono::milliseconds limit) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (probeSessionBus(address != nullptr ? address : "", runtimeDir != nullptr ? runtimeDir : "",
                      limit) != SessionBusState::silent) {
    return false;
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", kNoBus, 1);
  return true;
}

}  // namespace vk
