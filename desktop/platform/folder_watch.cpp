/*
 * Turns the inotify events queued on one descriptor into a list of changed file names for a
 * folder. The constructor opens the descriptor non-blocking; `watch` adds the folder and marks the
 * watch as standing, and `look` drains every queued event without blocking. `m_watching` is the
 * state the two share across threads: `look` clears it when the kernel reports the folder gone,
 * and a look that starts without a standing watch, or sees the queue overflow, reports nothing
 * known.
 */
#include "desktop/platform/folder_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace vk {

FolderWatch::FolderWatch() : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

FolderWatch::~FolderWatch() = default;

bool FolderWatch::watch(const std::string& folder) {
  if (!m_fd.valid()) return false;
  // IN_ONLYDIR makes the add fail for anything but a folder, and IN_ATTRIB covers mode changes.
  constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                  IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                  IN_ONLYDIR;
  const bool ok = ::inotify_add_watch(m_fd.get(), folder.c_str(), kMask) >= 0;
  m_watching = ok;
  return ok;
}

bool FolderWatch::Changes::mayHaveChanged(std::string_view name) const {
  return !known || std::find(names.begin(), names.end(), name) != names.end();
}

FolderWatch::Changes FolderWatch::look() {
  Changes changes;
  // Taken before draining, so a look made without a standing watch reports nothing known even when
  // events are queued.
  changes.known = m_watching.load();
  if (!m_fd.valid()) return changes;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(m_fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // The descriptor is non-blocking, so an empty queue ends the loop instead of waiting.
    if (n <= 0) break;  // EAGAIN: nothing more has come
    // Each event is a fixed header followed by `len` bytes of name, padding included; the
    // condition stops once no whole header remains.
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof(inotify_event);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
      if (event.mask & IN_Q_OVERFLOW) changes.known = false;
      // The folder went, or was moved away: what stands at its path now is not watched.
      if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        m_watching = false;
        changes.known = false;
      }
      // Events about the folder itself carry no name.
      if (event.len == 0) continue;
      // strnlen trims the padding NULs that `len` includes.
      const std::string file(name, ::strnlen(name, event.len));
      if (std::find(changes.names.begin(), changes.names.end(), file) == changes.names.end()) {
        changes.names.push_back(file);
      }
    }
  }
  return changes;
}

}  // namespace vk
