#include "node/desktopnode/identity/identity.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "node/base/file_system.h"
#include "node/base/format.h"
#include "node/canonicalnode/identity.h"
#include "node/dpwire/keys.h"
#include "node/wallet/node_key.h"
#include "node/wallet/wallet.h"

namespace desktopnode {

const base::Error errNoNodeKey = base::Error::Sentinel(
    "this node has no key yet: start the node once first (it makes its own key; binding never "
    "creates one)");

namespace {

// The folder part of path: "." for a bare file name, "/" for a file in the root.
std::string folderOf(const std::string& path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const std::size_t slash = path.rfind('/', end - 1);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

base::Error identityError(const base::Error& cause) { return base::Error::Wrap("identity", cause); }

// The temporary folder goes away on every way out of createExclusive.
class TempFolder {
 public:
  explicit TempFolder(std::string path) : path_(std::move(path)) {}
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The node key loader's errors in this package's words.
base::Error keyFileError(const std::string& path, const base::Error& err) {
  if (err.Is(wallet::ErrNodeKeyMissing)) {
    return identityError(base::PathError("stat", path, ENOENT));
  }
  if (err.Is(wallet::ErrNodeKeyOpenToOthers)) {
    return base::Error::New("identity: " + err.text() +
                            " \u2014 fix the mode, the key is kept as is");
  }
  return identityError(err);
}

base::Result<std::shared_ptr<const dpwire::Signer>> loadKey(const std::string& path) {
  base::Result<std::shared_ptr<const dpwire::Signer>> key = wallet::LoadNodeKey(path);
  if (!key.ok()) return keyFileError(path, key.error());
  return key;
}

}  // namespace

base::Error checkPrivate(const std::string& path) {
  base::Error err = wallet::CheckPrivate(path);
  return err ? keyFileError(path, err) : err;
}

base::Result<bool> createExclusive(const std::string& path) {
  const std::string folder = folderOf(path);
  if (base::Error err = base::RealFileSystem().MakeDirs(folder, 0700)) return err;

  base::Result<wallet::KeyPair> pair = wallet::New();
  if (!pair.ok()) return pair.error();

  // The creator's pid in the name tells a later start whether the folder is still in use.
  std::string pattern =
      folder + "/" + std::string(kKeyStagingPrefix) + std::to_string(::getpid()) + "-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  // mkdtemp makes the folder with mode 0700, so the key inside is never open to others.
  if (::mkdtemp(buf.data()) == nullptr) return base::PathError("mkdir", pattern, errno);
  TempFolder tmp(buf.data());

  const std::string staged = tmp.path() + "/wallet";
  if (base::Error err = wallet::Save(*pair, staged, wallet::PasswordFromEnvironment())) return err;

  // The link is the one decision point between concurrent creators: it never replaces a
  // file that is there, so exactly one of them wins.
  int rc;
  do {
    rc = ::link(staged.c_str(), path.c_str());
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int err = errno;
    if (err == EEXIST) return false;
    return base::Error::New("link " + staged + " " + path + ": " + base::ErrnoText(err));
  }
  // The new name must survive a power cut as the key file does, or the node would announce
  // an identity that could vanish.
  if (base::Error err = wallet::SyncFolderOf(path)) return err;
  return true;
}

namespace {

// Whether the staging folder named entry may still be in use: its creator's pid is alive.
// A name without a pid comes from an earlier build, which named its folders
// ".new-key-XXXXXX"; it is treated as abandoned.
bool stagingInUse(std::string_view entry) {
  entry.remove_prefix(kKeyStagingPrefix.size());
  const std::size_t dash = entry.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash > 9) return false;
  pid_t pid = 0;
  for (char c : entry.substr(0, dash)) {
    if (c < '0' || c > '9') return false;
    pid = pid * 10 + (c - '0');
  }
  if (pid <= 0) return false;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

void removeStaleKeyStaging(const std::string& path) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folderOf(path), ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (!entry.starts_with(kKeyStagingPrefix) || stagingInUse(entry)) continue;
    // A link named like a staging folder is not one: neither it nor its target is touched.
    // remove_all never follows links inside the folder, so a hard or symbolic link to the
    // live key goes as a name only.
    struct stat st;
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    std::error_code ignored;
    std::filesystem::remove_all(it->path(), ignored);
  }
}

base::Result<std::shared_ptr<const canonicalnode::Signer>> loadSigner(const std::string& path) {
  base::Result<std::shared_ptr<const dpwire::Signer>> key = loadKey(path);
  if (!key.ok()) return key.error();
  auto signer = canonicalnode::SignerOver(*key);
  if (!signer.ok()) return identityError(signer.error());
  return signer;
}

base::Result<std::shared_ptr<const canonicalnode::Signer>> loadNodeKey(const std::string& path) {
  if (path.empty()) return base::Error::New("identity: wallet path required");
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return errNoNodeKey;
    return identityError(base::PathError("stat", path, errno));
  }
  return loadSigner(path);
}

base::Result<Identity> LoadOrCreateIdentity(const std::string& path) {
  if (path.empty()) return base::Error::New("identity: wallet path required");
  Identity id;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return identityError(base::PathError("stat", path, errno));
    base::Result<bool> created = createExclusive(path);
    if (!created.ok()) return identityError(created.error());
    id.Created = *created;
  }
  base::Result<std::shared_ptr<const dpwire::Signer>> key = loadKey(path);
  if (!key.ok()) return key.error();
  if (::stat(path.c_str(), &st) == 0) id.Since = st.st_mtim.tv_sec;
  id.NodeID = dpwire::NodeIDOf((*key)->Public());
  id.Key = std::move(key).value();
  return id;
}

}  // namespace desktopnode
