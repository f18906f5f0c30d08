// A file system for tests: another one (the real one by default) with chosen calls failing,
// as a full disk, a failed fsync or a rename refused would. Any thread; the hooks run on the
// calling thread.
#ifndef NODE_BASE_FAULT_FILE_SYSTEM_H_
#define NODE_BASE_FAULT_FILE_SYSTEM_H_

#include <array>
#include <functional>
#include <mutex>
#include <string>

#include "node/base/file_system.h"

namespace base {

class FaultFileSystem final : public FileSystemWrapper {
 public:
  enum class Op {
    kCreate,  // CreateExclusive
    kAppend,
    kSync,
    kClose,
    kOpenForRead,
    kRead,
    kStat,
    kRename,
    kLink,
    kRemove,
    kRemoveAll,
    kMakeDirs,
    kMakeTempDir,
    kListDir,
    kSyncDir,
    kLockFile,
    kCount
  };

  explicit FaultFileSystem(FileSystem& target = RealFileSystem()) : FileSystemWrapper(target) {}

  // After the next `after` calls of op, count calls fail with err and do nothing, but for
  // Append: a failing Append writes the first half of its data first, as a disk that fills
  // up does.
  void FailNext(Op op, Error err, int count = 1, int after = 0);
  // Calls of op so far, the failed ones included.
  int Calls(Op op) const;
  // Runs before every call of op with the call's path (a file's own path for its calls),
  // so a test can look at the disk at that moment.
  void OnCall(Op op, std::function<void(const std::string& path)> hook);

  Result<std::unique_ptr<WritableFile>> CreateExclusive(const std::string& path,
                                                        unsigned mode) override;
  Result<std::unique_ptr<ReadableFile>> OpenForRead(const std::string& path, ReadOpen how) override;
  Result<FileInfo> Stat(const std::string& path, bool follow_links) override;
  Error Rename(const std::string& from, const std::string& to) override;
  Error Link(const std::string& from, const std::string& to) override;
  Error Remove(const std::string& path) override;
  Error RemoveAll(const std::string& path) override;
  Error MakeDirs(const std::string& path, unsigned mode) override;
  Result<std::string> MakeTempDir(const std::string& pattern) override;
  Result<std::vector<std::string>> ListDir(const std::string& path) override;
  Error SyncDir(const std::string& path) override;
  Result<std::unique_ptr<FileLock>> LockFile(const std::string& path, unsigned mode) override;

 private:
  class Writer;
  class Reader;

  // Counts the call, runs its hook and tells the injected error, if any.
  Error enter(Op op, const std::string& path);

  struct Slot {
    int calls = 0;
    int passes = 0;  // calls to let through before the failures
    int failures = 0;
    Error err;
    std::function<void(const std::string&)> hook;
  };
  mutable std::mutex mu_;
  std::array<Slot, static_cast<std::size_t>(Op::kCount)> slots_;
};

}  // namespace base

#endif  // NODE_BASE_FAULT_FILE_SYSTEM_H_
