#include "desktop/platform/system_log.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "desktop/platform/fd.h"

namespace vk {
namespace {

// The journal shows the identifier in front of every message ("velmo-korvex[pid]: …"), so
// the line's own identical prefix is left out there rather than shown twice.
constexpr std::string_view kIdent = "velmo-korvex";
constexpr std::string_view kLinePrefix = "velmo-korvex: ";

// Whether something takes messages at the socket, as syslog(3) tries it: a datagram socket,
// or a stream one where the socket is of that kind.
bool listening(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
    const Fd fd(::socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return false;
    const int connected =
        ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const int error = errno;
    if (connected == 0) return true;
    if (error != EPROTOTYPE) return false;
  }
  return false;
}

}  // namespace

// Standard error as well only then: a session that hands the app's standard error to the
// journal would otherwise show every line there twice.
Syslog::Syslog(const std::string& logSocket) {
  ::openlog(kIdent.data(), LOG_PID | (listening(logSocket) ? 0 : LOG_PERROR), LOG_USER);
}

Syslog::~Syslog() { ::closelog(); }

void Syslog::log(std::string_view line) {
  if (line.substr(0, kLinePrefix.size()) == kLinePrefix) line.remove_prefix(kLinePrefix.size());
  const std::string text(line);
  ::syslog(LOG_NOTICE, "%s", text.c_str());
}

}  // namespace vk
