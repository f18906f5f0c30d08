#include "node/base/atomic_file.h"
#include "node/desktopnode/status/status_document.h"

namespace desktopnode {

base::Error WriteStatus(const std::string& path, const Status& doc, const StatusWriteEnv& env) {
  base::AtomicWriteOptions options;
  // Created private, never widened: the document names the node and its peers.
  options.file_mode = 0600;
  options.make_dirs = true;
  options.dir_mode = 0700;
  // A reader only needs a whole document, not a durable one: the next rewrite comes within
  // seconds, so the file is not flushed before the rename.
  options.sync_file = false;
  options.sync_dir = false;
  options.rename_attempts = kStatusRenameAttempts;
  options.rename_pause = kStatusRenamePause;
  options.clock = env.clock;
  base::FileSystem& fs = env.fs != nullptr ? *env.fs : base::RealFileSystem();
  return base::WriteFileAtomic(fs, path, EncodeStatus(doc), options);
}

}  // namespace desktopnode
