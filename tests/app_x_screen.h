// An X server of a test's own, and the app's windows on it seen as a window manager sees
// them: when its main window is mapped, and whether the app answers a window manager's ping
// (which a desktop uses to call a window not responding). One test thread.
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

// Xvfb on a free display, named in `display` (":N"); none when this machine has no Xvfb.
std::unique_ptr<testsupport::ChildProcess> StartXvfb(std::string* display);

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
