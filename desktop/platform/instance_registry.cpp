#include "desktop/platform/instance_registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "desktop/platform/bundle.h"
#include "desktop/platform/data_paths.h"
#include "desktop/platform/files.h"
#include "desktop/platform/instance_entry.h"
#include "desktop/platform/process_table.h"

namespace vk {

std::optional<std::string> usableRegistryFolder(const std::string& path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  if (makeFolder(path, Parents::mustExist)) return std::nullopt;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  // Whoever else could write here could pose as a copy of the app or take its socket.
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) return std::nullopt;
  return path;
}

std::optional<std::string> registryFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime != nullptr && runtime[0] == '/') {
    std::string base = runtime;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (auto folder = usableRegistryFolder(base + "/velmo-korvex")) return folder;
  }
  // Never a shared folder such as /tmp: the user's own data root instead.
  const std::string root = xdgDataHome();
  if (root.empty() || root.front() != '/') return std::nullopt;
  const std::string folder = root + "/velmo-korvex/instances";
  if (makeFolder(folder, Parents::make)) return std::nullopt;
  return usableRegistryFolder(folder);
}

bool validBundleIdentifier(const std::string& id) {
  if (id.empty() || id.size() > 128 || id.front() == '.') return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
  });
}

LocalInstanceRegistry::LocalInstanceRegistry(Options options, ProcessTable& processes,
                                             QObject* parent)
    : InstanceRegistry(parent),
      m_options(std::move(options)),
      m_processes(processes),
      m_server(m_options.connectionLimit) {
  connect(&m_server, &InstanceRequestServer::requested, this, &LocalInstanceRegistry::received);
  // Something else at the lock's name (a link, a folder, a FIFO, a file of another user) is
  // not removed: a copy may hold a lock on whatever it opened there.
  if (m_options.folder && validBundleIdentifier(m_options.bundleId)) {
    m_lock = openRegularFile(lockPath(), O_RDWR | O_CREAT, Links::refuse, Owner::thisUser);
  }
  m_available = m_lock.get() >= 0;
  if (m_options.self) {
    m_self = *m_options.self;
  } else {
    m_self.pid = ::getpid();
    if (auto info = m_processes.lookup(m_self.pid)) m_self.launched = info->startTicks;
  }
  m_self.bundlePath = m_options.root;
}

LocalInstanceRegistry::~LocalInstanceRegistry() { withdraw(); }

std::string LocalInstanceRegistry::pathOf(const char* suffix) const {
  return m_options.folder.value_or("") + "/" + m_options.bundleId + suffix;
}

bool LocalInstanceRegistry::claim() {
  if (!m_available) return false;
  if (m_holdsLock) return true;
  int locked = -1;
  do {
    locked = ::flock(m_lock.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) return false;
  m_holdsLock = true;
  clearInstanceLeftovers(*m_options.folder, m_options.bundleId, m_processes);
  m_published = writeInstanceEntry(entryPath(), m_self);
  return true;
}

std::optional<Instance> LocalInstanceRegistry::owner() {
  if (!m_available) return std::nullopt;
  return runningCopyIn(entryPath(), m_processes);
}

Delivery LocalInstanceRegistry::send(InstanceRequest request) {
  if (!m_available) return Delivery::unreachable;
  return sendInstanceRequest(socketPath(), request, m_options.requestLimit);
}

bool LocalInstanceRegistry::listen() {
  if (!m_holdsLock) return false;
  // Only the lock's holder listens here: a socket at the name was left by a copy that ended.
  return m_server.listen(socketPath());
}

void LocalInstanceRegistry::stopListening() { m_server.stop(); }

void LocalInstanceRegistry::withdraw() {
  stopListening();
  if (m_published) {
    removeFile(entryPath());
    m_published = false;
  }
  // The entry goes first: whoever takes the lock next finds none of this copy's.
  if (m_holdsLock) {
    ::flock(m_lock.get(), LOCK_UN);
    m_holdsLock = false;
  }
}

void LocalInstanceRegistry::received(InstanceRequest request, pid_t peer) {
  Instance from{peer, std::nullopt, ""};
  if (const std::optional<ProcessInfo> info = m_processes.lookup(from.pid)) {
    from.launched = info->startTicks;
    from.bundlePath = installRootOf(info->executable);
  }
  // On the next turn of the event loop: the quit path may block and ends the app, which is
  // no place to be inside a socket's handler.
  QTimer::singleShot(0, this, [this, request, from] {
    Q_EMIT requestReceived(from);
    if (request == InstanceRequest::quit) {
      Q_EMIT quitRequested();
    } else {
      Q_EMIT activateRequested();
    }
  });
}

}  // namespace vk
