// The app's windows on an X server of a test's own, seen as a window manager sees them:
// when its main window is mapped, where it lies, and whether the app answers a window
// manager's ping (which a desktop uses to call a window not responding); and the work area
// a desktop's panels leave, as a window manager sets it. One test thread.
#ifndef TESTS_APP_X_SCREEN_H_
#define TESTS_APP_X_SCREEN_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "testsupport/child_process.h"

struct xcb_connection_t;

namespace tests {

// An X server of the test's own with one screen of `size` ("1366x768x24"), its display
// (":N") in `display`; none when this machine has no Xvfb or it did not come up in `limit`.
std::unique_ptr<testsupport::ChildProcess> StartXvfb(
    const std::string& size, std::string* display,
    std::chrono::milliseconds limit = std::chrono::milliseconds(20000));

class XScreen {
 public:
  // A connection to `display`; none when it cannot be opened.
  static std::unique_ptr<XScreen> Open(const std::string& display);
  ~XScreen();
  XScreen(const XScreen&) = delete;
  XScreen& operator=(const XScreen&) = delete;

  // A top-level window whose WM_CLASS instance is `instance`, once one is mapped; none when
  // none is within `limit`.
  std::optional<std::uint32_t> WaitForMapped(std::string_view instance,
                                             std::chrono::milliseconds limit);
  // Whether the window's client answers a ping within `limit`.
  bool Ping(std::uint32_t window, std::chrono::milliseconds limit);

  struct Rect {
    int x, y, width, height;
    bool Contains(const Rect& other) const {
      return other.x >= x && other.y >= y && other.x + other.width <= x + width &&
             other.y + other.height <= y + height;
    }
  };
  // The window's place on the screen, none once it is gone.
  std::optional<Rect> Geometry(std::uint32_t window);
  // Sets the root window's _NET_WORKAREA: the part of the screen a desktop's panels leave.
  bool SetWorkArea(const Rect& area);

 private:
  XScreen(xcb_connection_t* connection, std::uint32_t root);
  std::uint32_t atom(std::string_view name);
  bool isMappedInstance(std::uint32_t window, std::string_view instance);

  xcb_connection_t* m_connection;
  std::uint32_t m_root;
  std::uint32_t m_stamp = 1;
};

}  // namespace tests

#endif  // TESTS_APP_X_SCREEN_H_
