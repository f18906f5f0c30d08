#include "node/base/atomic_file.h"

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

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

void RemoveAtomicTemps(FileSystem& fs, const std::string& path) {
  const std::string dir = splitPath(path).first;
  Result<std::vector<std::string>> names = fs.ListDir(dir);
  if (!names.ok()) return;
  for (const std::string& entry : *names) {
    if (!IsAtomicTempOf(entry, path)) continue;
    const std::string full = (dir == "/" ? "/" : dir + "/") + entry;
    Result<FileInfo> info = fs.Stat(full, /*follow_links=*/false);
    if (info.ok() && info->type == FileInfo::Type::kRegular) {
      (void)fs.Remove(full);  // what cannot be removed stays, as documented
    }
  }
}

Error WriteFileAtomic(FileSystem& fs, const std::string& path, std::string_view data,
                      const AtomicWriteOptions& options) {
  const auto [dir, name] = splitPath(path);
  if (name.empty() || name == "." || name == "..") {
    return Error::New("write " + path + ": not a file path");
  }
  std::string tmp;
  auto fail = [&](AtomicStep step, const Error& err) {
    return options.describe ? options.describe(step, tmp, err) : err;
  };
  if (options.make_dirs) {
    if (Error e = fs.MakeDirs(dir, options.dir_mode)) return fail(AtomicStep::kMakeDirs, e);
  }

  // The random part keeps concurrent writers (and leftovers of a crash) from colliding;
  // creation is exclusive, so a name taken meanwhile just means drawing again.
  const std::string prefix = (dir == "/" ? "/" : dir + "/") + "." + name + std::string(kTempInfix);
  std::unique_ptr<WritableFile> file;
  for (int tries = 1;; ++tries) {
    if (options.temp_path) {
      Result<std::string> drawn = options.temp_path();
      if (!drawn.ok()) return fail(AtomicStep::kCreate, drawn.error());
      tmp = std::move(drawn).value();
    } else {
      tmp = prefix + randomSuffix();
    }
    auto created = fs.CreateExclusive(tmp, options.file_mode);
    if (created.ok()) {
      file = std::move(created).value();
      break;
    }
    if (!created.error().Is(ErrExist()) || tries >= options.create_attempts) {
      const Error err = created.error();
      tmp.clear();
      return fail(AtomicStep::kCreate, err);
    }
  }

  // Whatever fails, the file is closed before the temporary name goes, and the first
  // failure is the one reported.
  AtomicStep step = AtomicStep::kWrite;
  Error err = file->Append(data);
  if (!err && options.sync_file) {
    step = AtomicStep::kSync;
    err = file->Sync();
  }
  Error closed = file->Close();
  if (!err && closed) {
    step = AtomicStep::kClose;
    err = closed;
  }
  file.reset();
  if (err) {
    // Best effort: the write's own failure is what the caller needs; a leftover temporary
    // file is harmless and carries a name no reader takes.
    (void)fs.Remove(tmp);
    return fail(step, err);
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
    return fail(AtomicStep::kRename, err);
  }
  if (options.sync_dir) {
    if (Error e = fs.SyncDir(dir)) return fail(AtomicStep::kSyncDir, e);
  }
  return Error();
}

}  // namespace base
