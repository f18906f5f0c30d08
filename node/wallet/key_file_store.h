// The key file on disk through the file-system seam: the bounded read and the atomic,
// durable replace under the key file's own temporary names. Blocking file-system calls; any
// thread, one Save per path at a time.
#ifndef NODE_WALLET_KEY_FILE_STORE_H_
#define NODE_WALLET_KEY_FILE_STORE_H_

#include <chrono>
#include <optional>
#include <string>

#include "node/base/error.h"
#include "node/base/file_system.h"
#include "node/wallet/key_file.h"
#include "node/wallet/wallet.h"

namespace wallet {

// The whole file at path, refused when larger than limit. Errors are "open PATH: reason",
// "read PATH: reason" or "larger than LIMIT bytes". The text is read straight into its
// final buffer, so no copy of it is left in freed memory.
base::Result<SecretText> readBounded(base::FileSystem& fs, const std::string& path,
                                     std::size_t limit);

// Save with its inputs made explicit for tests: the creation time and the file system.
struct SaveOptions {
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
  base::FileSystem* fs = nullptr;  // base::RealFileSystem() when null
};
// The key goes to ".wallet-<random decimal>.tmp" beside path (created exclusively, mode
// 0600, never through a link), is flushed, renamed over path and the folder flushed. Each
// failure names its step ("wallet: write tempfile: ...", "wallet: fsync: ...", "wallet:
// rename T -> P: ...", "wallet: sync folder: ..."); before the rename it leaves path as it
// was and no temporary file.
base::Error saveKeyFile(const KeyPair& pair, const std::string& path,
                        const std::optional<std::string>& password, const SaveOptions& options);

}  // namespace wallet

#endif  // NODE_WALLET_KEY_FILE_STORE_H_
