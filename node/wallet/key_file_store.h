// The key file on disk: bounded reading, exclusive creation of the temporary file and the
// atomic, durable replace. Blocking file-system calls; any thread, one Save per path at a
// time.
#ifndef NODE_WALLET_KEY_FILE_STORE_H_
#define NODE_WALLET_KEY_FILE_STORE_H_

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "node/base/error.h"
#include "node/wallet/key_file.h"
#include "node/wallet/wallet.h"

namespace wallet {

// The whole file at path, refused when larger than limit. Errors are "open PATH: reason",
// "read PATH: reason" or "larger than LIMIT bytes".
base::Result<SecretText> readBounded(const std::string& path, std::size_t limit);

// Creates path for writing, failing if anything (a symbolic link included) is there
// already, with mode 0600 from the start so the key is never readable by others, not even
// for a moment. Returns the descriptor, owned by the caller.
base::Result<int> createExclusiveFile(const std::string& path);

// The folder part of path ("." for a bare name).
std::string folderOf(const std::string& path);

// Save with its inputs made explicit for tests: the creation time, and a hook run on the
// flushed and closed temporary file just before the rename (its error stands for a failed
// rename).
struct SaveOptions {
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
  std::function<base::Error(const std::string& temp_path)> before_rename;
};
base::Error saveKeyFile(const KeyPair& pair, const std::string& path,
                        const std::optional<std::string>& password, const SaveOptions& options);

}  // namespace wallet

#endif  // NODE_WALLET_KEY_FILE_STORE_H_
