// The narrow file-system seam for the files the daemon replaces atomically, so tests can
// inject faults (a full disk, a rename that fails) without touching the real one. The real
// file system may be used from any thread; a WritableFile belongs to one thread.
#ifndef NODE_BASE_FILE_SYSTEM_H_
#define NODE_BASE_FILE_SYSTEM_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "node/base/error.h"

namespace base {

// An open file being written. Destroying it closes it if Close was not called (errors are
// then lost).
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Writes all of data.
  virtual Error Append(std::string_view data) = 0;
  // Flushes the file's data to the disk (fsync).
  virtual Error Sync() = 0;
  virtual Error Close() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Creates path for writing; fails if anything (also a symbolic link) is there. The file
  // gets mode (less the umask) at creation, so it is never more open than that.
  virtual Result<std::unique_ptr<WritableFile>> CreateExclusive(const std::string& path,
                                                                unsigned mode) = 0;
  // Replaces to with from in one step (rename(2)).
  virtual Error Rename(const std::string& from, const std::string& to) = 0;
  virtual Error Remove(const std::string& path) = 0;
  // Creates path and its missing parents with mode; folders already there are left alone.
  virtual Error MakeDirs(const std::string& path, unsigned mode) = 0;
  // Flushes a folder's entries (a rename inside it) to the disk.
  virtual Error SyncDir(const std::string& path) = 0;
};

// The operating system's file system. Stateless; lives for the whole program.
FileSystem& RealFileSystem();

// The whole file at path, refused with "read <path>: file is larger than <limit> bytes" once
// it holds more than limit bytes (reading stops there); other failures as PathError.
Result<std::string> ReadFileBounded(const std::string& path, std::size_t limit);

// An error in Go's form for a failed call on a path: "<op> <path>: <reason>", with the
// system's reason for errnum in lower case ("open /x: permission denied").
Error PathError(std::string_view op, std::string_view path, int errnum);
// The system's text for errnum, first letter in lower case ("no such file or directory").
std::string ErrnoText(int errnum);

}  // namespace base

#endif  // NODE_BASE_FILE_SYSTEM_H_
