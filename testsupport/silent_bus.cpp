/*
 * Plays a session bus for tests: the constructor binds a path or abstract unix socket and runs
 * Serve on a thread of its own, which polls a stop eventfd, the listener and every client. Each
 * client's bytes pile up in its Client record, and Respond answers them as far as the chosen
 * Answer allows, then marks the client greeted and silent. The destructor signals the eventfd and
 * joins before it closes anything.
 */
#include "testsupport/silent_bus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "testsupport/bus_message.h"

namespace testsupport {

SilentBus::SilentBus(std::string name, Answer answer, bool abstract)
    : name_(std::move(name)), answer_(answer), abstract_(abstract) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // An abstract name starts with a NUL byte, so it is written one byte in. The length counts a
  // terminating NUL only for a path, since an abstract name is exactly its bytes: for "bus" that
  // is offsetof + 1 + 3 when abstract and offsetof + 3 + 1 as a path.
  const std::size_t offset = abstract_ ? 1 : 0;
  if (name_.size() + offset + 1 > sizeof addr.sun_path) return;
  std::memcpy(addr.sun_path + offset, name_.data(), name_.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                             name_.size() + (abstract_ ? 0 : 1));
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    return;
  }
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (stop_fd_ < 0) {
    ::close(fd);
    return;
  }
  // Set only after every step succeeded, so ok() is false and no thread runs after any failure.
  listen_fd_ = fd;
  thread_ = std::thread([this] { Serve(); });
}

SilentBus::~SilentBus() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(stop_fd_, &one, sizeof one);
    thread_.join();
  }
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (stop_fd_ >= 0) ::close(stop_fd_);
  if (!abstract_ && listen_fd_ >= 0) ::unlink(name_.c_str());
}

std::string SilentBus::Address() const {
  return (abstract_ ? "unix:abstract=" : "unix:path=") + name_;
}

void SilentBus::Serve() {
  std::vector<Client> clients;
  for (;;) {
    // Slot 0 is the stop eventfd, slot 1 the listener, and each slot i from 2 on is clients[i -
    // 2].
    std::vector<pollfd> fds = {{stop_fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    for (const Client& c : clients) fds.push_back({c.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) break;
    if (fds[1].revents != 0) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) clients.push_back(Client{fd, ""});
    }
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Client& c = clients[i - 2];
      char buffer[512];
      const ssize_t n = ::read(c.fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(c.fd);
        // Marked rather than erased, so the slot-to-client mapping holds for the rest of this
        // pass.
        c.fd = -1;
        continue;
      }
      c.got.append(buffer, static_cast<std::size_t>(n));
      const std::string reply = Respond(&c);
      if (!reply.empty()) {
        [[maybe_unused]] ssize_t w = ::send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
    }
    std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
  }
  for (const Client& c : clients) ::close(c.fd);
}

std::string SilentBus::Respond(Client* c) const {
  if (answer_ == Answer::kNothing || c->greeted) return "";
  std::string out;
  // The authentication: lines, after one NUL byte.
  while (!c->begun) {
    // The NUL byte a client sends before its first line arrives stuck to that line and is stripped
    // below; a partial line waits in got for the next read.
    const auto end = c->got.find("\r\n");
    if (end == std::string::npos) return out;
    std::string line = c->got.substr(0, end);
    c->got.erase(0, end + 2);
    if (!line.empty() && line[0] == '\0') line.erase(0, 1);
    if (answer_ == Answer::kRefusal) {
      c->greeted = true;
      return "REJECTED EXTERNAL\r\n";
    }
    if (line.rfind("AUTH", 0) == 0) {
      out += "OK 0123456789abcdef0123456789abcdef\r\n";
      if (answer_ == Answer::kAuthenticationOnly) {
        c->greeted = true;
        return out;
      }
    } else if (line == "NEGOTIATE_UNIX_FD") {
      out += "AGREE_UNIX_FD\r\n";
    } else if (line == "BEGIN") {
      // Whatever follows BEGIN stays in got as the start of the first message.
      c->begun = true;
    } else {
      out += "ERROR\r\n";
    }
  }
  // The first message is the Hello; its serial is at byte 8, in the order byte 0 names.
  if (c->got.size() < 16) return out;
  std::uint32_t serial = 0;
  // Byte 0 'l' means little-endian, so bytes 11 down to 8 are read: 01 00 00 00 at bytes 8..11
  // gives serial 1.
  for (int i = 0; i < 4; ++i) {
    const auto byte = static_cast<unsigned char>(c->got[8 + (c->got[0] == 'l' ? 3 - i : i)]);
    serial = (serial << 8) | byte;
  }
  c->greeted = true;
  const std::string name = ":1.1";
  using Field = BusMessage::Field;
  out += BusMessage(BusMessage::Type::kMethodReturn, 1)
             .Number(Field::kReplySerial, serial)
             .Text(Field::kDestination, name)
             .Text(Field::kSender, "org.freedesktop.DBus")
             .WithText(name);
  out += BusMessage(BusMessage::Type::kSignal, 2)
             .Text(Field::kPath, "/org/freedesktop/DBus")
             .Text(Field::kInterface, "org.freedesktop.DBus")
             .Text(Field::kMember, "NameAcquired")
             .Text(Field::kDestination, name)
             .Text(Field::kSender, "org.freedesktop.DBus")
             .WithText(name);
  return out;
}

}  // namespace testsupport
