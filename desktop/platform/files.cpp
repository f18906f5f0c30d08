#include "desktop/platform/files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vk {
namespace {

std::string errorText(int err) { return std::strerror(err); }

std::string folderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string randomSuffix() {
  unsigned char bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // Without randomness the clock still varies between tries, and O_EXCL refuses a clash.
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    auto mix =
        static_cast<std::uint64_t>(ts.tv_nsec) ^ (static_cast<std::uint64_t>(::getpid()) << 20);
    std::memcpy(bytes, &mix, sizeof bytes);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xf]);
  }
  return out;
}

// Why the file `st` describes is not one the app may use; none when it is.
std::optional<std::string> refusal(const struct stat& st, Owner owner) {
  if (!S_ISREG(st.st_mode)) return std::string("Not a regular file");
  if (owner == Owner::thisUser && st.st_uid != ::geteuid()) {
    return std::string("Not owned by this user");
  }
  return std::nullopt;
}

// The one way the app opens a file. O_NONBLOCK lets a FIFO at the path open at once (or
// fail, for writing) instead of waiting for a partner, and a device open without becoming a
// controlling terminal; fstat then refuses both. The descriptor with `*st` filled in, or -1
// with `*error` set.
Fd openChecked(const std::string& path, int flags, Links links, Owner owner, struct stat* st,
               std::string* error) {
  flags |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (links == Links::refuse) flags |= O_NOFOLLOW;
  Fd fd(::open(path.c_str(), flags, 0600));
  if (fd.get() < 0 || ::fstat(fd.get(), st) != 0) {
    *error = errorText(errno);
    return Fd();
  }
  if (auto why = refusal(*st, owner)) {
    *error = std::move(*why);
    return Fd();
  }
  // A later write to it (the daemon's output) is meant to wait rather than fail.
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    *error = errorText(errno);
    return Fd();
  }
  return fd;
}

}  // namespace

Fd openRegularFile(const std::string& path, int flags, Links links, Owner owner,
                   std::string* error) {
  struct stat st {};
  std::string ignored;
  return openChecked(path, flags, links, owner, &st, error != nullptr ? error : &ignored);
}

FileRead readFileCapped(const std::string& path, std::size_t cap, Links links, Owner owner) {
  FileRead result;
  struct stat st {};
  const Fd fd = openChecked(path, O_RDONLY, links, owner, &st, &result.error);
  if (fd.get() < 0) return result;
  if (static_cast<std::uint64_t>(st.st_size) > cap) {
    result.error = errorText(EFBIG);
    return result;
  }
  std::string bytes;
  // One byte past the cap tells a file that grew since the fstat from one that fits.
  const std::size_t want = cap + 1;
  bytes.resize(std::min<std::size_t>(want, static_cast<std::size_t>(st.st_size) + 4096));
  std::size_t have = 0;
  for (;;) {
    if (have == bytes.size()) {
      if (bytes.size() >= want) break;
      bytes.resize(std::min(want, bytes.size() * 2));
    }
    ssize_t n = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.error = errorText(errno);
      return result;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  if (have > cap) {
    result.error = errorText(EFBIG);
    return result;
  }
  bytes.resize(have);
  result.bytes = std::move(bytes);
  result.identity = FileIdentity{st.st_dev, st.st_ino};
  return result;
}

bool removeAnyAt(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return true;
  return errno == EISDIR && ::rmdir(path.c_str()) == 0;
}

bool removeFileIfSame(const std::string& path, const FileIdentity& identity) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || FileIdentity{st.st_dev, st.st_ino} != identity) {
    return false;
  }
  return ::unlink(path.c_str()) == 0;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool writeFileAtomic(const std::string& path, const std::string& bytes, std::string* error) {
  // Why the write failed: the first failure, as the platform says it.
  const auto failed = [error](int why) {
    if (error != nullptr) *error = errorText(why);
    return false;
  };
  const std::string folder = folderOf(path);
  std::string temp;
  Fd fd;
  for (int attempt = 0; attempt < 8 && !fd.valid(); ++attempt) {
    temp = path + ".tmp-" + randomSuffix();
    fd = Fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid() && errno != EEXIST) return failed(errno);
  }
  if (!fd.valid()) return failed(errno);
  int why = 0;
  if (!writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0) why = errno;
  if (!fd.close() && why == 0) why = errno;
  if (why == 0 && ::rename(temp.c_str(), path.c_str()) != 0) why = errno;
  if (why != 0) {
    ::unlink(temp.c_str());
    return failed(why);
  }
  // The rename itself lasts only once the folder is on disk; a failure here loses nothing
  // that a reader could see, so it does not fail the write.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return true;
}

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

FileKind fileKindAt(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0)
    return refusal(st, Owner::anyone) ? FileKind::other : FileKind::regular;
  if (errno != ENOENT) return FileKind::other;
  // A dangling link: whoever writes through it creates a file wherever it points.
  return ::lstat(path.c_str(), &st) == 0 ? FileKind::other : FileKind::missing;
}

std::optional<std::uint64_t> fileSize(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool pathExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

Fd openForAppend(const std::string& path) {
  return openRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, Links::refuse, Owner::thisUser);
}

std::optional<FolderFailure> makeFolder(const std::string& path, Parents parents) {
  // From the folder up to the first that exists: what is to be made, innermost first.
  std::vector<std::string> missing;
  struct stat st {};
  for (std::string p = path;;) {
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return FolderFailure{ENOTDIR, p};
      break;
    }
    if (errno != ENOENT) return FolderFailure{errno, p};
    missing.push_back(p);
    const std::size_t slash = p.find_last_of('/');
    if (parents == Parents::mustExist || slash == std::string::npos || slash == 0) break;
    p.resize(slash);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0) {
      // Made by someone else in the meantime: as good as made here.
      if (errno == EEXIST && isFolder(*it)) continue;
      return FolderFailure{errno, *it};
    }
    // This folder is new, so its mode is ours to set.
    if (::chmod(it->c_str(), 0700) != 0) return FolderFailure{errno, *it};
  }
  return std::nullopt;
}

}  // namespace vk
