/*
 * Client-side helpers for AF_UNIX stream sockets. LocalConnect opens a connection with a bounded
 * wait, LocalExchange uses it to send once and gather the reply until the peer closes or goes
 * quiet, and LeaveDeadSocket binds and closes at once to leave a socket file that nobody listens
 * on.
 */
#include "testsupport/local_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace testsupport {
namespace {

sockaddr_un addressOf(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A path longer than sun_path is cut short; the zeroed struct and the size minus one keep the
  // name NUL-terminated.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  return addr;
}

}  // namespace

int LocalConnect(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A connect to a listener whose backlog is full waits up to the send time-out.
  const timeval patience{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  const sockaddr_un addr = addressOf(path);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string LocalExchange(const std::string& path, const std::string& bytes,
                          std::chrono::milliseconds patience) {
  const int fd = LocalConnect(path);
  if (fd < 0) return "(no connection)";
  if (!bytes.empty() && ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) {
    ::close(fd);
    return "(send failed)";
  }
  std::string answer;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // A poll error counts as a timeout too, and either one replaces any bytes already gathered
    // with "(timeout)".
    if (::poll(&p, 1, static_cast<int>(patience.count())) <= 0) {
      answer = "(timeout)";
      break;
    }
    char buf[64];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

bool LeaveDeadSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_un addr = addressOf(path);
  // Binding creates the socket file; closing without listen() leaves it behind, so a connect to it
  // is refused.
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return bound;
}

}  // namespace testsupport
