// Which files of one folder changed since the last look, as the kernel tells them (inotify),
// so that looking costs no call on the file system however slow it is: only `watch`, which
// looks the folder up, touches it, and it runs on a worker. Where the kernel cannot tell (no
// watch yet, the watch lost with its folder, an overflowing queue) a look says that anything
// may have changed. Create, look and destroy on the main thread; `watch` on one other thread.
#ifndef DESKTOP_PLATFORM_FOLDER_WATCH_H_
#define DESKTOP_PLATFORM_FOLDER_WATCH_H_

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/platform/fd.h"

namespace vk {

class FolderWatch {
 public:
  // Without an inotify instance (the user's limit reached) every look says "anything".
  FolderWatch();
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // A worker: watches `folder` for its files being created, written, replaced, removed or
  // changed in mode; false when it cannot (no such folder, no watch left). Changes before
  // the call are not told: a caller reads what it watches after the call.
  bool watch(const std::string& folder);
  // Whether a watch stands (it goes with its folder). Any thread.
  bool watching() const { return m_watching.load(); }

  struct Changes {
    bool known = false;              // false: anything may have changed
    std::vector<std::string> names;  // the files the kernel told of, each once
    bool mayHaveChanged(std::string_view name) const;
  };
  // What changed since the last look (or since the first watch). Never blocks.
  Changes look();

 private:
  const Fd m_fd;
  std::atomic<bool> m_watching = false;
};

}  // namespace vk

#endif  // DESKTOP_PLATFORM_FOLDER_WATCH_H_
