// The app's few whole-file reads and writes: a capped read (the status document, a pid
// file, a preset, /proc entries), the one atomic write (temporary file in the same folder,
// mode 0600, rename) and the small file facts the supervisor needs for node.log and the
// daemon binary. Main thread.
#ifndef DESKTOP_PLATFORM_FILES_H_
#define DESKTOP_PLATFORM_FILES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vk {

struct FileRead {
  std::optional<std::string> bytes;  // none: missing, unreadable, not a regular file or too large
  std::string error;  // why not, as the platform says it (e.g. "No such file or directory")
};

// The whole file when it holds at most `cap` bytes. Reads to the end of the file rather
// than trusting its size, so /proc entries (which report size 0) read whole too.
FileRead readFileCapped(const std::string& path, std::size_t cap);

// Replaces `path` with `bytes` through a temporary file beside it (mode 0600); readers see
// the old content or the new. False on any failure, leaving no temporary file behind.
bool writeFileAtomic(const std::string& path, const std::string& bytes);

// A regular file (after symbolic links) that this user may execute.
bool isExecutableFile(const std::string& path);
// The size of the file at `path` (after symbolic links); none when it does not exist or
// cannot be examined.
std::optional<std::uint64_t> fileSize(const std::string& path);
// Something (a file, a folder, a live symbolic link) exists at `path`.
bool pathExists(const std::string& path);
// Deletes the file; false when it could not be deleted (also when it did not exist).
bool removeFile(const std::string& path);
// Opens `path` for appending, creating it with mode 0600 when it is missing. The descriptor
// (close-on-exec) belongs to the caller; -1 on failure.
int openForAppend(const std::string& path);
// Writes all of `bytes` to a blocking descriptor; false on an error.
bool writeAll(int fd, std::string_view bytes);

}  // namespace vk

#endif  // DESKTOP_PLATFORM_FILES_H_
