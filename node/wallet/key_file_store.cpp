#include "node/wallet/key_file_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace wallet {
namespace {

// The operating system's reason in the lower-case form the daemon's texts use.
std::string reason(int err) {
  std::string text = std::generic_category().message(err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
      !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

base::Error osError(std::string_view op, const std::string& path, int err) {
  return base::Error::New(std::string(op) + " " + path + ": " + reason(err));
}

base::Error mkdirAll(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    return S_ISDIR(st.st_mode) ? base::Error() : osError("mkdir", dir, ENOTDIR);
  }
  std::string parent = folderOf(dir);
  if (parent != dir && parent != ".") {
    if (base::Error err = mkdirAll(parent)) return err;
  }
  if (::mkdir(dir.c_str(), 0700) != 0) {
    int err = errno;
    // Another process may have made it in the meantime.
    if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return osError("mkdir", dir, err);
  }
  return {};
}

base::Error writeAll(int fd, const std::string& data, const std::string& path) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return osError("write", path, errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

int openExclusive(const std::string& path, int* err) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) *err = errno;
  return fd;
}

base::Result<std::string> randomDecimal() {
  std::uint8_t raw[4];
  if (base::Error err = dpwire::RandomBytes(raw)) return err;
  std::uint32_t n = raw[0] << 24 | raw[1] << 16 | raw[2] << 8 | raw[3];
  return std::to_string(n);
}

// Creates ".wallet-<random decimal>.tmp" beside path.
base::Result<std::pair<int, std::string>> createTemp(const std::string& folder) {
  base::Error last;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto suffix = randomDecimal();
    if (!suffix.ok()) return suffix.error();
    std::string temp = (folder == "." ? "" : folder + "/") + ".wallet-" + *suffix + ".tmp";
    int err = 0;
    int fd = openExclusive(temp, &err);
    if (fd >= 0) return std::make_pair(fd, temp);
    last = osError("open", temp, err);
    if (err != EEXIST) return last;
  }
  return last;
}

}  // namespace

std::string folderOf(const std::string& path) {
  std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? "." : "/";
  std::size_t slash = path.rfind('/', end);
  if (slash == std::string::npos) return ".";
  std::size_t last = path.find_last_not_of('/', slash);
  return last == std::string::npos ? "/" : path.substr(0, last + 1);
}

base::Result<SecretText> readBounded(const std::string& path, std::size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return osError("open", path, errno);
  // One byte past the limit tells a file at the limit from a larger one.
  SecretText text(std::string(limit + 1, '\0'));
  std::string& buf = text.mutable_str();
  std::size_t got = 0;
  while (got < buf.size()) {
    ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return osError("read", path, err);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got > limit) return base::Error::New("larger than " + std::to_string(limit) + " bytes");
  buf.resize(got);  // shrinking keeps the buffer, so the wipe still covers what was read
  return text;
}

base::Result<int> createExclusiveFile(const std::string& path) {
  int err = 0;
  int fd = openExclusive(path, &err);
  if (fd < 0) return osError("open", path, err);
  return fd;
}

base::Error saveKeyFile(const KeyPair& pair, const std::string& path,
                        const std::optional<std::string>& password, const SaveOptions& options) {
  if (pair.private_key.empty()) return base::Error::New("wallet: nil keypair");
  // A pair that does not derive its own public key would be written but never load again.
  if (!derivesOwnPublicKey(pair.private_key.span(), pair.public_key)) {
    return base::Error::New("wallet: key pair does not derive its own public key");
  }
  std::string folder = folderOf(path);
  if (base::Error err = mkdirAll(folder)) {
    return base::Error::Wrap("wallet: mkdir " + folder, err);
  }
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return base::Error::New("wallet: " + path + " exists and is not a regular file");
  }

  SecretText body;
  if (password && !password->empty()) {
    auto v3 = encryptV3Body(pair, *password, options.now);
    if (!v3.ok()) return v3.error();
    body = SecretText(std::move(*v3));
  } else {
    body = encodeV2Body(pair, options.now);
  }

  auto temp = createTemp(folder);
  if (!temp.ok()) return base::Error::Wrap("wallet: tempfile", temp.error());
  auto [fd, temp_path] = *temp;
  if (base::Error err = writeAll(fd, body.str(), temp_path)) {
    ::close(fd);
    ::unlink(temp_path.c_str());
    return base::Error::Wrap("wallet: write tempfile", err);
  }
  if (::fsync(fd) != 0) {
    base::Error err = osError("sync", temp_path, errno);
    ::close(fd);
    ::unlink(temp_path.c_str());
    return base::Error::Wrap("wallet: fsync", err);
  }
  if (::close(fd) != 0) {
    base::Error err = osError("close", temp_path, errno);
    ::unlink(temp_path.c_str());
    return base::Error::Wrap("wallet: close tempfile", err);
  }
  base::Error renamed;
  if (options.before_rename) renamed = options.before_rename(temp_path);
  if (!renamed && ::rename(temp_path.c_str(), path.c_str()) != 0) {
    renamed = base::Error::New("rename " + temp_path + " " + path + ": " + reason(errno));
  }
  if (renamed) {
    ::unlink(temp_path.c_str());
    return base::Error::Wrap("wallet: rename " + temp_path + " -> " + path, renamed);
  }
  // Without this the rename may not survive a power cut, and a NodeID already shown to
  // the user would belong to a key that is gone.
  if (base::Error err = SyncFolderOf(path)) return base::Error::Wrap("wallet: sync folder", err);
  return {};
}

base::Error SyncFolderOf(const std::string& path) {
  std::string folder = folderOf(path);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return osError("open", folder, errno);
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    return osError("sync", folder, err);
  }
  ::close(fd);
  return {};
}

}  // namespace wallet
