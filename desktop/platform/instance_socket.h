// The local socket on which the running copy hears the polite requests of the copies started
// after it ("quit", "activate"), acknowledging each, and the other copies' side that sends
// one. Only connections from the same user are heard. `InstanceRequestServer`: main thread
// (it works on that thread's event loop); `sendInstanceRequest`: any thread.
#ifndef DESKTOP_PLATFORM_INSTANCE_SOCKET_H_
#define DESKTOP_PLATFORM_INSTANCE_SOCKET_H_

#include <sys/types.h>

#include <QObject>
#include <chrono>
#include <string>
#include <vector>

#include "desktop/platform/fd.h"
#include "desktop/platform/instance_wire.h"

class QSocketNotifier;

namespace vk {

class RequestConnection;

// How a request went: acknowledged; taken by a copy that did not acknowledge it in time (a
// copy that is stopped or busy, or that refused it); or no copy listens (none holds the lock,
// or its holder does not answer yet or any more).
enum class Delivery { acknowledged, unanswered, unreachable };

// Sends `request` to the copy listening at `socketPath` and waits up to `limit` for its
// acknowledgement. A listener of another user counts as no copy.
[[nodiscard]] Delivery sendInstanceRequest(const std::string& socketPath, InstanceRequest request,
                                           std::chrono::milliseconds limit);

class InstanceRequestServer final : public QObject {
  Q_OBJECT

 public:
  // `connectionLimit`: how long a connection may take to say its request. A real request
  // comes at once, so a silent connection is let go long before anyone waits on it.
  explicit InstanceRequestServer(std::chrono::milliseconds connectionLimit,
                                 QObject* parent = nullptr);
  // Stops.
  ~InstanceRequestServer() override;

  // Listens at `path` (once; true while listening). What stands at the name is removed
  // first: the caller alone listens there, so it was left by a copy that has ended. False
  // when the socket could not be set up.
  bool listen(const std::string& path);
  bool listening() const { return m_listener.valid(); }
  // Stops listening and removes the socket; the connections that have said nothing yet go
  // with it.
  void stop();

 Q_SIGNALS:
  // A request, acknowledged, from the process `peer` (its pid from the connection); inside
  // the socket's handler, so a receiver that may block or end the app defers its work.
  void requested(vk::InstanceRequest request, pid_t peer);

 private:
  void accept();
  void serve(RequestConnection* connection);
  void drop(RequestConnection* connection);

  std::chrono::milliseconds m_connectionLimit;
  std::string m_path;
  // The listening socket and its notifier, while listening.
  Fd m_listener;
  QSocketNotifier* m_listening = nullptr;
  // The connections that have not said their request yet, oldest first.
  std::vector<RequestConnection*> m_connections;
};

}  // namespace vk

#endif  // DESKTOP_PLATFORM_INSTANCE_SOCKET_H_
