// The node's identity: its Ed25519 key in the node key file and the NodeID derived from it.
// The key is made exactly once per path, also when several processes start at once, and a
// key file that other users could read is refused. Any thread; no shared state.
#ifndef NODE_DESKTOPNODE_IDENTITY_IDENTITY_H_
#define NODE_DESKTOPNODE_IDENTITY_IDENTITY_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "node/base/error.h"
#include "node/base/file_system.h"
#include "node/canonicalnode/signer.h"
#include "node/dpwire/sign.h"

namespace desktopnode {

struct Identity {
  std::string NodeID;      // "0x" and the 64 lowercase hex digits of the public key
  bool Created = false;    // this call made the key file
  std::int64_t Since = 0;  // the key file's modification time, Unix seconds; 0 when unknown
  // The key loaded from the file, handed to every role so none reads the file again; null
  // in an identity made by hand, whose roles then load the key themselves.
  std::shared_ptr<const dpwire::Signer> Key;
};

// "this node has no key yet: start the node once first (it makes its own key; binding never
// creates one)": loadNodeKey found no key file. Compare with Is.
extern const base::Error errNoNodeKey;

// Loads the key file at path, creating it first when it does not exist (see
// createExclusive). Every failure begins "identity: ".
base::Result<Identity> LoadOrCreateIdentity(const std::string& path,
                                            base::FileSystem& fs = base::RealFileSystem());

// Loads the key file at path and never creates one: a missing file is errNoNodeKey.
base::Result<std::shared_ptr<const canonicalnode::Signer>> loadNodeKey(
    const std::string& path, base::FileSystem& fs = base::RealFileSystem());

// The common load (wallet::LoadNodeKey, in this package's words): checkPrivate, the key
// file read (with VELMO_WALLET_PASSWORD for an encrypted one), the signer, and the check
// that the key derives its own NodeID.
base::Result<std::shared_ptr<const canonicalnode::Signer>> loadSigner(
    const std::string& path, base::FileSystem& fs = base::RealFileSystem());

// Makes a fresh key and puts it at path unless a file is there already: the key is saved
// in a temporary folder ".new-key-<pid>-<random>" beside path and hard-linked into place, so a
// key file at path is never overwritten nor seen half-written. True when this call made the
// link; false (no error) when another process won the race. The temporary folder is always
// removed. A failure before the link leaves no key at path; one of the folder's sync after
// it is reported with the whole key in place. Errors are returned without the "identity: "
// prefix.
base::Result<bool> createExclusive(const std::string& path,
                                   base::FileSystem& fs = base::RealFileSystem());

// The start of createExclusive's temporary folder names.
inline constexpr std::string_view kKeyStagingPrefix = ".new-key-";

// Removes the temporary key folders beside path that a createExclusive killed midway left
// (they may hold a whole private key, or a second name of the key file): every one whose
// creator is no longer running. The key file itself is never touched. Errors are ignored;
// what cannot be removed stays for a later start.
void removeStaleKeyStaging(const std::string& path, base::FileSystem& fs = base::RealFileSystem());

// Refuses a key file with any group or other permission bit; the file is left as it is.
base::Error checkPrivate(const std::string& path, base::FileSystem& fs = base::RealFileSystem());

}  // namespace desktopnode

#endif  // NODE_DESKTOPNODE_IDENTITY_IDENTITY_H_
