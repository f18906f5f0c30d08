#include "desktop/platform/instance_registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileSystemWatcher>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "desktop/platform/data_paths.h"
#include "desktop/platform/files.h"
#include "desktop/platform/process_table.h"

namespace vk {
namespace {

// An entry is three small values; anything larger was not written by a copy of the app.
constexpr std::size_t kEntryCap = 8 * 1024;
constexpr std::size_t kRootCap = 4096;
// However full the folder gets, a scan stays short: the names looked at and the entries read.
constexpr int kNamesScanned = 4096;
constexpr int kEntriesRead = 64;
// A request is one short word and a newline.
constexpr qint64 kRequestCap = 64;
constexpr int kConnectionsAtOnce = 8;

constexpr const char* kEntrySuffix = ".json";
constexpr const char* kSocketSuffix = ".sock";
constexpr const char* kAcknowledgement = "ok\n";

const char* wordOf(InstanceRequest request) {
  return request == InstanceRequest::quit ? "quit\n" : "activate\n";
}

bool sameUser(qintptr descriptor) {
  struct ucred cred {};
  socklen_t length = sizeof cred;
  if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 ||
      length != sizeof cred) {
    return false;
  }
  return cred.uid == ::geteuid();
}

std::optional<pid_t> parsePid(std::string_view text) {
  if (text.empty() || text.front() == '0') return std::nullopt;
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (ec != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

// An entry read once, with the identity of the file it came from, so that a stale one is
// removed only while the same file is still in place.
struct EntryFile {
  std::string bytes;
  dev_t device = 0;
  ino_t inode = 0;
};

std::optional<EntryFile> readEntryFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  EntryFile file;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            static_cast<std::uint64_t>(st.st_size) <= kEntryCap;
  if (ok) {
    file.device = st.st_dev;
    file.inode = st.st_ino;
    char buffer[kEntryCap + 1];
    std::size_t have = 0;
    while (have < sizeof buffer) {
      const ssize_t n = ::read(fd, buffer + have, sizeof buffer - have);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      have += static_cast<std::size_t>(n);
    }
    // A file that grew past the cap since the fstat is refused all the same.
    ok = ok && have <= kEntryCap;
    if (ok) file.bytes.assign(buffer, have);
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return file;
}

void removeIfUnchanged(const std::string& path, const EntryFile& file) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && st.st_dev == file.device && st.st_ino == file.inode) {
    ::unlink(path.c_str());
  }
}

// The entry's copy; none when the file is not an entry of this pid.
std::optional<Instance> parseEntry(const std::string& bytes, pid_t pid) {
  const nlohmann::json doc = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return std::nullopt;
  const auto p = doc.find("pid");
  const auto root = doc.find("root");
  if (p == doc.end() || !p->is_number_integer() || p->get<long long>() != pid) return std::nullopt;
  if (root == doc.end() || !root->is_string() ||
      root->get_ref<const std::string&>().size() > kRootCap) {
    return std::nullopt;
  }
  Instance copy{pid, std::nullopt, root->get<std::string>()};
  if (const auto start = doc.find("start"); start != doc.end()) {
    if (!start->is_number_unsigned()) return std::nullopt;
    copy.launched = start->get<std::uint64_t>();
  }
  return copy;
}

std::string dataRoot() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const std::string home = homeFolder();
  if (home.empty() || home.front() != '/') return "";
  return home + "/.local/share";
}

// Creates the missing folders of `path` with mode 0700, parents first.
void makeParents(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) == 0) ::chmod(part.c_str(), 0700);
  }
}

}  // namespace

std::optional<std::string> usableRegistryFolder(const std::string& path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  // A new folder's mode is ours to set; the umask must not widen or narrow it.
  if (::mkdir(path.c_str(), 0700) == 0 && ::chmod(path.c_str(), 0700) != 0) return std::nullopt;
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
  const std::string root = dataRoot();
  if (root.empty()) return std::nullopt;
  const std::string folder = root + "/velmo-korvex/instances";
  makeParents(folder);
  return usableRegistryFolder(folder);
}

bool validBundleIdentifier(const std::string& id) {
  if (id.empty() || id.size() > 128 || id.front() == '.') return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
  });
}

bool sendInstanceRequest(const std::string& folder, pid_t pid, InstanceRequest request,
                         std::chrono::milliseconds limit) {
  using Steady = std::chrono::steady_clock;
  const auto deadline = Steady::now() + limit;
  const auto left = [&] {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(ms.count(), 0));
  };
  QLocalSocket socket;
  socket.connectToServer(
      QString::fromStdString(folder + "/" + std::to_string(pid) + kSocketSuffix));
  if (!socket.waitForConnected(left()) || !sameUser(socket.socketDescriptor())) return false;
  if (socket.write(wordOf(request)) < 0) return false;
  socket.flush();
  QByteArray answer;
  while (!answer.contains('\n')) {
    if (left() == 0 || !socket.waitForReadyRead(left())) return false;
    answer += socket.read(kRequestCap - answer.size());
    if (answer.size() >= kRequestCap) return false;
  }
  return answer == kAcknowledgement;
}

LocalInstanceRegistry::LocalInstanceRegistry(Options options, ProcessTable& processes,
                                             QObject* parent)
    : InstanceRegistry(parent), m_options(std::move(options)), m_processes(processes) {
  m_available = m_options.folder.has_value() && validBundleIdentifier(m_options.bundleId);
  if (m_options.self) {
    m_self = *m_options.self;
  } else {
    m_self.pid = ::getpid();
    if (auto info = m_processes.lookup(m_self.pid)) m_self.launched = info->startTicks;
  }
  m_self.bundlePath = m_options.root;
}

LocalInstanceRegistry::~LocalInstanceRegistry() { withdraw(); }

std::string LocalInstanceRegistry::entryPathOf(pid_t pid) const {
  return m_options.folder.value_or("") + "/" + m_options.bundleId + "." + std::to_string(pid) +
         kEntrySuffix;
}

std::string LocalInstanceRegistry::socketPath() const {
  return m_options.folder.value_or("") + "/" + std::to_string(m_self.pid) + kSocketSuffix;
}

std::vector<Instance> LocalInstanceRegistry::running() {
  if (!m_available) return {};
  std::vector<Instance> copies{m_self};
  DIR* dir = ::opendir(m_options.folder->c_str());
  if (dir == nullptr) return copies;
  const std::string prefix = m_options.bundleId + ".";
  const std::string_view suffix = kEntrySuffix;
  int names = 0, read = 0;
  while (names < kNamesScanned && read < kEntriesRead) {
    const dirent* d = ::readdir(dir);
    if (d == nullptr) break;
    ++names;
    const std::string_view name = d->d_name;
    if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
        name.substr(name.size() - suffix.size()) != suffix) {
      continue;
    }
    const auto pid =
        parsePid(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
    if (!pid || *pid == m_self.pid) continue;
    ++read;
    const std::string path = m_options.folder.value() + "/" + std::string(name);
    const std::optional<EntryFile> file = readEntryFile(path);
    if (!file) continue;
    const std::optional<Instance> copy = parseEntry(file->bytes, *pid);
    if (!copy) continue;
    if (!isRunning(*copy)) {
      removeIfUnchanged(path, *file);
      continue;
    }
    copies.push_back(*copy);
  }
  ::closedir(dir);
  std::sort(copies.begin(), copies.end(),
            [](const Instance& a, const Instance& b) { return a.pid < b.pid; });
  return copies;
}

bool LocalInstanceRegistry::isRunning(const Instance& copy) {
  const std::optional<ProcessInfo> info = m_processes.lookup(copy.pid);
  if (!info || info->zombie) return false;
  // The same pid with another start time is another process that got the number later.
  return !copy.launched || *copy.launched == info->startTicks;
}

bool LocalInstanceRegistry::send(const Instance& copy, InstanceRequest request) {
  if (!m_available) return false;
  return sendInstanceRequest(*m_options.folder, copy.pid, request, m_options.requestLimit);
}

void LocalInstanceRegistry::announce() {
  if (!m_available) return;
  nlohmann::json entry = {{"pid", m_self.pid}, {"root", m_self.bundlePath}};
  if (m_self.launched) entry["start"] = *m_self.launched;
  m_announced = writeFileAtomic(
      entryPath(), entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

bool LocalInstanceRegistry::listen() {
  if (!m_available) return false;
  if (m_server != nullptr) return true;
  m_server = new QLocalServer(this);
  const QString path = QString::fromStdString(socketPath());
  // A socket left at this pid's name belonged to a process that has ended: the pid is ours.
  QLocalServer::removeServer(path);
  if (!m_server->listen(path)) {
    delete m_server;
    m_server = nullptr;
    return false;
  }
  connect(m_server, &QLocalServer::newConnection, this, &LocalInstanceRegistry::accept);
  return true;
}

void LocalInstanceRegistry::accept() {
  while (QLocalSocket* socket = m_server->nextPendingConnection()) {
    // The folder already keeps other users out; the peer's own credentials say it for sure.
    if (!sameUser(socket->socketDescriptor()) || m_connections >= kConnectionsAtOnce) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    ++m_connections;
    socket->setReadBufferSize(kRequestCap);
    connect(socket, &QObject::destroyed, this, [this] { --m_connections; });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { serve(socket); });
    // A peer that says nothing does not hold a connection for long.
    QTimer::singleShot(m_options.connectionLimit, socket, [socket] {
      socket->abort();
      socket->deleteLater();
    });
    serve(socket);
  }
}

void LocalInstanceRegistry::serve(QLocalSocket* socket) {
  if (!socket->canReadLine()) {
    // The read buffer holds at most the cap: full without a line is no request.
    if (socket->bytesAvailable() >= kRequestCap) {
      socket->abort();
      socket->deleteLater();
    }
    return;
  }
  const QByteArray text = socket->readLine(kRequestCap + 1);
  std::optional<InstanceRequest> request;
  if (text == wordOf(InstanceRequest::quit)) request = InstanceRequest::quit;
  if (text == wordOf(InstanceRequest::activate)) request = InstanceRequest::activate;
  if (request) {
    socket->write(kAcknowledgement);
    socket->flush();
  }
  socket->disconnectFromServer();
  if (!request) return;
  // On the next turn of the event loop: the quit path may block and ends the app, which is
  // no place to be inside a socket's handler.
  QTimer::singleShot(0, this, [this, request] {
    if (*request == InstanceRequest::quit) {
      Q_EMIT quitRequested();
    } else {
      Q_EMIT activateRequested();
    }
  });
}

void LocalInstanceRegistry::watch() {
  if (!m_available || m_watcher != nullptr) return;
  m_watcher = new QFileSystemWatcher(this);
  m_watcher->addPath(QString::fromStdString(*m_options.folder));
  connect(m_watcher, &QFileSystemWatcher::directoryChanged, this,
          &LocalInstanceRegistry::entriesChanged);
}

void LocalInstanceRegistry::withdraw() {
  if (m_server != nullptr) {
    m_server->close();
    delete m_server;
    m_server = nullptr;
  }
  if (m_announced) {
    ::unlink(entryPath().c_str());
    m_announced = false;
  }
}

}  // namespace vk
