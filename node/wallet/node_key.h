// The one reader of the node key file for every role of the node: the file's permission
// check, the read (with the password of the environment for an encrypted file), the signer
// and the check that the key derives its own NodeID. The roles load the key once and share
// the signer. No shared state; call it from the thread that owns the environment.
#ifndef NODE_WALLET_NODE_KEY_H_
#define NODE_WALLET_NODE_KEY_H_

#include <memory>
#include <string>

#include "node/base/error.h"
#include "node/base/file_system.h"
#include "node/dpwire/sign.h"

namespace wallet {

// No key file at the path. Callers report it in their own words; compare with Is.
extern const base::Error ErrNodeKeyMissing;
// The cause of the error for a key file that group or others may read.
extern const base::Error ErrNodeKeyOpenToOthers;

// Refuses anything at path but a regular file, after following a link ("<path> is not a
// regular file", caused by base::ErrNotRegular), and a key file with any group or other
// permission bit ("<name> is readable by other users (mode <octal>); it must be 0600",
// caused by ErrNodeKeyOpenToOthers); the file is left as it is. A file that is not there is
// ErrNodeKeyMissing, any other stat failure the path error.
base::Error CheckPrivate(const std::string& path, base::FileSystem& fs = base::RealFileSystem());

// CheckPrivate, then the key file read with the environment's password, then the signer
// over its Ed25519 key, checked to derive the file's own public key. Errors carry no
// prefix, so each caller names itself; the file is never written.
base::Result<std::shared_ptr<const dpwire::Signer>> LoadNodeKey(
    const std::string& path, base::FileSystem& fs = base::RealFileSystem());

}  // namespace wallet

#endif  // NODE_WALLET_NODE_KEY_H_
