// Whether a path lies on a file system mounted read-only (an image, a read-only share, a
// read-only install place). Any thread.
#ifndef DESKTOP_PLATFORM_READ_ONLY_VOLUME_H_
#define DESKTOP_PLATFORM_READ_ONLY_VOLUME_H_

#include <string>

namespace vk {

// False when it cannot be told (the path is missing or cannot be examined).
bool onReadOnlyVolume(const std::string& path);

}  // namespace vk

#endif  // DESKTOP_PLATFORM_READ_ONLY_VOLUME_H_
