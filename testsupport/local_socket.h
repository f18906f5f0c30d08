// The client side of a local (AF_UNIX stream) socket, without Qt, for tests that talk to a
// program's socket as another process would, and the socket file a killed listener leaves.
// Any thread.
#ifndef TESTSUPPORT_LOCAL_SOCKET_H_
#define TESTSUPPORT_LOCAL_SOCKET_H_

#include <chrono>
#include <string>

namespace testsupport {

// A connection to the socket at `path`; -1 when none could be made. A full backlog is
// waited out for up to 5 s, not for good.
int LocalConnect(const std::string& path);

// Sends `bytes` (none when empty) and returns what comes back until the other side closes;
// "(no connection)", "(send failed)", or "(timeout)" when nothing more came within
// `patience`.
std::string LocalExchange(const std::string& path, const std::string& bytes,
                          std::chrono::milliseconds patience = std::chrono::milliseconds(5000));

// Leaves a socket file at `path` that nobody listens on, as a killed listener does. False
// when it could not be made.
bool LeaveDeadSocket(const std::string& path);

}  // namespace testsupport

#endif  // TESTSUPPORT_LOCAL_SOCKET_H_
