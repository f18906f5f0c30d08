// The app's few whole-file reads and writes: a capped read (the status document, a pid
// file, a preset, an entry, /proc entries), the one atomic write (temporary file in the same
// folder, mode 0600, rename), node.log's append, the one folder maker (mode 0700), and the
// one rule every file the app opens is held to, so that nothing planted at a path can block
// the main thread: each open here takes O_NONBLOCK (a FIFO or device there cannot stall it)
// and keeps the file only when fstat shows a regular file, then puts the descriptor back to
// blocking mode. Any thread: they keep no state.
#ifndef DESKTOP_PLATFORM_FILES_H_
#define DESKTOP_PLATFORM_FILES_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/platform/fd.h"

namespace vk {

// Whether a symbolic link standing at the path itself is followed. The app's own files in
// its data folder (node.log, the pid file) are never links: one there would have the app
// write into, or act on, a file that is not its own.
enum class Links { follow, refuse };
// Whose file is taken: anyone's, or only this user's. A file the app writes into, or
// whose word it trusts, in a folder that only this user should write is this user's;
// one of another user there was put in its place.
enum class Owner { anyone, thisUser };

// Which file a path named when it was opened, to tell it from one put in its place later.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct FileRead {
  std::optional<std::string> bytes;  // none: missing, unreadable, not a regular file or too large
  std::string error;      // why not, as the platform says it (e.g. "No such file or directory")
  FileIdentity identity;  // the file read, when there are bytes
};

// Opens the regular file at `path` with `flags` (O_RDONLY, O_RDWR, O_CREAT, O_APPEND...; a
// file created here gets mode 0600), refusing without blocking anything else that stands
// there. The descriptor (close-on-exec, blocking), or none (-1) with `*error` set when given.
[[nodiscard]] Fd openRegularFile(const std::string& path, int flags, Links links, Owner owner,
                                 std::string* error = nullptr);

// The whole file when it holds at most `cap` bytes. Reads to the end of the file rather
// than trusting its size, so /proc entries (which report size 0) read whole too.
[[nodiscard]] FileRead readFileCapped(const std::string& path, std::size_t cap,
                                      Links links = Links::follow, Owner owner = Owner::anyone);
// Deletes whatever stands at `path`: a file, a socket, a FIFO, a link (never its target) or
// an empty folder; false when nothing was deleted.
bool removeAnyAt(const std::string& path);
// Deletes what stands at `path` (a link itself, never its target) only while it is still the
// file `identity` names; false when it is not, or could not be deleted.
bool removeFileIfSame(const std::string& path, const FileIdentity& identity);

// Replaces `path` with `bytes` through a temporary file beside it (mode 0600); readers see
// the old content or the new. What stands at `path` is never opened: a link, FIFO or device
// there is replaced, never written through; a folder fails the write. False on any failure,
// leaving no temporary file behind, with `*error` set when given (as the platform says it).
[[nodiscard]] bool writeFileAtomic(const std::string& path, const std::string& bytes,
                                   std::string* error = nullptr);

// What stands at a path, for a store that opens the file itself (QSettings) and so must be
// told first whether it may: nothing at all (not even a dangling link), a regular file
// (after links), or something else, which the app must not open.
enum class FileKind { missing, regular, other };
FileKind fileKindAt(const std::string& path);

// A regular file (after symbolic links) that this user may execute.
bool isExecutableFile(const std::string& path);
// Something (a file, a folder, a live symbolic link) exists at `path`.
bool pathExists(const std::string& path);
// A folder (after symbolic links) stands at `path`.
bool isFolder(const std::string& path);
// Deletes the file (a link itself, never its target); false when it could not be deleted
// (also when it did not exist).
bool removeFile(const std::string& path);
// Which missing folders a folder maker creates: the folder alone (its parent must exist),
// or its missing parents too.
enum class Parents { mustExist, make };
// Where making a folder failed, and why (an errno value).
struct FolderFailure {
  int error = 0;
  std::string path;
  bool operator==(const FolderFailure&) const = default;
};
// Makes the folder at `path`, with its missing parents when `parents` says so. What it makes
// gets mode 0700 whatever the umask (one that takes the owner's own bits would leave a
// folder the app cannot use); what exists (a link to a folder counts) is left as it is. None
// once a folder stands at `path`, also one made by someone else meanwhile; otherwise the
// first failure, e.g. ENOTDIR where a file stands in for a folder.
[[nodiscard]] std::optional<FolderFailure> makeFolder(const std::string& path, Parents parents);

// Opens `path` for appending, creating it with mode 0600 when it is missing: for a file the
// app hands to a child as its output, so refused (none) unless a regular file of this user
// stands there, not a link. The descriptor is close-on-exec and blocking.
[[nodiscard]] Fd openForAppend(const std::string& path);
// The size of the open file; none when it cannot be examined.
[[nodiscard]] std::optional<std::uint64_t> fileSize(int fd);
// Writes all of `bytes` to a blocking descriptor; false on an error.
[[nodiscard]] bool writeAll(int fd, std::string_view bytes);

}  // namespace vk

#endif  // DESKTOP_PLATFORM_FILES_H_
