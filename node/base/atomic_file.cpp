#include "node/base/atomic_file.h"

#include <algorithm>
#include <random>

namespace base {
namespace {

std::string randomSuffix() {
  static thread_local std::mt19937_64 gen([] {
    std::random_device rd;
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  }());
  return std::to_string(gen());
}

}  // namespace

Error WriteFileAtomic(FileSystem& fs, const std::string& path, std::string_view data,
                      const AtomicWriteOptions& options) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    return Error::New("write " + path + ": not a file path");
  }
  if (options.make_dirs) {
    if (Error e = fs.MakeDirs(dir, options.dir_mode)) return e;
  }

  // The random part keeps concurrent writers (and leftovers of a crash) from colliding;
  // creation is exclusive, so a name taken meanwhile just means drawing again.
  const std::string prefix = (dir == "/" ? "/" : dir + "/") + "." + name + ".tmp-";
  std::string tmp;
  std::unique_ptr<WritableFile> file;
  for (int tries = 0;; ++tries) {
    tmp = prefix + randomSuffix();
    auto created = fs.CreateExclusive(tmp, options.file_mode);
    if (created.ok()) {
      file = std::move(created).value();
      break;
    }
    if (tries >= 2) return created.error();
  }

  Error err = file->Append(data);
  if (!err && options.sync_file) err = file->Sync();
  Error closed = file->Close();
  if (!err) err = closed;
  file.reset();
  if (err) {
    fs.Remove(tmp);
    return err;
  }

  const Clock& clock = options.clock != nullptr ? *options.clock : RealClock();
  const int attempts = std::max(1, options.rename_attempts);
  for (int i = 0; i < attempts; ++i) {
    if (i > 0 && options.rename_pause > Duration::zero()) SleepFor(clock, options.rename_pause);
    err = fs.Rename(tmp, path);
    if (!err) break;
  }
  if (err) {
    fs.Remove(tmp);
    return err;
  }
  if (options.sync_dir) return fs.SyncDir(dir);
  return Error();
}

}  // namespace base
