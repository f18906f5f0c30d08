#include "node/wallet/key_file_store.h"

#include "node/base/atomic_file.h"

namespace wallet {
namespace {

// Creation of a temporary name that is taken is tried again with a new draw this often.
constexpr int kTempAttempts = 100;

base::Result<std::string> randomDecimal() {
  std::uint8_t raw[4];
  if (base::Error err = dpwire::RandomBytes(raw)) return err;
  std::uint32_t n = raw[0] << 24 | raw[1] << 16 | raw[2] << 8 | raw[3];
  return std::to_string(n);
}

// How each step of the replace fails in the wallet's words.
base::Error saveError(base::AtomicStep step, const std::string& temp, const std::string& path,
                      const base::Error& err) {
  switch (step) {
    case base::AtomicStep::kMakeDirs:
      return base::Error::Wrap("wallet: mkdir " + base::FolderOf(path), err);
    case base::AtomicStep::kCreate:
      return base::Error::Wrap("wallet: tempfile", err);
    case base::AtomicStep::kWrite:
      return base::Error::Wrap("wallet: write tempfile", err);
    case base::AtomicStep::kSync:
      return base::Error::Wrap("wallet: fsync", err);
    case base::AtomicStep::kClose:
      return base::Error::Wrap("wallet: close tempfile", err);
    case base::AtomicStep::kRename:
      return base::Error::Wrap("wallet: rename " + temp + " -> " + path, err);
    case base::AtomicStep::kSyncDir:
      return base::Error::Wrap("wallet: sync folder", err);
  }
  return err;
}

}  // namespace

base::Result<SecretText> readBounded(base::FileSystem& fs, const std::string& path,
                                     std::size_t limit) {
  SecretText text;
  std::string& buf = text.mutable_str();
  // Room for one byte past the limit, which tells a file at the limit from a larger one.
  buf.reserve(limit + 1);
  // A key file is only ever a regular file; anything else there must not stall the start.
  if (base::Error err =
          base::ReadFileBoundedInto(fs, path, limit, &buf, base::ReadOpen::kRegularOnly)) {
    if (err.Is(base::ErrFileTooLarge())) {
      return base::Error::WithCause("larger than " + std::to_string(limit) + " bytes", err);
    }
    return err;
  }
  return text;
}

base::Error saveKeyFile(const KeyPair& pair, const std::string& path,
                        const std::optional<std::string>& password, const SaveOptions& options) {
  if (pair.private_key.empty()) return base::Error::New("wallet: nil keypair");
  // A pair that does not derive its own public key would be written but never load again.
  if (!derivesOwnPublicKey(pair.private_key.span(), pair.public_key)) {
    return base::Error::New("wallet: key pair does not derive its own public key");
  }
  base::FileSystem& fs = options.fs != nullptr ? *options.fs : base::RealFileSystem();
  const std::string folder = base::FolderOf(path);
  if (base::Error err = fs.MakeDirs(folder, 0700)) {
    return saveError(base::AtomicStep::kMakeDirs, "", path, err);
  }
  base::Result<base::FileInfo> there = fs.Stat(path, /*follow_links=*/false);
  if (there.ok() && there->type != base::FileInfo::Type::kRegular) {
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

  base::AtomicWriteOptions write;
  write.file_mode = 0600;  // the key is never readable by others, not even for a moment
  write.make_dirs = false;
  write.sync_file = true;
  // Without the folder's flush the rename may not survive a power cut, and a NodeID already
  // shown to the user would belong to a key that is gone.
  write.sync_dir = true;
  write.create_attempts = kTempAttempts;
  write.temp_path = [&folder]() -> base::Result<std::string> {
    base::Result<std::string> suffix = randomDecimal();
    if (!suffix.ok()) return suffix.error();
    return (folder == "." ? "" : folder + "/") + ".wallet-" + *suffix + ".tmp";
  };
  write.describe = [&path](base::AtomicStep step, const std::string& temp, const base::Error& err) {
    return saveError(step, temp, path, err);
  };
  return base::WriteFileAtomic(fs, path, body.str(), write);
}

base::Error SyncFolderOf(base::FileSystem& fs, const std::string& path) {
  return fs.SyncDir(base::FolderOf(path));
}

}  // namespace wallet
