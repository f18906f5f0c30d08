// One bounded read of an X display's CLIPBOARD as plain text, on a connection of its own,
// so that an owner that never answers (or stalls an incremental transfer) holds up only the
// thread that reads. Blocking: call it on a worker thread, never the GUI thread.
#ifndef DESKTOP_PLATFORM_X11_CLIPBOARD_H_
#define DESKTOP_PLATFORM_X11_CLIPBOARD_H_

#include <chrono>
#include <cstddef>
#include <string>

#include "desktop/platform/clipboard_text.h"

namespace vk {

struct X11ClipboardLimits {
  // From the start of the read to its last byte; past it the read is `noAnswer`.
  std::chrono::milliseconds patience{2000};
  // A text longer than this is `none`, however it is sent.
  std::size_t maxBytes = 64 * 1024;
};

// Reads the clipboard of `display` (an X display name, as DISPLAY holds it) as UTF8_STRING,
// or as STRING where the owner offers no UTF8_STRING, following an INCR transfer to its end.
// A display that cannot be reached is `noAnswer` too. Returns early (`noAnswer`) once `cancelFd`
// (when >= 0) becomes readable.
ClipboardText readX11Clipboard(const std::string& display, const X11ClipboardLimits& limits,
                               int cancelFd = -1);

}  // namespace vk

#endif  // DESKTOP_PLATFORM_X11_CLIPBOARD_H_
