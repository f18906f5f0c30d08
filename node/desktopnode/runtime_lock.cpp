#include "node/desktopnode/runtime_lock.h"

#include <string>
#include <utility>

#include "node/base/file_system.h"

namespace desktopnode {

const base::Error errAnotherNode = base::Error::Sentinel(
    "another velmo-desktop-node already runs for this NodeID (its key's runtime lock is held); "
    "not starting a second one");

base::Result<RuntimeLock> acquireRuntimeLock(const std::string& wallet_path, base::FileSystem& fs) {
  if (base::Error err = fs.MakeDirs(base::FolderOf(wallet_path), 0700)) {
    return base::Error::Wrap("runtime lock", err);
  }
  const std::string lock_path = wallet_path + ".lock";
  base::Result<std::unique_ptr<base::FileLock>> lock = fs.LockFile(lock_path, 0600);
  if (lock.ok()) return RuntimeLock(std::move(lock).value(), lock_path);
  const base::Error& err = lock.error();
  if (err.Is(base::ErrLocked())) return errAnotherNode;
  // A symbolic link planted at the lock path would have the file made wherever it points.
  if (err.Is(base::ErrSymlink())) {
    return base::Error::New("runtime lock: " + lock_path +
                            " is a symbolic link; remove it (the lock file must be a file)");
  }
  // A refused lock request is told by the system's text alone.
  std::string text = err.text();
  if (const std::string op = "lock " + lock_path + ": "; text.starts_with(op)) {
    return base::Error::WithCause("runtime lock: " + text.substr(op.size()), err);
  }
  return base::Error::Wrap("runtime lock", err);
}

}  // namespace desktopnode
