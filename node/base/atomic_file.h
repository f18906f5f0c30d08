// Atomic replacement of a whole file, the one durable replace of the daemon: readers see the
// old content or the new, never a mixture. The data goes to a new temporary file beside the
// target, which then is renamed over it. Any thread may call it; writers of one path must not
// run at the same time.
#ifndef NODE_BASE_ATOMIC_FILE_H_
#define NODE_BASE_ATOMIC_FILE_H_

#include <functional>
#include <string>
#include <string_view>

#include "node/base/clock.h"
#include "node/base/error.h"
#include "node/base/file_system.h"

namespace base {

// The steps of WriteFileAtomic, for a caller that words each failure in its own terms.
enum class AtomicStep { kMakeDirs, kCreate, kWrite, kSync, kClose, kRename, kSyncDir };

struct AtomicWriteOptions {
  // Mode of the new file, given when it is created (the umask can only narrow it) and never
  // changed afterwards, so the file is not readable by others at any moment.
  unsigned file_mode = 0600;
  // Create the target's folder and its missing parents first, with dir_mode.
  bool make_dirs = true;
  unsigned dir_mode = 0700;
  // fsync the file before the rename (durable content after a crash).
  bool sync_file = false;
  // fsync the folder after the rename (durable name after a crash).
  bool sync_dir = false;
  // Tries of the rename in all (at least 1), with rename_pause between two tries (none
  // after the last). The status document uses 5 tries 50 ms apart, the probe state file
  // 5 tries at once.
  int rename_attempts = 1;
  Duration rename_pause = Duration::zero();
  // Measures the pauses; RealClock() when null.
  const Clock* clock = nullptr;
  // The temporary file's path, drawn anew for each try of the creation; it must lie in the
  // target's folder. Null: "." + <file name> + ".tmp-" + <random number> beside the target.
  std::function<Result<std::string>()> temp_path;
  // Tries of the exclusive creation in all (at least 1) while the drawn name is taken.
  int create_attempts = 3;
  // The error to return for a failed step (temp: the temporary file's path, empty before
  // one is drawn); null returns the step's error as it is.
  std::function<Error(AtomicStep step, const std::string& temp, const Error& err)> describe;
};

// Writes data to path through a temporary file in the same folder (see temp_path). A failure
// before the rename leaves the target as it was and removes the temporary file; the result
// of the last rename try is returned. No temporary file is left behind. A failed folder sync
// is reported although the new file is then in place.
Error WriteFileAtomic(FileSystem& fs, const std::string& path, std::string_view data,
                      const AtomicWriteOptions& options = {});

// Whether entry (a name in path's folder) is one of WriteFileAtomic's temporary files for
// path: "." + <file name> + ".tmp-" + decimal digits.
bool IsAtomicTempOf(std::string_view entry, const std::string& path);

// Removes the temporary files WriteFileAtomic left for path when its writer died before the
// rename: regular files only, never a folder or what a link points to. Only for a caller
// that knows no live process is writing path (such as the holder of a lock that every
// writer of path takes); what cannot be removed is left as it is.
void RemoveAtomicTemps(FileSystem& fs, const std::string& path);
inline void RemoveAtomicTemps(const std::string& path) {
  RemoveAtomicTemps(RealFileSystem(), path);
}

}  // namespace base

#endif  // NODE_BASE_ATOMIC_FILE_H_
