// The node key file: one Ed25519 key pair, made here, written atomically and durably in the
// JSON form (v2) or, with a password, the password-encrypted form (v3), and read back in
// any of its three forms (plain hex v1, v2, v3). No shared state; any thread, but one Save
// per path at a time is the caller's duty.
#ifndef NODE_WALLET_WALLET_H_
#define NODE_WALLET_WALLET_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "node/base/error.h"
#include "node/base/file_system.h"
#include "node/dpwire/crypto.h"

namespace wallet {

struct KeyPair {
  std::array<std::uint8_t, dpwire::kEd25519PublicSize> public_key{};
  // The 32-byte seed followed by the 32-byte public key; wiped when the pair goes away.
  dpwire::SecretBytes private_key;
};

// The environment variable whose value encrypts new key files and opens v3 ones. The library
// never reads it itself: callers pass the password (PasswordFromEnvironment) in.
inline constexpr char kPasswordVariable[] = "VELMO_WALLET_PASSWORD";

// The value of kPasswordVariable, or nullopt when it is unset or empty. Reads the process
// environment: call it from the thread that owns the environment (the daemon's start).
std::optional<std::string> PasswordFromEnvironment();

// A fresh key pair from the system's cryptographic random source.
base::Result<KeyPair> New();

// Reads the key file at path in any form. password opens a v3 file (nullopt or empty: a v3
// file is refused). Every form is checked to derive its own public key from the seed. Error
// texts name the path but never key material nor any excerpt of the file.
base::Result<KeyPair> Load(const std::string& path, const std::optional<std::string>& password,
                           base::FileSystem& fs = base::RealFileSystem());

// Writes pair to path: v3 under a non-empty password, else v2. The file is written to a
// temporary file (mode 0600) in the same folder, flushed, renamed over path and the folder
// flushed, so path holds either the old file or the whole new one, also after a power cut.
// Missing folders are made with mode 0700. A failed Save leaves no temporary file behind and
// does not touch an existing file at path; a failure is never reported as success.
base::Error Save(const KeyPair& pair, const std::string& path,
                 const std::optional<std::string>& password,
                 base::FileSystem& fs = base::RealFileSystem());

// Flushes the folder that holds path, so a rename or link into it that already happened
// survives a power cut. For callers that link a saved key file into place themselves.
base::Error SyncFolderOf(base::FileSystem& fs, const std::string& path);

}  // namespace wallet

#endif  // NODE_WALLET_WALLET_H_
