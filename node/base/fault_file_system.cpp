/*
 * Wraps another file system so tests can make chosen operations fail. Each call of the file
 * system, and each call on a file it opened, goes through enter, which counts the call, runs the
 * test's hook and returns the injected error or the empty one. Files from CreateExclusive and
 * OpenForRead are wrapped in Writer and Reader so their Append, Sync, Close and Read use the same
 * per-operation slots, letting a failure hit a file after it was opened. All counters and settings
 * live in one Slot per Op, guarded by mu_.
 */
#include "node/base/fault_file_system.h"

#include <utility>

namespace base {

// Holds a raw pointer to the FaultFileSystem and uses it on every call, so the file system must
// outlive each file it hands out.
class FaultFileSystem::Writer final : public WritableFile {
 public:
  Writer(FaultFileSystem* fs, std::string path, std::unique_ptr<WritableFile> file)
      : fs_(fs), path_(std::move(path)), file_(std::move(file)) {}

  Error Append(std::string_view data) override {
    // On an injected failure half the data is still written (9 bytes writes the first 4), leaving
    // a torn tail; the result of that real write is dropped.
    if (Error err = fs_->enter(Op::kAppend, path_)) {
      (void)file_->Append(data.substr(0, data.size() / 2));
      return err;
    }
    return file_->Append(data);
  }
  Error Sync() override {
    if (Error err = fs_->enter(Op::kSync, path_)) return err;
    return file_->Sync();
  }
  Error Close() override {
    // The file is closed either way, as close(2) does.
    Error err = fs_->enter(Op::kClose, path_);
    Error closed = file_->Close();
    return err ? err : closed;
  }

 private:
  FaultFileSystem* const fs_;
  const std::string path_;
  std::unique_ptr<WritableFile> file_;
};

class FaultFileSystem::Reader final : public ReadableFile {
 public:
  Reader(FaultFileSystem* fs, std::string path, std::unique_ptr<ReadableFile> file)
      : fs_(fs), path_(std::move(path)), file_(std::move(file)) {}

  Result<std::size_t> Read(char* buf, std::size_t n) override {
    if (Error err = fs_->enter(Op::kRead, path_)) return err;
    return file_->Read(buf, n);
  }

 private:
  FaultFileSystem* const fs_;
  const std::string path_;
  std::unique_ptr<ReadableFile> file_;
};

// Replaces any earlier setting for op instead of adding to it; the call count and the hook are
// left as they were.
void FaultFileSystem::FailNext(Op op, Error err, int count, int after) {
  std::lock_guard lock(mu_);
  Slot& slot = slots_[static_cast<std::size_t>(op)];
  slot.passes = after;
  slot.failures = count;
  slot.err = std::move(err);
}

int FaultFileSystem::Calls(Op op) const {
  std::lock_guard lock(mu_);
  return slots_[static_cast<std::size_t>(op)].calls;
}

void FaultFileSystem::OnCall(Op op, std::function<void(const std::string& path)> hook) {
  std::lock_guard lock(mu_);
  slots_[static_cast<std::size_t>(op)].hook = std::move(hook);
}

// Slot updates happen under mu_, but the hook runs after the lock is released, so it may call
// Calls or other methods that take mu_ without deadlocking.
Error FaultFileSystem::enter(Op op, const std::string& path) {
  std::function<void(const std::string&)> hook;
  Error err;
  {
    std::lock_guard lock(mu_);
    Slot& slot = slots_[static_cast<std::size_t>(op)];
    ++slot.calls;
    hook = slot.hook;
    // Passes are used up before failures: with after 2 and count 1, calls 1 and 2 go through, call
    // 3 fails, and call 4 goes through again.
    if (slot.passes > 0) {
      --slot.passes;
    } else if (slot.failures > 0) {
      --slot.failures;
      err = slot.err;
    }
  }
  if (hook) hook(path);
  return err;
}

Result<std::unique_ptr<WritableFile>> FaultFileSystem::CreateExclusive(const std::string& path,
                                                                       unsigned mode) {
  // A failed create never reaches the target, so no file appears on disk.
  if (Error err = enter(Op::kCreate, path)) return err;
  Result<std::unique_ptr<WritableFile>> file = target().CreateExclusive(path, mode);
  if (!file.ok()) return file.error();
  // Only a successful open is wrapped, so every later call on the file is counted and can be made
  // to fail.
  return std::unique_ptr<WritableFile>(
      std::make_unique<Writer>(this, path, std::move(file).value()));
}

Result<std::unique_ptr<ReadableFile>> FaultFileSystem::OpenForRead(const std::string& path,
                                                                   ReadOpen how) {
  if (Error err = enter(Op::kOpenForRead, path)) return err;
  Result<std::unique_ptr<ReadableFile>> file = target().OpenForRead(path, how);
  if (!file.ok()) return file.error();
  return std::unique_ptr<ReadableFile>(
      std::make_unique<Reader>(this, path, std::move(file).value()));
}

Result<FileInfo> FaultFileSystem::Stat(const std::string& path, bool follow_links) {
  if (Error err = enter(Op::kStat, path)) return err;
  return target().Stat(path, follow_links);
}

Error FaultFileSystem::Rename(const std::string& from, const std::string& to) {
  // Rename and Link report only the source path to enter and to the hook.
  if (Error err = enter(Op::kRename, from)) return err;
  return target().Rename(from, to);
}

Error FaultFileSystem::Link(const std::string& from, const std::string& to) {
  if (Error err = enter(Op::kLink, from)) return err;
  return target().Link(from, to);
}

Error FaultFileSystem::Remove(const std::string& path) {
  if (Error err = enter(Op::kRemove, path)) return err;
  return target().Remove(path);
}

Error FaultFileSystem::RemoveAll(const std::string& path) {
  if (Error err = enter(Op::kRemoveAll, path)) return err;
  return target().RemoveAll(path);
}

Error FaultFileSystem::MakeDirs(const std::string& path, unsigned mode) {
  if (Error err = enter(Op::kMakeDirs, path)) return err;
  return target().MakeDirs(path, mode);
}

Result<std::string> FaultFileSystem::MakeTempDir(const std::string& pattern) {
  // The hook gets the pattern, not the name of the folder that is created.
  if (Error err = enter(Op::kMakeTempDir, pattern)) return err;
  return target().MakeTempDir(pattern);
}

Result<std::vector<std::string>> FaultFileSystem::ListDir(const std::string& path) {
  if (Error err = enter(Op::kListDir, path)) return err;
  return target().ListDir(path);
}

Error FaultFileSystem::SyncDir(const std::string& path) {
  if (Error err = enter(Op::kSyncDir, path)) return err;
  return target().SyncDir(path);
}

Result<std::unique_ptr<FileLock>> FaultFileSystem::LockFile(const std::string& path,
                                                            unsigned mode) {
  if (Error err = enter(Op::kLockFile, path)) return err;
  return target().LockFile(path, mode);
}

}  // namespace base
