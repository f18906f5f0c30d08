/*
 * Implements the POSIX file system behind RealFileSystem and helpers shared by any FileSystem. A
 * failing system call becomes an Error through PathError or ErrnoText, with one of the sentinels
 * below attached where the errno or a check calls for it, so callers test the kind of failure with
 * Is rather than the text. Readers, writers and locks own their descriptors and close them when
 * destroyed; open, read, write, link and flock are retried on EINTR, close never is.
 * ReadFileBounded reads through any FileSystem, so a wrapper such as the fault-injecting one can
 * stand in.
 */
#include "node/base/file_system.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace base {

// Each sentinel is a function-local static, so every caller gets the same Rep and Is matches it
// through any number of wraps.
const Error& ErrNotExist() {
  static const Error kErr = Error::Sentinel("file does not exist");
  return kErr;
}
const Error& ErrExist() {
  static const Error kErr = Error::Sentinel("file already exists");
  return kErr;
}
const Error& ErrSymlink() {
  static const Error kErr = Error::Sentinel("file is a symbolic link");
  return kErr;
}
const Error& ErrLocked() {
  static const Error kErr = Error::Sentinel("file is locked");
  return kErr;
}
const Error& ErrFileTooLarge() {
  static const Error kErr = Error::Sentinel("file is too large");
  return kErr;
}
const Error& ErrNotRegular() {
  static const Error kErr = Error::Sentinel("file is not a regular file");
  return kErr;
}

namespace {

// Retries only on EINTR; any other failure returns -1 with errno left for the caller's PathError.
int openRetrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

class PosixReader final : public ReadableFile {
 public:
  PosixReader(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~PosixReader() override { ::close(fd_); }

  // Returns 0 at end of file; a short count is not an error, so callers loop until they get 0.
  Result<std::size_t> Read(char* buf, std::size_t n) override {
    while (true) {
      const ssize_t got = ::read(fd_, buf, n);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return PathError("read", path_, errno);
    }
  }

 private:
  const std::string path_;
  const int fd_;
};

// The lock lives with the open file: closing it releases the lock.
class PosixLock final : public FileLock {
 public:
  explicit PosixLock(int fd) : fd_(fd) {}
  // No retry on EINTR: on Linux the descriptor is gone either way.
  ~PosixLock() override { ::close(fd_); }

 private:
  const int fd_;
};

class PosixFile final : public WritableFile {
 public:
  PosixFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // write may take only part of the data, so the loop moves past what was written until nothing is
  // left; on an error the bytes already written stay in the file.
  Error Append(std::string_view data) override {
    while (!data.empty()) {
      const ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return PathError("write", path_, errno);
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return Error();
  }

  Error Sync() override {
    if (::fsync(fd_) != 0) return PathError("sync", path_, errno);
    return Error();
  }

  Error Close() override {
    // fd_ is cleared before close so the destructor does not close the descriptor a second time,
    // even when Close reports an error.
    const int fd = fd_;
    fd_ = -1;
    // Linux releases the descriptor even when close reports EINTR: never retry it.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return PathError("close", path_, errno);
    return Error();
  }

 private:
  const std::string path_;
  int fd_;
};

class PosixFileSystem final : public FileSystem {
 public:
  Result<std::unique_ptr<WritableFile>> CreateExclusive(const std::string& path,
                                                        unsigned mode) override {
    // O_EXCL makes any existing path fail with EEXIST, a symlink included, which PathError maps to
    // ErrExist.
    const int fd = openRetrying(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                                static_cast<mode_t>(mode));
    if (fd < 0) return PathError("open", path, errno);
    return std::unique_ptr<WritableFile>(std::make_unique<PosixFile>(path, fd));
  }

  Result<std::unique_ptr<ReadableFile>> OpenForRead(const std::string& path,
                                                    ReadOpen how) override {
    // kAny opens whatever is at the path with no type check, so a FIFO without a writer makes the
    // open block.
    if (how == ReadOpen::kAny) {
      const int fd = openRetrying(path, O_RDONLY | O_CLOEXEC);
      if (fd < 0) return PathError("open", path, errno);
      return std::unique_ptr<ReadableFile>(std::make_unique<PosixReader>(path, fd));
    }
    // The type is judged on the open file, not on a look-up before it, so nothing swapped
    // in between can make the open wait. O_NOCTTY: a terminal there must not become ours.
    const int fd = openRetrying(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return PathError("open", path, errno);
    auto file = std::make_unique<PosixReader>(path, fd);  // closes fd on every way out
    struct stat st {};
    if (::fstat(fd, &st) != 0) return PathError("stat", path, errno);
    if (!S_ISREG(st.st_mode)) {
      return Error::WithCause(path + " is not a regular file", ErrNotRegular());
    }
    // Reads of a regular file never wait anyway; the flag goes so that none of them is
    // ever answered with EAGAIN.
    const int flags = ::fcntl(fd, F_GETFL);
    // Reading the flags first keeps the other status flags and clears only O_NONBLOCK.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      return PathError("open", path, errno);
    }
    return std::unique_ptr<ReadableFile>(std::move(file));
  }

  Result<FileInfo> Stat(const std::string& path, bool follow_links) override {
    struct stat st {};
    if ((follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
      return PathError(follow_links ? "stat" : "lstat", path, errno);
    }
    FileInfo info;
    // FIFOs, sockets and devices match none of these tests and leave info.type at its default.
    if (S_ISREG(st.st_mode)) {
      info.type = FileInfo::Type::kRegular;
    } else if (S_ISDIR(st.st_mode)) {
      info.type = FileInfo::Type::kDirectory;
    } else if (S_ISLNK(st.st_mode)) {
      info.type = FileInfo::Type::kSymlink;
    }
    // Keeps the permission bits plus setuid, setgid and sticky: a mode of 0100644 becomes 0644.
    info.mode = st.st_mode & 07777;
    info.mtime_sec = st.st_mtim.tv_sec;
    return info;
  }

  Error Link(const std::string& from, const std::string& to) override {
    int rc;
    do {
      rc = ::link(from.c_str(), to.c_str());
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      const int err = errno;
      // Only EEXIST gets a sentinel; otherwise the cause is the empty error, so Is(ErrExist()) is
      // false.
      return Error::WithCause("link " + from + " " + to + ": " + ErrnoText(err),
                              err == EEXIST ? ErrExist() : Error());
    }
    return Error();
  }

  Error RemoveAll(const std::string& path) override {
    std::error_code ec;
    // The error_code overload reports failure instead of throwing, and a path that does not exist
    // is not a failure for remove_all.
    std::filesystem::remove_all(path, ec);
    if (ec) return PathError("remove", path, ec.value());
    return Error();
  }

  Result<std::string> MakeTempDir(const std::string& pattern) override {
    std::string buf = pattern;
    // mkdtemp fills in the trailing XXXXXX of the copy in place, so buf then holds the created
    // path.
    if (::mkdtemp(buf.data()) == nullptr) return PathError("mkdir", pattern, errno);
    return buf;
  }

  Result<std::vector<std::string>> ListDir(const std::string& path) override {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return PathError("open", path, errno);
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error; resetting errno to zero before each
    // call tells the two apart.
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
      const std::string_view name = e->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
      errno = 0;
    }
    const int err = errno;
    ::closedir(dir);
    if (err != 0) return PathError("readdir", path, err);
    return names;
  }

  Result<std::unique_ptr<FileLock>> LockFile(const std::string& path, unsigned mode) override {
    // O_CREAT makes the lock file when missing, and nothing removes it afterwards; O_NOFOLLOW
    // refuses a symlink in its place.
    const int fd =
        openRetrying(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode));
    if (fd < 0) return PathError("open", path, errno);
    int rc;
    do {
      // LOCK_NB makes a lock held through another open file fail at once with EWOULDBLOCK, mapped
      // to ErrLocked, instead of waiting.
      rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      const int err = errno;
      ::close(fd);
      return Error::WithCause("lock " + path + ": " + ErrnoText(err),
                              err == EWOULDBLOCK ? ErrLocked() : Error());
    }
    return std::unique_ptr<FileLock>(std::make_unique<PosixLock>(fd));
  }

  Error Rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) {
      // Built with Error::New rather than PathError, so no sentinel is attached: a missing source
      // does not satisfy Is(ErrNotExist()).
      return Error::New("rename " + from + " " + to + ": " + ErrnoText(errno));
    }
    return Error();
  }

  Error Remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return PathError("remove", path, errno);
    return Error();
  }

  Error MakeDirs(const std::string& path, unsigned mode) override {
    struct stat st {};
    // An existing directory is success and an existing non-directory is ENOTDIR; any stat failure
    // goes on to creation.
    if (::stat(path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return Error();
      return PathError("mkdir", path, ENOTDIR);
    }
    // Parents first, then this folder.
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    // Trailing slashes are skipped first, so "a/b/" recurses on "a"; no slash, or only a leading
    // one as in "/a", means there is no parent to make.
    const std::size_t slash = path.rfind('/', end - 1);
    if (slash != std::string::npos && slash > 0) {
      if (Error e = MakeDirs(path.substr(0, slash), mode)) return e;
    }
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) {
      const int err = errno;
      // Someone else may have made it meanwhile.
      if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Error();
      return PathError("mkdir", path, err);
    }
    return Error();
  }

  Error SyncDir(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return PathError("open", path, errno);
    // errno is saved before close, which may overwrite it.
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0) return PathError("sync", path, err);
    return Error();
  }
};

}  // namespace

FileSystem& RealFileSystem() {
  // A single process-wide instance; the class has no state of its own.
  static PosixFileSystem fs;
  return fs;
}

std::string ErrnoText(int errnum) {
  char buf[256];
  std::string text = ::strerror_r(errnum, buf, sizeof buf);  // GNU form: returns the text
  // Only the first letter is lowered so the text can follow a colon: "No such file or directory"
  // becomes "no such file or directory".
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

Error ReadFileBoundedInto(FileSystem& fs, const std::string& path, std::size_t limit,
                          std::string* out, ReadOpen how) {
  // out is cleared first, and on an error it keeps whatever was read before the failure.
  out->clear();
  Result<std::unique_ptr<ReadableFile>> file = fs.OpenForRead(path, how);
  if (!file.ok()) return file.error();
  // One byte past the limit tells a file at the limit from a larger one.
  const std::size_t most = limit == std::string::npos ? limit : limit + 1;
  constexpr std::size_t kChunk = 16384;
  while (true) {
    // Capacity doubles from a 16384-byte floor but is never asked beyond most: with limit 100 the
    // first request is 101 bytes; with no limit the requests go 16384, 32768, 65536 and so on.
    if (out->size() == out->capacity() || out->capacity() < std::min(most, kChunk)) {
      out->reserve(std::min(most, std::max(out->capacity() * 2, kChunk)));
    }
    const std::size_t got = out->size();
    // room stops at the smaller of capacity and most, so the total read never passes limit + 1
    // bytes.
    const std::size_t room = std::min(out->capacity(), most) - got;
    out->resize(got + room);  // within the capacity: no reallocation
    Result<std::size_t> n = (*file)->Read(out->data() + got, room);
    // Shrinks back to the bytes actually read; on a read error the earlier bytes stay in out.
    out->resize(got + (n.ok() ? *n : 0));
    if (!n.ok()) return n.error();
    if (*n == 0) return Error();
    if (out->size() > limit) {
      return Error::WithCause(
          "read " + path + ": file is larger than " + std::to_string(limit) + " bytes",
          ErrFileTooLarge());
    }
  }
}

Result<std::string> ReadFileBounded(FileSystem& fs, const std::string& path, std::size_t limit,
                                    ReadOpen how) {
  std::string data;
  if (Error err = ReadFileBoundedInto(fs, path, limit, &data, how)) return err;
  return data;
}

Result<std::string> ReadFileBounded(const std::string& path, std::size_t limit) {
  return ReadFileBounded(RealFileSystem(), path, limit);
}

// Trailing slashes are ignored and repeated slashes before the last part collapse: "a/b" and
// "a//b/" give "a", "/a" and "///" give "/", and "b" and "" give ".".
std::string FolderOf(const std::string& path) {
  const std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? "." : "/";
  const std::size_t slash = path.rfind('/', end);
  if (slash == std::string::npos) return ".";
  const std::size_t last = path.find_last_not_of('/', slash);
  return last == std::string::npos ? "/" : path.substr(0, last + 1);
}

Error PathError(std::string_view op, std::string_view path, int errnum) {
  std::string text(op);
  text += ' ';
  text += path;
  text += ": ";
  text += ErrnoText(errnum);
  // Only ENOENT, EEXIST and ELOOP get sentinels, so callers can test Is(ErrNotExist()) and the
  // like; every other errno yields a plain error.
  switch (errnum) {
    case ENOENT:
      return Error::WithCause(std::move(text), ErrNotExist());
    case EEXIST:
      return Error::WithCause(std::move(text), ErrExist());
    case ELOOP:
      return Error::WithCause(std::move(text), ErrSymlink());
    default:
      return Error::New(std::move(text));
  }
}

}  // namespace base
