/*
 * Reads a path's mount flags with statvfs and tests ST_RDONLY.
 */
#include "desktop/platform/read_only_volume.h"

#include <sys/statvfs.h>

namespace vk {

bool onReadOnlyVolume(const std::string& path) {
  struct statvfs fs {};
  if (path.empty() || ::statvfs(path.c_str(), &fs) != 0) return false;
  return (fs.f_flag & ST_RDONLY) != 0;
}

}  // namespace vk
