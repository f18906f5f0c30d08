#include "node/probenode/node_signer.h"

#include <sys/stat.h>

#include <cerrno>

#include "node/base/file_system.h"
#include "node/base/format.h"
#include "node/dpwire/crypto.h"
#include "node/dpwire/keys.h"
#include "node/probenode/errors.h"
#include "node/wallet/wallet.h"

namespace probenode {

base::Result<std::shared_ptr<const dpwire::Signer>> LoadNodeSigner(const std::string& path) {
  if (path.empty()) return base::Error::New("probenode: wallet path required");
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    const int err = errno;
    if (err == ENOENT) return ErrNoNodeIdentity;
    return base::Error::Wrap("probenode: identity", base::PathError("stat", path, err));
  }
  const unsigned perm = info.st_mode & 0777;
  if ((perm & 077) != 0) {
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return base::Error::New(base::Format(
        "probenode: %s is readable by other users (mode %o); it must be 0600", name, perm));
  }
  base::Result<wallet::KeyPair> pair = wallet::Load(path, wallet::PasswordFromEnvironment());
  if (!pair.ok()) return base::Error::Wrap("probenode: identity", pair.error());
  if (pair->private_key.size() != 64) {
    return base::Error::New("probenode: identity: the wallet does not hold an Ed25519 node key");
  }
  base::Result<std::shared_ptr<const dpwire::Signer>> signer =
      dpwire::NewEd25519Signer(pair->private_key.span());
  if (!signer.ok()) return base::Error::Wrap("probenode: identity", signer.error());
  if (dpwire::NodeIDOf((*signer)->Public()) != "0x" + dpwire::HexEncode(pair->public_key)) {
    return base::Error::New("probenode: identity: the key does not derive its own NodeID");
  }
  return signer;
}

}  // namespace probenode
