#include "node/desktopnode/identity/identity.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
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

base::Error identityError(const base::Error& cause) { return base::Error::Wrap("identity", cause); }

// The temporary folder goes away on every way out of createExclusive.
class TempFolder {
 public:
  TempFolder(base::FileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
  ~TempFolder() { (void)fs_.RemoveAll(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  base::FileSystem& fs_;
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

base::Result<std::shared_ptr<const dpwire::Signer>> loadKey(const std::string& path,
                                                            base::FileSystem& fs) {
  base::Result<std::shared_ptr<const dpwire::Signer>> key = wallet::LoadNodeKey(path, fs);
  if (!key.ok()) return keyFileError(path, key.error());
  return key;
}

}  // namespace

base::Error checkPrivate(const std::string& path, base::FileSystem& fs) {
  base::Error err = wallet::CheckPrivate(path, fs);
  return err ? keyFileError(path, err) : err;
}

base::Result<bool> createExclusive(const std::string& path, base::FileSystem& fs) {
  const std::string folder = base::FolderOf(path);
  if (base::Error err = fs.MakeDirs(folder, 0700)) return err;

  base::Result<wallet::KeyPair> pair = wallet::New();
  if (!pair.ok()) return pair.error();

  // The creator's pid in the name tells a later start whether the folder is still in use.
  const std::string pattern =
      folder + "/" + std::string(kKeyStagingPrefix) + std::to_string(::getpid()) + "-XXXXXX";
  // The folder is made with mode 0700, so the key inside is never open to others.
  base::Result<std::string> made = fs.MakeTempDir(pattern);
  if (!made.ok()) return made.error();
  TempFolder tmp(fs, std::move(made).value());

  const std::string staged = tmp.path() + "/wallet";
  if (base::Error err = wallet::Save(*pair, staged, wallet::PasswordFromEnvironment(), fs)) {
    return err;
  }

  // The link is the one decision point between concurrent creators: it never replaces a
  // file that is there, so exactly one of them wins.
  if (base::Error err = fs.Link(staged, path)) {
    if (err.Is(base::ErrExist())) return false;
    return err;
  }
  // The new name must survive a power cut as the key file does, or the node would announce
  // an identity that could vanish.
  if (base::Error err = wallet::SyncFolderOf(fs, path)) return err;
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

void removeStaleKeyStaging(const std::string& path, base::FileSystem& fs) {
  const std::string folder = base::FolderOf(path);
  base::Result<std::vector<std::string>> names = fs.ListDir(folder);
  if (!names.ok()) return;
  for (const std::string& entry : *names) {
    if (!entry.starts_with(kKeyStagingPrefix) || stagingInUse(entry)) continue;
    // A link named like a staging folder is not one: neither it nor its target is touched.
    // RemoveAll never follows links inside the folder, so a hard or symbolic link to the
    // live key goes as a name only.
    const std::string staging = (folder == "/" ? "/" : folder + "/") + entry;
    base::Result<base::FileInfo> info = fs.Stat(staging, /*follow_links=*/false);
    if (!info.ok() || info->type != base::FileInfo::Type::kDirectory) continue;
    (void)fs.RemoveAll(staging);
  }
}

base::Result<std::shared_ptr<const canonicalnode::Signer>> loadSigner(const std::string& path,
                                                                      base::FileSystem& fs) {
  base::Result<std::shared_ptr<const dpwire::Signer>> key = loadKey(path, fs);
  if (!key.ok()) return key.error();
  auto signer = canonicalnode::SignerOver(*key);
  if (!signer.ok()) return identityError(signer.error());
  return signer;
}

base::Result<std::shared_ptr<const canonicalnode::Signer>> loadNodeKey(const std::string& path,
                                                                       base::FileSystem& fs) {
  if (path.empty()) return base::Error::New("identity: wallet path required");
  base::Result<base::FileInfo> info = fs.Stat(path, /*follow_links=*/true);
  if (!info.ok()) {
    if (info.error().Is(base::ErrNotExist())) return errNoNodeKey;
    return identityError(info.error());
  }
  return loadSigner(path, fs);
}

base::Result<Identity> LoadOrCreateIdentity(const std::string& path, base::FileSystem& fs) {
  if (path.empty()) return base::Error::New("identity: wallet path required");
  Identity id;
  base::Result<base::FileInfo> info = fs.Stat(path, /*follow_links=*/true);
  if (!info.ok()) {
    if (!info.error().Is(base::ErrNotExist())) return identityError(info.error());
    base::Result<bool> created = createExclusive(path, fs);
    if (!created.ok()) return identityError(created.error());
    id.Created = *created;
  }
  base::Result<std::shared_ptr<const dpwire::Signer>> key = loadKey(path, fs);
  if (!key.ok()) return key.error();
  info = fs.Stat(path, /*follow_links=*/true);
  if (info.ok()) id.Since = info->mtime_sec;
  id.NodeID = dpwire::NodeIDOf((*key)->Public());
  id.Key = std::move(key).value();
  return id;
}

}  // namespace desktopnode
