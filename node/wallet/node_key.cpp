/*
 * Turns a node key file into a shared signer, through four checks that stop at the first failure.
 * CheckPrivate refuses a missing file, a file that is not regular, or one with group or other
 * bits. Load then reads and parses it, and the key must be Ed25519-sized. Last, the signer's
 * NodeID must match the stored public key.
 */
#include "node/wallet/node_key.h"

#include "node/base/file_system.h"
#include "node/base/format.h"
#include "node/dpwire/crypto.h"
#include "node/dpwire/keys.h"
#include "node/wallet/wallet.h"

namespace wallet {

const base::Error ErrNodeKeyMissing = base::Error::Sentinel("no node key file at this path");
const base::Error ErrNodeKeyOpenToOthers =
    base::Error::Sentinel("the node key file is readable by other users");

namespace {

// Trailing slashes are stripped first, so "/k/wallet/" gives "wallet"; a path without a slash is
// returned whole.
std::string baseName(const std::string& path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const std::size_t slash = path.rfind('/', end - 1);
  const std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(begin, end - begin);
}

}  // namespace

base::Error CheckPrivate(const std::string& path, base::FileSystem& fs) {
  // Following links means a link to a private file passes, judged by its target's mode.
  base::Result<base::FileInfo> info = fs.Stat(path, /*follow_links=*/true);
  if (!info.ok()) {
    if (info.error().Is(base::ErrNotExist())) return ErrNodeKeyMissing;
    return info.error();
  }
  if (info->type != base::FileInfo::Type::kRegular) {
    return base::Error::WithCause(path + " is not a regular file", base::ErrNotRegular());
  }
  const unsigned perm = info->mode & 0777;
  // A group or other bit refuses the file. For mode 0640, 0640 & 077 = 040, which is not zero.
  if ((perm & 077) != 0) {
    return base::Error::WithCause(
        base::Format("%s is readable by other users (mode %o); it must be 0600", baseName(path),
                     perm),
        ErrNodeKeyOpenToOthers);
  }
  return base::Error();
}

base::Result<std::shared_ptr<const dpwire::Signer>> LoadNodeKey(const std::string& path,
                                                                base::FileSystem& fs) {
  // The permission check comes first, so a file open to others is refused before its contents are
  // read.
  if (base::Error err = CheckPrivate(path, fs)) return err;
  base::Result<KeyPair> pair = Load(path, PasswordFromEnvironment(), fs);
  if (!pair.ok()) return pair.error();
  if (pair->private_key.size() != dpwire::kEd25519PrivateSize) {
    return base::Error::New("the wallet does not hold an Ed25519 node key");
  }
  base::Result<std::shared_ptr<const dpwire::Signer>> signer =
      dpwire::NewEd25519Signer(pair->private_key.span());
  if (!signer.ok()) return signer.error();
  // Both sides are NodeID texts: the signer's, and "0x" followed by the stored public key's hex.
  if (dpwire::NodeIDOf((*signer)->Public()) != "0x" + dpwire::HexEncode(pair->public_key)) {
    return base::Error::New("the key does not derive its own NodeID");
  }
  return signer;
}

}  // namespace wallet
