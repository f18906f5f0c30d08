// The narrow file-system seam for the files whose faults matter (the node key, the runtime
// lock, the probe state file, the status document, files from outside), so tests can inject
// faults (a full disk, a failed fsync or rename) without touching the real one. The real
// file system may be used from any thread; a file object belongs to one thread.
#ifndef NODE_BASE_FILE_SYSTEM_H_
#define NODE_BASE_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "node/base/error.h"

namespace base {

// Causes that the real file system attaches to its errors (the texts stay those of
// PathError), so callers can act on them with Is.
const Error& ErrNotExist();      // nothing at the path (ENOENT)
const Error& ErrExist();         // a name that must be new is taken (EEXIST)
const Error& ErrSymlink();       // a symbolic link where a link is refused (ELOOP)
const Error& ErrLocked();        // the lock is held through another open file
const Error& ErrFileTooLarge();  // ReadFileBounded's limit was passed
const Error& ErrNotRegular();    // OpenForRead with kRegularOnly found no regular file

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

// An open file being read from its start. Destroying it closes it.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Reads up to n bytes into buf; 0 at the end of the file.
  virtual Result<std::size_t> Read(char* buf, std::size_t n) = 0;
};

// An exclusive lock on a file, held until the object is destroyed (or the process ends).
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// What OpenForRead takes at a path; a symbolic link is followed either way.
enum class ReadOpen {
  // Whatever the path names: opening a FIFO waits until something writes into it.
  kAny,
  // Opened without waiting and refused unless it is a regular file, so a FIFO or a device
  // put in a file's place cannot stall the reader: "<path> is not a regular file"
  // (ErrNotRegular).
  kRegularOnly,
};

struct FileInfo {
  enum class Type { kRegular, kDirectory, kSymlink, kOther };
  Type type = Type::kOther;
  unsigned mode = 0;           // the permission bits (07777)
  std::int64_t mtime_sec = 0;  // modification time, Unix seconds
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Creates path for writing; fails if anything (also a symbolic link) is there (ErrExist).
  // The file gets mode (less the umask) at creation, so it is never more open than that.
  virtual Result<std::unique_ptr<WritableFile>> CreateExclusive(const std::string& path,
                                                                unsigned mode) = 0;
  // Opens path for reading; a symbolic link is followed.
  virtual Result<std::unique_ptr<ReadableFile>> OpenForRead(const std::string& path,
                                                            ReadOpen how) = 0;
  // What is at path; with follow_links false a symbolic link is described itself.
  virtual Result<FileInfo> Stat(const std::string& path, bool follow_links) = 0;
  // Replaces to with from in one step (rename(2)).
  virtual Error Rename(const std::string& from, const std::string& to) = 0;
  // Gives the file at from the second name to; never replaces what is at to (ErrExist).
  virtual Error Link(const std::string& from, const std::string& to) = 0;
  virtual Error Remove(const std::string& path) = 0;
  // Removes path and, for a folder, everything in it; links inside go as names, never
  // followed. Nothing at path is no error.
  virtual Error RemoveAll(const std::string& path) = 0;
  // Creates path and its missing parents with mode; folders already there are left alone.
  virtual Error MakeDirs(const std::string& path, unsigned mode) = 0;
  // Creates a new folder, mode 0700, named pattern with its final "XXXXXX" replaced by
  // random characters (mkdtemp); returns its path.
  virtual Result<std::string> MakeTempDir(const std::string& pattern) = 0;
  // The names in the folder path, without "." and "..", in no particular order.
  virtual Result<std::vector<std::string>> ListDir(const std::string& path) = 0;
  // Flushes a folder's entries (a rename inside it) to the disk.
  virtual Error SyncDir(const std::string& path) = 0;
  // Opens path, creating it with mode when missing (an existing file is neither truncated
  // nor written), and locks it exclusively without waiting: ErrLocked while another open
  // file holds the lock. A symbolic link at path is refused (ErrSymlink), never followed.
  // The lock is not inherited by child processes.
  virtual Result<std::unique_ptr<FileLock>> LockFile(const std::string& path, unsigned mode) = 0;
};

// Passes every call to another file system; a fake in a test overrides only the calls it
// changes. target must outlive the wrapper.
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& target) : target_(target) {}

  Result<std::unique_ptr<WritableFile>> CreateExclusive(const std::string& path,
                                                        unsigned mode) override {
    return target_.CreateExclusive(path, mode);
  }
  Result<std::unique_ptr<ReadableFile>> OpenForRead(const std::string& path,
                                                    ReadOpen how) override {
    return target_.OpenForRead(path, how);
  }
  Result<FileInfo> Stat(const std::string& path, bool follow_links) override {
    return target_.Stat(path, follow_links);
  }
  Error Rename(const std::string& from, const std::string& to) override {
    return target_.Rename(from, to);
  }
  Error Link(const std::string& from, const std::string& to) override {
    return target_.Link(from, to);
  }
  Error Remove(const std::string& path) override { return target_.Remove(path); }
  Error RemoveAll(const std::string& path) override { return target_.RemoveAll(path); }
  Error MakeDirs(const std::string& path, unsigned mode) override {
    return target_.MakeDirs(path, mode);
  }
  Result<std::string> MakeTempDir(const std::string& pattern) override {
    return target_.MakeTempDir(pattern);
  }
  Result<std::vector<std::string>> ListDir(const std::string& path) override {
    return target_.ListDir(path);
  }
  Error SyncDir(const std::string& path) override { return target_.SyncDir(path); }
  Result<std::unique_ptr<FileLock>> LockFile(const std::string& path, unsigned mode) override {
    return target_.LockFile(path, mode);
  }

 protected:
  FileSystem& target() { return target_; }

 private:
  FileSystem& target_;
};

// The operating system's file system. Stateless; lives for the whole program.
FileSystem& RealFileSystem();

// The one bounded read: the whole file at path into *out (its content replaced), refused
// with "read <path>: file is larger than <limit> bytes" (ErrFileTooLarge) once it holds
// more than limit bytes (reading stops there); other failures as PathError. The bytes go
// straight into *out and it grows only when full, so a caller that reserved limit + 1 bytes
// gets no reallocation and no copy of a secret left behind in freed memory. On failure *out
// may hold part of the file. how is handed to OpenForRead.
Error ReadFileBoundedInto(FileSystem& fs, const std::string& path, std::size_t limit,
                          std::string* out, ReadOpen how = ReadOpen::kAny);
// The same, returning the content.
Result<std::string> ReadFileBounded(FileSystem& fs, const std::string& path, std::size_t limit,
                                    ReadOpen how = ReadOpen::kAny);
// The same on the real file system.
Result<std::string> ReadFileBounded(const std::string& path, std::size_t limit);

// The folder part of path: "." for a bare name, "/" for a name in the root; slashes between
// the folder and the name are dropped ("a//b" is in "a").
std::string FolderOf(const std::string& path);

// An error in Go's form for a failed call on a path: "<op> <path>: <reason>", with the
// system's reason for errnum in lower case ("open /x: permission denied").
Error PathError(std::string_view op, std::string_view path, int errnum);
// The system's text for errnum, first letter in lower case ("no such file or directory").
std::string ErrnoText(int errnum);

}  // namespace base

#endif  // NODE_BASE_FILE_SYSTEM_H_
