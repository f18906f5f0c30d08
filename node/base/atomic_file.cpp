#include "node/base/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <utility>

namespace base {
namespace {

// Between a temporary file's target name and its random number.
constexpr std::string_view kTempInfix = ".tmp-";

std::string randomSuffix() {
  static thread_local std::mt19937_64 gen([] {
    std::random_device rd;
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  }());
  return std::to_string(gen());
}

// path's folder ("." for a bare name, "/" for the root) and its file name.
std::pair<std::string, std::string> splitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

bool IsAtomicTempOf(std::string_view entry, const std::string& path) {
  // ".<name>.tmp-<digits>", matched piece by piece.
  const std::string name = splitPath(path).second;
  for (std::string_view part : {std::string_view("."), std::string_view(name), kTempInfix}) {
    if (!entry.starts_with(part)) return false;
    entry.remove_prefix(part.size());
  }
  return !entry.empty() &&
         std::all_of(entry.begin(), entry.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void RemoveAtomicTemps(const std::string& path) {
  const std::string dir = splitPath(path).first;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (!IsAtomicTempOf(entry, path)) continue;
    const std::string full = it->path().string();
    struct stat st;
    if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(full.c_str());
  }
}

Error WriteFileAtomic(FileSystem& fs, const std::string& path, std::string_view data,
                      const AtomicWriteOptions& options) {
  const auto [dir, name] = splitPath(path);
  if (name.empty() || name == "." || name == "..") {
    return Error::New("write " + path + ": not a file path");
  }
  if (options.make_dirs) {
    if (Error e = fs.MakeDirs(dir, options.dir_mode)) return e;
  }

  // The random part keeps concurrent writers (and leftovers of a crash) from colliding;
  // creation is exclusive, so a name taken meanwhile just means drawing again.
  const std::string prefix = (dir == "/" ? "/" : dir + "/") + "." + name + std::string(kTempInfix);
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
    // Best effort: the write's own failure is what the caller needs; a leftover temporary
    // file is harmless and carries a name no reader takes.
    (void)fs.Remove(tmp);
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
    // Best effort: the write's own failure is what the caller needs; a leftover temporary
    // file is harmless and carries a name no reader takes.
    (void)fs.Remove(tmp);
    return err;
  }
  if (options.sync_dir) return fs.SyncDir(dir);
  return Error();
}

}  // namespace base
