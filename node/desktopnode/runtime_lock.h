// The runtime lock: an exclusive flock on "<wallet path>.lock" that keeps a second daemon
// from running for the same node key. The lock lives as long as the open file, so it also
// ends when the process dies. Taken once by the main task at start; not shared.
#ifndef NODE_DESKTOPNODE_RUNTIME_LOCK_H_
#define NODE_DESKTOPNODE_RUNTIME_LOCK_H_

#include <string>
#include <utility>

#include "node/base/error.h"

namespace desktopnode {

// "another velmo-desktop-node already runs for this NodeID (its key's runtime lock is held);
// not starting a second one": the lock is held by another open file. Compare with Is.
extern const base::Error errAnotherNode;

// The open, locked lock file. Closing it (Close or destruction) releases the lock; the file
// itself stays where it is. Move-only.
class RuntimeLock {
 public:
  RuntimeLock() = default;  // holds nothing
  // Takes ownership of fd, an open descriptor that lockFile has locked.
  RuntimeLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~RuntimeLock() { Close(); }
  RuntimeLock(RuntimeLock&& other) noexcept;
  RuntimeLock& operator=(RuntimeLock&& other) noexcept;
  RuntimeLock(const RuntimeLock&) = delete;
  RuntimeLock& operator=(const RuntimeLock&) = delete;

  bool held() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // The lock file's path.
  const std::string& path() const { return path_; }

  // Closes the file and so releases the lock; does nothing when nothing is held.
  void Close();

 private:
  int fd_ = -1;
  std::string path_;
};

// Creates the folder of wallet_path (mode 0700, with missing parents), opens or creates
// wallet_path + ".lock" (mode 0600; an existing file is neither truncated nor written) and
// locks it. A symbolic link there is refused, never followed. errAnotherNode when the lock
// is held; any other failure "runtime lock: ...".
base::Result<RuntimeLock> acquireRuntimeLock(const std::string& wallet_path);

// An exclusive lock on the open file fd without waiting, repeated while a signal interrupts
// the request. errAnotherNode when it is held; otherwise "runtime lock: <system's text>".
base::Error lockFile(int fd);

}  // namespace desktopnode

#endif  // NODE_DESKTOPNODE_RUNTIME_LOCK_H_
