// One picture of the screenshot program: the app's state to reach (tier, daemon, what the
// person did) and what to picture (the main window, a dialog or the tray menu). The lists
// of pictures live beside it, one file per group of tabs; one renderer draws them all.
// GUI thread.
#ifndef TESTS_SCREENSHOTS_SHOT_H_
#define TESTS_SCREENSHOTS_SHOT_H_

#include <QSize>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "desktop/core/supervisor_state.h"
#include "desktop/core/tone.h"
#include "desktop/platform/pasteboard.h"
#include "desktop/testing/model_fixture.h"
#include "desktop/views/main_window.h"
#include "desktop/views/tray_icon.h"

namespace vkshots {

using Json = nlohmann::json;

// What a shot's set-up works on: the app as it was just started and shown.
struct Scene {
  vk::apptest::ModelFixture& fixture;
  vk::MainWindow& window;
  vk::TrayIcon& tray;
  vk::MemoryPasteboard& pasteboard;
  // Shows this document as the daemon's latest status.
  void show(const Json& document) { fixture.showStatus(document); }
};

struct Shot {
  // The file name, without ".png": "<tab or dialog>-<nn>-<what it shows>".
  std::string name;
  vk::ReleaseTier tier = vk::ReleaseTier::devPreview;
  // Extra info.json keys (CFBundleShortVersionString, VelmoSigning …).
  Json info = Json::object();
  // Without a daemon in the install tree the start-up fails.
  bool installDaemon = true;
  // Runs the model's start-up; without it there is no preset and no daemon.
  bool bootstrap = true;
  // The fake daemon's directives.
  std::string scenario;
  // The supervisor's state to wait for after the start-up (a failed start-up ends the wait).
  std::function<bool(const vk::SupervisorState&)> until = [](const vk::SupervisorState& state) {
    return state.isRunning();
  };
  vk::AppTab tab = vk::AppTab::node;
  // Opens every diagnostics section of the tab.
  bool diagnosticsOpen = false;
  // The size of the window's content (header and tabs), as the window opens by default.
  QSize size = vk::MainWindow::kContentSize;
  // Instead of `size`: the window filling a screen of this size less its menu bar, at its
  // smallest there for the shot's font, or as it opens there.
  enum class Fit { size, screen, smallest, opening };
  Fit fit = Fit::size;
  QSize screen{1280, 720 - 32};
  // A dark desktop theme.
  bool dark = false;
  // A dark theme that leaves the link colour as Qt has it (a dark blue).
  bool stockLink = false;
  // The desktop's font in points, 0 for the platform's own.
  double fontPoints = 0;
  // The desktop's interface face ("Noto Sans CJK JP" in Japanese), empty for the platform's
  // own.
  std::string fontFamily;
  // What happens once the window is shown: documents, presses.
  std::function<void(Scene&)> setUp;
  // What to picture: the window unless a dialog, the menu or a page's content is named.
  std::function<QWidget*(Scene&)> target;
  // The locale the times are worded in.
  std::string locale = "C";
};

// A set-up that shows `document`.
inline std::function<void(Scene&)> showing(Json document) {
  return [document = std::move(document)](Scene& scene) { scene.show(document); };
}

// The whole content of the tab's page, however tall, at the window's width.
QWidget* wholePage(Scene& scene, vk::AppTab tab);

// The Node, Network, Capabilities, Activity and Settings tabs and the tray menu before the
// start (window_shots.cpp).
void addWindowShots(std::vector<Shot>& list);
// The Overview and Contribution tabs, the Velmo ID section, the binding confirmation sheet,
// the leave confirmation and the tray menu's lines (binding_shots.cpp).
void addBindingShots(std::vector<Shot>& list);
// What the desktop could not open and a failed start, at the small sizes (failure_shots.cpp).
void addFailureShots(std::vector<Shot>& list);
// Long unbroken values at the narrowest width, scroll bars and wide windows (layout_shots.cpp).
void addLayoutShots(std::vector<Shot>& list);
// Every tab and the binding sheet under large desktop fonts, on a laptop's screen and at the
// window's smallest there, light and dark (font_shots.cpp).
void addFontShots(std::vector<Shot>& list);
// Every tab and the sheet with times worded in Japanese and Arabic (and Hebrew) at large fonts
// (font_shots.cpp).
void addLocaleShots(std::vector<Shot>& list);
// The node gone quiet and a daemon in a restart loop, on every screen that shows them
// (honesty_shots.cpp).
void addHonestyShots(std::vector<Shot>& list);

}  // namespace vkshots

#endif  // TESTS_SCREENSHOTS_SHOT_H_
