// The runtime lock: an exclusive flock on "<wallet path>.lock" that keeps a second daemon
// from running for the same node key. The lock lives as long as the open file, so it also
// ends when the process dies. Taken once by the main task at start; not shared.
#ifndef NODE_DESKTOPNODE_RUNTIME_LOCK_H_
#define NODE_DESKTOPNODE_RUNTIME_LOCK_H_

#include <memory>
#include <string>
#include <utility>

#include "node/base/error.h"
#include "node/base/file_system.h"

namespace desktopnode {

// "another velmo-desktop-node already runs for this NodeID (its key's runtime lock is held);
// not starting a second one": the lock is held by another open file. Compare with Is.
extern const base::Error errAnotherNode;

// The open, locked lock file. Closing it (Close or destruction) releases the lock; the file
// itself stays where it is. Move-only.
class RuntimeLock {
 public:
  RuntimeLock() = default;  // holds nothing
  RuntimeLock(std::unique_ptr<base::FileLock> lock, std::string path)
      : lock_(std::move(lock)), path_(std::move(path)) {}
  RuntimeLock(RuntimeLock&& other) noexcept = default;
  RuntimeLock& operator=(RuntimeLock&& other) noexcept = default;
  RuntimeLock(const RuntimeLock&) = delete;
  RuntimeLock& operator=(const RuntimeLock&) = delete;

  bool held() const { return lock_ != nullptr; }
  // The lock file's path.
  const std::string& path() const { return path_; }

  // Closes the file and so releases the lock; does nothing when nothing is held.
  void Close() { lock_.reset(); }

 private:
  std::unique_ptr<base::FileLock> lock_;
  std::string path_;
};

// Creates the folder of wallet_path (mode 0700, with missing parents), opens or creates
// wallet_path + ".lock" (mode 0600; an existing file is neither truncated nor written) and
// locks it without waiting (base::FileSystem::LockFile). A symbolic link there is refused,
// never followed. errAnotherNode when the lock is held; a failed lock request "runtime lock:
// <system's text>"; any other failure "runtime lock: ...".
base::Result<RuntimeLock> acquireRuntimeLock(const std::string& wallet_path,
                                             base::FileSystem& fs = base::RealFileSystem());

}  // namespace desktopnode

#endif  // NODE_DESKTOPNODE_RUNTIME_LOCK_H_
