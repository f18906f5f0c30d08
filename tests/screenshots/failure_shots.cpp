// The screenshot states of the failures that say so: what the desktop could not open (the
// binding and manage pages, the node log and folder) shown with the address under the
// button that asked, and a start-up that failed on a missing node, at the small sizes.
#include <QPushButton>
#include <string>

#include "desktop/testing/binding_flow.h"
#include "desktop/views/activity_tab.h"
#include "desktop/views/contribution_tab.h"
#include "desktop/views/node_tab.h"
#include "desktop/views/overview_tab.h"
#include "desktop/views/settings_tab.h"
#include "desktop/views/velmo_id_section.h"
#include "tests/screenshots/shot.h"

namespace vkshots {
namespace {

using vk::AppTab;
using vk::apptest::contributionBlock;
using vk::apptest::ownerBlock;
using vk::apptest::roleStatus;

// A 1280×720 screen less a 32-pixel panel, and the narrowest window, as tall.
constexpr QSize kLaptop{1280, 688};
constexpr QSize kNarrow{680, 688};

// Shows the owner block, then has the desktop fail the press.
std::function<void(Scene&)> failing(const char* owner, QPushButton* (*button)(Scene&)) {
  return [owner, button](Scene& s) {
    s.show(roleStatus(contributionBlock("ACTIVE"), ownerBlock(owner)));
    s.fixture.workspace().setMode(vk::FakeWorkspace::Mode::fails);
    button(s)->click();
  };
}

QPushButton* overviewBind(Scene& s) { return s.window.overviewTab()->velmoID()->bindButton(); }
QPushButton* contributionManage(Scene& s) {
  return s.window.contributionTab()->velmoID()->manageButton();
}
QPushButton* nodeLog(Scene& s) { return s.window.nodeTab()->openLogButton(); }
QPushButton* settingsFolder(Scene& s) { return s.window.settingsTab()->showFolderButton(); }
QPushButton* activityLog(Scene& s) {
  return static_cast<vk::ActivityTab*>(s.window.page(AppTab::activity))->openLogButton();
}

}  // namespace

void addFailureShots(std::vector<Shot>& list) {
  list.push_back({.name = "failure-01-browser-overview-680",
                  .tab = AppTab::overview,
                  .size = kNarrow,
                  .setUp = failing("NOT_BOUND", overviewBind)});
  list.push_back({.name = "failure-02-browser-overview-1280x720-dark",
                  .tab = AppTab::overview,
                  .size = kLaptop,
                  .dark = true,
                  .setUp = failing("NOT_BOUND", overviewBind)});
  list.push_back({.name = "failure-03-manage-contribution-680-dark",
                  .tab = AppTab::contribution,
                  .size = kNarrow,
                  .dark = true,
                  .setUp = failing("BOUND", contributionManage)});
  list.push_back({.name = "failure-04-log-node-680",
                  .tab = AppTab::node,
                  .diagnosticsOpen = true,
                  .size = kNarrow,
                  .setUp = failing("BOUND", nodeLog)});
  list.push_back({.name = "failure-05-folder-settings-1280x720-dark",
                  .tab = AppTab::settings,
                  .size = kLaptop,
                  .dark = true,
                  .setUp = failing("BOUND", settingsFolder),
                  .target = [](Scene& s) { return wholePage(s, AppTab::settings); }});
  list.push_back({.name = "failure-06-log-activity-680-dark",
                  .tab = AppTab::activity,
                  .size = kNarrow,
                  .dark = true,
                  .setUp = failing("BOUND", activityLog)});
  list.push_back({.name = "failure-07-fatal-overview-680",
                  .installDaemon = false,
                  .tab = AppTab::overview,
                  .size = kNarrow});
  list.push_back({.name = "failure-08-fatal-overview-1280x720-dark",
                  .installDaemon = false,
                  .tab = AppTab::overview,
                  .size = kLaptop,
                  .dark = true});
  list.push_back({.name = "failure-09-fatal-node-680-dark",
                  .installDaemon = false,
                  .tab = AppTab::node,
                  .size = kNarrow,
                  .dark = true});
  list.push_back(
      {.name = "failure-10-fatal-node-1280x720", .installDaemon = false, .size = kLaptop});
}

}  // namespace vkshots
