// The built app's main window on laptops' screens less a 32 px panel, as a window manager
// sees it: on an X server of the test's own whose work area leaves out the panel, at the
// desktop's own font DPI and at one and a half times it (QT_FONT_DPI=144, which also scales
// every size by 1.5), the window lies inside the work area with its menu and header.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "tests/app_harness.h"
#include "tests/app_x_screen.h"

namespace tests {
namespace {

struct Case {
  const char* screen;  // Xvfb's screen
  XScreen::Rect workArea;
  const char* fontDpi;  // "" for the desktop's own
  const char* lang;
};

std::string Describe(const XScreen::Rect& r) {
  return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) +
         "+" + std::to_string(r.y);
}

// Its place once it has held still for a moment: the app may size the window again as it
// learns its font and its screen.
std::optional<XScreen::Rect> SettledGeometry(XScreen& screen, std::uint32_t window) {
  std::optional<XScreen::Rect> last;
  int same = 0;
  const auto deadline = std::chrono::steady_clock::now() + kAppPatience;
  while (same < 10 && std::chrono::steady_clock::now() < deadline) {
    const auto now = screen.Geometry(window);
    if (!now) return std::nullopt;
    const bool held = last && now->x == last->x && now->y == last->y && now->width == last->width &&
                      now->height == last->height;
    same = held ? same + 1 : 0;
    last = now;
    std::this_thread::sleep_for(milliseconds(50));
  }
  return last;
}

TEST_F(AppTest, TheWindowOpensInsideTheWorkAreaAtLargerFontDpi) {
  const Case cases[] = {
      {"1366x768x24", {0, 32, 1366, 736}, "", "C.UTF-8"},
      {"1366x768x24", {0, 32, 1366, 736}, "144", "C.UTF-8"},
      {"1280x720x24", {0, 0, 1280, 688}, "144", "C.UTF-8"},
      {"1366x768x24", {0, 0, 1366, 736}, "144", "ja_JP.UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.screen) + ", work area " + Describe(c.workArea) + ", font DPI " +
                 (*c.fontDpi ? c.fontDpi : "as it is") + ", " + c.lang);
    std::string display;
    auto xvfb = StartXvfb(c.screen, &display, kAppPatience);
    if (!xvfb) GTEST_SKIP() << "no Xvfb here";
    auto screen = XScreen::Open(display);
    ASSERT_NE(screen, nullptr);
    // Before the app connects: it reads the work area as it starts.
    ASSERT_TRUE(screen->SetWorkArea(c.workArea));

    // No session bus: where none is named, the bus library would try to start one for the
    // display.
    std::map<std::string, std::string> env = {
        {"QT_QPA_PLATFORM", "xcb"},
        {"DISPLAY", display},
        {"LANG", c.lang},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir().File("no-bus")}};
    if (*c.fontDpi) env["QT_FONT_DPI"] = c.fontDpi;
    auto app = StartApp(env);
    ASSERT_NE(app, nullptr);
    const auto window = screen->WaitForMapped("velmo-korvex", kAppPatience);
    ASSERT_TRUE(window) << app->Output(testsupport::Stream::kStderr);
    const auto placed = SettledGeometry(*screen, *window);
    ASSERT_TRUE(placed);
    EXPECT_TRUE(c.workArea.Contains(*placed)) << "the window is at " << Describe(*placed);

    ASSERT_TRUE(app->Signal(SIGTERM));
    const auto status = app->Wait(kAppPatience);
    ASSERT_TRUE(status) << "SIGTERM did not end the app";
    EXPECT_TRUE(status->ExitedWith(0)) << status->ToString() << "\n"
                                       << app->Output(testsupport::Stream::kStderr);
    // The next case's app starts a daemon of its own once this one's has gone.
    const auto gone = [&] { return daemons().empty(); };
    const auto deadline = std::chrono::steady_clock::now() + kAppPatience;
    while (!gone() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(50));
    }
    ASSERT_TRUE(gone()) << "the daemon outlived the app";
  }
}

}  // namespace
}  // namespace tests
