#include "node/desktopnode/runtime_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "node/base/file_system.h"

namespace desktopnode {

const base::Error errAnotherNode = base::Error::Sentinel(
    "another velmo-desktop-node already runs for this NodeID (its key's runtime lock is held); "
    "not starting a second one");

namespace {

// The folder part of path: "." for a bare file name, "/" for a file in the root.
std::string folderOf(const std::string& path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;  // "a/b/" names b
  const std::size_t slash = path.rfind('/', end - 1);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

RuntimeLock::RuntimeLock(RuntimeLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

RuntimeLock& RuntimeLock::operator=(RuntimeLock&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

void RuntimeLock::Close() {
  if (fd_ >= 0) {
    // No retry on EINTR: on Linux the descriptor is gone either way.
    ::close(fd_);
    fd_ = -1;
  }
}

base::Error lockFile(int fd) {
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return {};
  if (errno == EWOULDBLOCK) return errAnotherNode;
  return base::Error::New("runtime lock: " + base::ErrnoText(errno));
}

base::Result<RuntimeLock> acquireRuntimeLock(const std::string& wallet_path) {
  if (base::Error err = base::RealFileSystem().MakeDirs(folderOf(wallet_path), 0700)) {
    return base::Error::Wrap("runtime lock", err);
  }
  const std::string lock_path = wallet_path + ".lock";
  int fd;
  do {
    // A symbolic link planted at the lock path would have the file made wherever it points.
    fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == ELOOP) {
    return base::Error::New("runtime lock: " + lock_path +
                            " is a symbolic link; remove it (the lock file must be a file)");
  }
  if (fd < 0) return base::Error::Wrap("runtime lock", base::PathError("open", lock_path, errno));

  RuntimeLock lock(fd, lock_path);
  if (base::Error err = lockFile(fd)) return err;  // lock's destructor closes the file
  return lock;
}

}  // namespace desktopnode
