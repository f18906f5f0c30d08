#include "desktop/platform/instance_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "desktop/platform/fd.h"
#include "desktop/platform/files.h"

namespace vk {
namespace {

// Connections the kernel holds for the socket before this copy accepts them.
constexpr int kBacklog = 32;
// Connections that have not said their request yet. At the cap the oldest is let go, so
// that silent connections, however many, never keep a real request out.
constexpr std::size_t kConnectionsAtOnce = 16;

std::optional<ucred> peerOf(int descriptor) {
  ucred cred{};
  socklen_t length = sizeof cred;
  if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 ||
      length != sizeof cred) {
    return std::nullopt;
  }
  return cred;
}

bool sameUser(int descriptor) {
  const auto cred = peerOf(descriptor);
  return cred && cred->uid == ::geteuid();
}

// The socket's address; none when the path does not fit one.
std::optional<sockaddr_un> addressOf(const std::string& path) {
  sockaddr_un address{};
  if (path.empty() || path.size() >= sizeof address.sun_path) return std::nullopt;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

}  // namespace

Delivery sendInstanceRequest(const std::string& socketPath, InstanceRequest request,
                             std::chrono::milliseconds limit) {
  using Steady = std::chrono::steady_clock;
  const auto deadline = Steady::now() + limit;
  const auto left = [&] {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(ms.count(), 0));
  };
  const std::optional<sockaddr_un> address = addressOf(socketPath);
  if (!address) return Delivery::unreachable;
  const Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.get() < 0) return Delivery::unreachable;
  const auto* to = reinterpret_cast<const sockaddr*>(&*address);
  for (;;) {
    if (::connect(socket.get(), to, sizeof *address) == 0) break;
    if (errno == EINTR) continue;
    // The copy's backlog is full: it is busy, not gone; asked again until the limit.
    if (errno == EAGAIN && left() > 0) {
      ::poll(nullptr, 0, std::min(left(), 10));
      continue;
    }
    return Delivery::unreachable;
  }
  if (!sameUser(socket.get())) return Delivery::unreachable;
  const std::string_view word = instanceRequestLine(request);
  if (::send(socket.get(), word.data(), word.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(word.size())) {
    return Delivery::unanswered;
  }
  std::string answer;
  InstanceAnswer heard = InstanceAnswer::partial;
  while (heard == InstanceAnswer::partial) {
    if (left() == 0 || !waitFor(socket.get(), POLLIN, deadline)) return Delivery::unanswered;
    char buffer[kInstanceLineCap];
    const ssize_t n = ::recv(socket.get(), buffer, kInstanceLineCap - answer.size(), 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return Delivery::unanswered;
    answer.append(buffer, static_cast<std::size_t>(n));
    heard = readInstanceAnswer(answer);
  }
  return heard == InstanceAnswer::acknowledged ? Delivery::acknowledged : Delivery::unanswered;
}

// A connection accepted from another copy: its socket, what it said so far and who it is.
class RequestConnection : public QObject {
 public:
  RequestConnection(Fd fd, pid_t peer, QObject* parent)
      : QObject(parent),
        fd(std::move(fd)),
        peer(peer),
        notifier(this->fd.get(), QSocketNotifier::Read, this) {}
  // The notifier goes first (declared after it), then the socket.
  ~RequestConnection() override { notifier.setEnabled(false); }
  RequestConnection(const RequestConnection&) = delete;
  RequestConnection& operator=(const RequestConnection&) = delete;

  const Fd fd;
  const pid_t peer;
  QSocketNotifier notifier;
  std::string said;
};

InstanceRequestServer::InstanceRequestServer(std::chrono::milliseconds connectionLimit,
                                             QObject* parent)
    : QObject(parent), m_connectionLimit(connectionLimit) {}

InstanceRequestServer::~InstanceRequestServer() { stop(); }

bool InstanceRequestServer::listen(const std::string& path) {
  if (m_listener.valid()) return true;
  const std::optional<sockaddr_un> address = addressOf(path);
  if (!address) return false;
  removeAnyAt(path);
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return false;
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return false;
  }
  if (::listen(fd.get(), kBacklog) != 0) {
    fd.close();
    ::unlink(path.c_str());
    return false;
  }
  m_path = path;
  m_listener = std::move(fd);
  m_listening = new QSocketNotifier(m_listener.get(), QSocketNotifier::Read, this);
  connect(m_listening, &QSocketNotifier::activated, this, &InstanceRequestServer::accept);
  return true;
}

void InstanceRequestServer::stop() {
  if (!m_listener.valid()) return;
  delete m_listening;
  m_listening = nullptr;
  m_listener.close();
  ::unlink(m_path.c_str());
  for (RequestConnection* connection : std::exchange(m_connections, {})) delete connection;
}

void InstanceRequestServer::accept() {
  for (;;) {
    Fd fd(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd.valid()) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors: the waiting connection stays in the backlog; asked again a
        // little later instead of at once and for ever.
        m_listening->setEnabled(false);
        QTimer::singleShot(m_connectionLimit, m_listening,
                           [notifier = m_listening] { notifier->setEnabled(true); });
      }
      return;
    }
    // The folder already keeps other users out; the peer's own credentials say it for sure.
    const std::optional<ucred> peer = peerOf(fd.get());
    if (!peer || peer->uid != ::geteuid()) continue;
    if (m_connections.size() >= kConnectionsAtOnce) drop(m_connections.front());
    auto* connection = new RequestConnection(std::move(fd), peer->pid, this);
    m_connections.push_back(connection);
    connect(&connection->notifier, &QSocketNotifier::activated, this,
            [this, connection] { serve(connection); });
    // A peer that says nothing does not hold a connection for long.
    QTimer::singleShot(m_connectionLimit, connection, [this, connection] { drop(connection); });
    serve(connection);
  }
}

void InstanceRequestServer::drop(RequestConnection* connection) {
  std::erase(m_connections, connection);
  connection->notifier.setEnabled(false);
  connection->deleteLater();
}

void InstanceRequestServer::serve(RequestConnection* connection) {
  // Never more than the cap is read: that much without a line is no request.
  HeardRequest heard = hearInstanceRequest(connection->said);
  while (!heard.complete) {
    char buffer[kInstanceLineCap];
    const ssize_t n =
        ::recv(connection->fd.get(), buffer, kInstanceLineCap - connection->said.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // Gone, or failed, before a whole line.
    if (n <= 0) {
      drop(connection);
      return;
    }
    connection->said.append(buffer, static_cast<std::size_t>(n));
    heard = hearInstanceRequest(connection->said);
  }
  const pid_t peer = connection->peer;
  // A few bytes into a socket that has sent nothing: they go whole, at once.
  if (heard.request) {
    ::send(connection->fd.get(), kInstanceAcknowledgement.data(), kInstanceAcknowledgement.size(),
           MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  // The connection has said what it came for: it no longer counts against the cap, and
  // closing it ends the peer's read.
  drop(connection);
  if (heard.request) Q_EMIT requested(*heard.request, peer);
}

}  // namespace vk
