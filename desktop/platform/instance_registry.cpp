#include "desktop/platform/instance_registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "desktop/platform/bundle.h"
#include "desktop/platform/data_paths.h"
#include "desktop/platform/files.h"
#include "desktop/platform/process_table.h"

namespace vk {
namespace {

// An entry is three small values; anything larger was not written by a copy of the app.
constexpr std::size_t kEntryCap = 8 * 1024;
constexpr std::size_t kRootCap = 4096;
// A request is one short word and a newline.
constexpr std::size_t kRequestCap = 64;
// Connections the kernel holds for the socket before this copy accepts them.
constexpr int kBacklog = 32;
// Connections that have not said their request yet. At the cap the oldest is let go, so
// that silent connections, however many, never keep a real request out.
constexpr std::size_t kConnectionsAtOnce = 16;

constexpr const char* kAcknowledgement = "ok\n";
// A write of an entry that never finished leaves `<name>.tmp-<random>` (writeFileAtomic):
// after the identifier, "json.tmp-" for the entry, "<pid>.json.tmp-" for an earlier one.
constexpr std::string_view kEntryTemp = "json.tmp-";
constexpr std::string_view kOldEntryTemp = ".json.tmp-";

const char* wordOf(InstanceRequest request) {
  return request == InstanceRequest::quit ? "quit\n" : "activate\n";
}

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

// Waits until `fd` is ready for `events` or `ms` have passed; false on the time-out.
bool waitFor(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  int ready = 0;
  do {
    ready = ::poll(&p, 1, ms);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

std::optional<pid_t> parsePid(std::string_view text) {
  if (text.empty() || text.front() == '0') return std::nullopt;
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (ec != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

// Never blocks and never follows a link: a FIFO, a device, a folder or a link at an entry's
// name is no entry, nor is a file of another user.
FileRead readEntry(const std::string& path) {
  return readFileCapped(path, kEntryCap, Links::refuse, Owner::thisUser);
}

// Whatever is at `path`: a file, a socket, a FIFO, a link (not what it points to) or an
// empty folder.
void removeAny(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno == EISDIR) ::rmdir(path.c_str());
}

// The copy an entry names; none when the bytes are not an entry.
std::optional<Instance> parseEntry(const std::string& bytes) {
  const nlohmann::json doc = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return std::nullopt;
  const auto pid = doc.find("pid");
  const auto root = doc.find("root");
  if (pid == doc.end() || !pid->is_number_integer() || pid->get<long long>() <= 0 ||
      pid->get<long long>() > std::numeric_limits<pid_t>::max()) {
    return std::nullopt;
  }
  if (root == doc.end() || !root->is_string() ||
      root->get_ref<const std::string&>().size() > kRootCap) {
    return std::nullopt;
  }
  Instance copy{static_cast<pid_t>(pid->get<long long>()), std::nullopt, root->get<std::string>()};
  if (const auto start = doc.find("start"); start != doc.end()) {
    if (!start->is_number_unsigned()) return std::nullopt;
    copy.launched = start->get<std::uint64_t>();
  }
  return copy;
}

}  // namespace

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
  const std::string_view word = wordOf(request);
  if (::send(socket.get(), word.data(), word.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(word.size())) {
    return Delivery::unanswered;
  }
  std::string answer;
  while (answer.find('\n') == std::string::npos) {
    if (left() == 0 || !waitFor(socket.get(), POLLIN, left())) return Delivery::unanswered;
    char buffer[kRequestCap];
    const ssize_t n = ::recv(socket.get(), buffer, kRequestCap - answer.size(), 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return Delivery::unanswered;
    answer.append(buffer, static_cast<std::size_t>(n));
    if (answer.size() >= kRequestCap) return Delivery::unanswered;
  }
  return answer == kAcknowledgement ? Delivery::acknowledged : Delivery::unanswered;
}

// A connection accepted from another copy: its socket, what it said so far and who it is.
class RequestConnection : public QObject {
 public:
  RequestConnection(int fd, pid_t peer, QObject* parent)
      : QObject(parent), fd(fd), peer(peer), notifier(fd, QSocketNotifier::Read, this) {}
  ~RequestConnection() override {
    notifier.setEnabled(false);
    ::close(fd);
  }
  RequestConnection(const RequestConnection&) = delete;
  RequestConnection& operator=(const RequestConnection&) = delete;

  const int fd;
  const pid_t peer;
  QSocketNotifier notifier;
  std::string said;
};

LocalInstanceRegistry::LocalInstanceRegistry(Options options, ProcessTable& processes,
                                             QObject* parent)
    : InstanceRegistry(parent), m_options(std::move(options)), m_processes(processes) {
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

bool LocalInstanceRegistry::isRunning(const Instance& copy) const {
  const std::optional<ProcessInfo> info = m_processes.lookup(copy.pid);
  if (!info || info->zombie) return false;
  // The same pid with another start time is another process that got the number later.
  return !copy.launched || *copy.launched == info->startTicks;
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
  clearLeftovers();
  publish();
  return true;
}

void LocalInstanceRegistry::clearLeftovers() {
  DIR* dir = ::opendir(m_options.folder->c_str());
  if (dir == nullptr) return;
  const std::string prefix = m_options.bundleId + ".";
  const auto gone = [&](pid_t pid) {
    const std::optional<ProcessInfo> info = m_processes.lookup(pid);
    return !info || info->zombie;
  };
  // Every name is looked at: what is not of this app's making is left alone.
  while (const dirent* d = ::readdir(dir)) {
    const std::string_view name = d->d_name;
    const std::string path = *m_options.folder + "/" + std::string(name);
    if (!name.starts_with(prefix)) {
      // An earlier version's socket, `<pid>.sock`, of whichever bundle identifier.
      if (!name.ends_with(".sock")) continue;
      if (const auto pid = parsePid(name.substr(0, name.size() - 5)); pid && gone(*pid)) {
        removeAny(path);
      }
      continue;
    }
    const std::string_view rest = name.substr(prefix.size());
    // Only the lock's holder writes the entry and listens on the socket: what is there now
    // was left by a copy that has ended.
    if (rest == "json" || rest == "sock" || rest.starts_with(kEntryTemp)) {
      removeAny(path);
      continue;
    }
    // An earlier version's entry, `<id>.<pid>.json`, or an unfinished write of one.
    const std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos) continue;
    const auto pid = parsePid(rest.substr(0, dot));
    if (!pid) continue;
    const std::string_view kind = rest.substr(dot);
    if (kind.starts_with(kOldEntryTemp)) {
      if (gone(*pid)) removeAny(path);
      continue;
    }
    if (kind != ".json") continue;
    const FileRead file = readEntry(path);
    if (!file.bytes) {
      removeAny(path);
      continue;
    }
    const std::optional<Instance> copy = parseEntry(*file.bytes);
    if (!copy || copy->pid != *pid || !isRunning(*copy)) removeFileIfSame(path, file.identity);
  }
  ::closedir(dir);
}

void LocalInstanceRegistry::publish() {
  nlohmann::json entry = {{"pid", m_self.pid}, {"root", m_self.bundlePath}};
  if (m_self.launched) entry["start"] = *m_self.launched;
  m_published = writeFileAtomic(
      entryPath(), entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

std::optional<Instance> LocalInstanceRegistry::owner() {
  if (!m_available) return std::nullopt;
  const FileRead file = readEntry(entryPath());
  if (!file.bytes) return std::nullopt;
  std::optional<Instance> copy = parseEntry(*file.bytes);
  if (!copy || !isRunning(*copy)) return std::nullopt;
  return copy;
}

Delivery LocalInstanceRegistry::send(InstanceRequest request) {
  if (!m_available) return Delivery::unreachable;
  return sendInstanceRequest(socketPath(), request, m_options.requestLimit);
}

bool LocalInstanceRegistry::listen() {
  if (!m_holdsLock) return false;
  if (m_listener >= 0) return true;
  const std::string path = socketPath();
  const std::optional<sockaddr_un> address = addressOf(path);
  if (!address) return false;
  // Only the lock's holder listens here: a socket at the name was left by a copy that ended.
  removeAny(path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    ::close(fd);
    return false;
  }
  if (::listen(fd, kBacklog) != 0) {
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  m_listener = fd;
  m_listening = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(m_listening, &QSocketNotifier::activated, this, &LocalInstanceRegistry::accept);
  return true;
}

void LocalInstanceRegistry::stopListening() {
  if (m_listener < 0) return;
  delete m_listening;
  m_listening = nullptr;
  ::close(m_listener);
  m_listener = -1;
  ::unlink(socketPath().c_str());
  // The connections that have said nothing yet go with the socket.
  for (RequestConnection* connection : std::exchange(m_connections, {})) delete connection;
}

void LocalInstanceRegistry::withdraw() {
  stopListening();
  if (m_published) {
    ::unlink(entryPath().c_str());
    m_published = false;
  }
  // The entry goes first: whoever takes the lock next finds none of this copy's.
  if (m_holdsLock) {
    ::flock(m_lock.get(), LOCK_UN);
    m_holdsLock = false;
  }
}

void LocalInstanceRegistry::accept() {
  for (;;) {
    const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors: the waiting connection stays in the backlog; asked again a
        // little later instead of at once and for ever.
        m_listening->setEnabled(false);
        QTimer::singleShot(m_options.connectionLimit, m_listening,
                           [notifier = m_listening] { notifier->setEnabled(true); });
      }
      return;
    }
    // The folder already keeps other users out; the peer's own credentials say it for sure.
    const std::optional<ucred> peer = peerOf(fd);
    if (!peer || peer->uid != ::geteuid()) {
      ::close(fd);
      continue;
    }
    if (m_connections.size() >= kConnectionsAtOnce) drop(m_connections.front());
    auto* connection = new RequestConnection(fd, peer->pid, this);
    m_connections.push_back(connection);
    connect(&connection->notifier, &QSocketNotifier::activated, this,
            [this, connection] { serve(connection); });
    // A peer that says nothing does not hold a connection for long.
    QTimer::singleShot(m_options.connectionLimit, connection,
                       [this, connection] { drop(connection); });
    serve(connection);
  }
}

void LocalInstanceRegistry::drop(RequestConnection* connection) {
  std::erase(m_connections, connection);
  connection->notifier.setEnabled(false);
  connection->deleteLater();
}

void LocalInstanceRegistry::serve(RequestConnection* connection) {
  std::size_t line = connection->said.find('\n');
  while (line == std::string::npos) {
    // Never more than the cap is read: that much without a line is no request.
    if (connection->said.size() >= kRequestCap) {
      drop(connection);
      return;
    }
    char buffer[kRequestCap];
    const ssize_t n = ::recv(connection->fd, buffer, kRequestCap - connection->said.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // Gone, or failed, before a whole line.
    if (n <= 0) {
      drop(connection);
      return;
    }
    connection->said.append(buffer, static_cast<std::size_t>(n));
    line = connection->said.find('\n');
  }
  const std::string text = connection->said.substr(0, line + 1);
  const pid_t peer = connection->peer;
  std::optional<InstanceRequest> request;
  if (text == wordOf(InstanceRequest::quit)) request = InstanceRequest::quit;
  if (text == wordOf(InstanceRequest::activate)) request = InstanceRequest::activate;
  // A few bytes into a socket that has sent nothing: they go whole, at once.
  if (request) ::send(connection->fd, kAcknowledgement, 3, MSG_NOSIGNAL | MSG_DONTWAIT);
  // The connection has said what it came for: it no longer counts against the cap, and
  // closing it ends the peer's read.
  drop(connection);
  if (!request) return;
  Instance from{peer, std::nullopt, ""};
  if (const std::optional<ProcessInfo> info = m_processes.lookup(from.pid)) {
    from.launched = info->startTicks;
    from.bundlePath = installRootOf(info->executable);
  }
  // On the next turn of the event loop: the quit path may block and ends the app, which is
  // no place to be inside a socket's handler.
  QTimer::singleShot(0, this, [this, request, from] {
    Q_EMIT requestReceived(from);
    if (*request == InstanceRequest::quit) {
      Q_EMIT quitRequested();
    } else {
      Q_EMIT activateRequested();
    }
  });
}

}  // namespace vk
