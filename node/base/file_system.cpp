#include "node/base/file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

namespace base {
namespace {

class PosixFile final : public WritableFile {
 public:
  PosixFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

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
    int fd;
    do {
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                  static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return PathError("open", path, errno);
    return std::unique_ptr<WritableFile>(std::make_unique<PosixFile>(path, fd));
  }

  Error Rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) {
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
    if (::stat(path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return Error();
      return PathError("mkdir", path, ENOTDIR);
    }
    // Parents first, then this folder.
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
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
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0) return PathError("sync", path, err);
    return Error();
  }
};

}  // namespace

FileSystem& RealFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

std::string ErrnoText(int errnum) {
  char buf[256];
  std::string text = ::strerror_r(errnum, buf, sizeof buf);  // GNU form: returns the text
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

Result<std::string> ReadFileBounded(const std::string& path, std::size_t limit) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return PathError("open", path, errno);
  std::string data;
  char buf[16384];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return PathError("read", path, err);
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    if (data.size() > limit) {
      ::close(fd);
      return Error::New("read " + path + ": file is larger than " + std::to_string(limit) +
                        " bytes");
    }
  }
  ::close(fd);
  return data;
}

Error PathError(std::string_view op, std::string_view path, int errnum) {
  std::string text(op);
  text += ' ';
  text += path;
  text += ": ";
  text += ErrnoText(errnum);
  return Error::New(std::move(text));
}

}  // namespace base
