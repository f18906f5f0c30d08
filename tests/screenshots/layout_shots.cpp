// The screenshot states of the page layout: long unbroken values at the narrowest width
// (the whole Node ID, Settings' network and control plane, the Contribution tab's lines),
// scrolling pages whose scroll bar shows, and the content's column in a wide window; each
// light and dark.
#include <string>

#include "desktop/testing/binding_flow.h"
#include "desktop/views/components/advanced.h"
#include "desktop/views/contribution_tab.h"
#include "tests/screenshots/shot.h"

namespace vkshots {
namespace {

using vk::AppTab;
using vk::apptest::actionRecord;
using vk::apptest::contributionBlock;
using vk::apptest::ownerBlock;
using vk::apptest::roleStatus;

// A window 600 tall, short enough that the long-value pages scroll, and one 1400 wide for the
// wide-window shots.
constexpr QSize kNarrow{680, 600};
constexpr QSize kWide{1400, 760};

// An address of 120 characters built around a 96-character host label, and an error of 150
// characters (a 10-character prefix and 140 E's); neither has a space to break at.
const std::string kRegistry = "https://" + std::string(96, 'r') + ".example:8445/v1";
const std::string kError = "directory:" + std::string(140, 'E');

// Starts from the running document and replaces only the network's name (96 N's) and its control
// address.
Json longSettingsValues() {
  Json doc = vk::apptest::runningStatus();
  doc["network"]["name"] = std::string(96, 'N');
  doc["network"]["control"] = kRegistry;
  return doc;
}

// Fills every long line the Contribution tab can show at once: a failed join action carrying
// kError, probe keys of 84 characters, the join's network marked unreachable with the same address
// and error, and the owner block's registry.
Json longContributionValues() {
  Json block = contributionBlock("ACTIVE", "", actionRecord("a1", "join", "failed", kError));
  block["probe_keys"] = "0x" + std::string(82, 'b');
  block["join"]["network"]["control"] = kRegistry;
  block["join"]["network"]["reachable"] = false;
  block["join"]["network"]["error"] = kError;
  Json owner = ownerBlock("BOUND");
  owner["registry"] = kRegistry;
  return roleStatus(block, owner);
}

// Shows the document first, then opens the tab's diagnostics section directly; the two shots using
// this set-up leave diagnosticsOpen unset.
void openContributionDiagnostics(Scene& s) {
  s.show(longContributionValues());
  s.window.contributionTab()->diagnostics()->setOpen(true);
}

}  // namespace

void addLayoutShots(std::vector<Shot>& list) {
  // Each of the seven shots is added once light and once dark, fourteen in all, and the theme
  // suffix ends each name.
  for (const bool dark : {false, true}) {
    const std::string theme = dark ? "-dark" : "-light";
    list.push_back({.name = "layout-01-node-whole-id-680" + theme,
                    .diagnosticsOpen = true,
                    .size = {680, 860},
                    .dark = dark,
                    .setUp = showing(vk::apptest::runningStatus())});
    // Without a loaded preset Settings names the network of the status document.
    list.push_back({.name = "layout-02-settings-long-values-680-scrolling" + theme,
                    .bootstrap = false,
                    .tab = AppTab::settings,
                    .diagnosticsOpen = true,
                    .size = kNarrow,
                    .dark = dark,
                    .setUp = showing(longSettingsValues())});
    list.push_back({.name = "layout-03-contribution-long-values-680-scrolling" + theme,
                    .tab = AppTab::contribution,
                    .size = kNarrow,
                    .dark = dark,
                    .setUp = openContributionDiagnostics});
    // Same state as the shot before, but pictured as the whole page, so the content below the
    // scroll shows too.
    list.push_back({.name = "layout-04-contribution-long-values-680-whole-page" + theme,
                    .tab = AppTab::contribution,
                    .size = kNarrow,
                    .dark = dark,
                    .setUp = openContributionDiagnostics,
                    .target = [](Scene& s) { return wholePage(s, AppTab::contribution); }});
    // The wide Overview and Capabilities shots show an active contribution with a bound owner; the
    // wide Network shot uses the plain running document.
    list.push_back(
        {.name = "layout-05-overview-wide-1400" + theme,
         .tab = AppTab::overview,
         .size = kWide,
         .dark = dark,
         .setUp = showing(roleStatus(contributionBlock("ACTIVE"), ownerBlock("BOUND")))});
    list.push_back({.name = "layout-06-network-wide-1400" + theme,
                    .tab = AppTab::network,
                    .size = kWide,
                    .dark = dark,
                    .setUp = showing(vk::apptest::runningStatus())});
    list.push_back(
        {.name = "layout-07-capabilities-wide-1400" + theme,
         .tab = AppTab::capabilities,
         .size = kWide,
         .dark = dark,
         .setUp = showing(roleStatus(contributionBlock("ACTIVE"), ownerBlock("BOUND")))});
  }
}

}  // namespace vkshots
