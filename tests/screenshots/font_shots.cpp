// The screenshot states of large desktop fonts: at 14 and 16 pt, every tab with the window at
// its smallest on a 1280x720 screen less its panel, the Overview filling that screen, and the
// binding sheet there, in a light theme and in a dark one that leaves the link colour as Qt
// has it.
#include <QScrollBar>
#include <string>

#include "desktop/testing/binding_flow.h"
#include "desktop/views/binding_confirmation_sheet.h"
#include "tests/screenshots/shot.h"

namespace vkshots {
namespace {

using vk::AppTab;

Json bound() {
  return vk::apptest::roleStatus(vk::apptest::contributionBlock("ACTIVE"),
                                 vk::apptest::ownerBlock("BOUND"));
}

}  // namespace

void addFontShots(std::vector<Shot>& list) {
  for (const double points : {14.0, 16.0}) {
    for (const bool dark : {false, true}) {
      const std::string variant =
          std::to_string(static_cast<int>(points)) + "pt" + (dark ? "-dark" : "-light");
      for (const AppTab tab : vk::kAllTabs) {
        for (const Shot::Fit fit : {Shot::Fit::screen, Shot::Fit::smallest}) {
          if (fit == Shot::Fit::screen && tab != AppTab::overview) continue;
          const std::string where = fit == Shot::Fit::screen ? "1280x720" : "smallest";
          list.push_back(
              {.name = "font-" + variant + "-" + std::string(vk::rawValue(tab)) + "-" + where,
               .tab = tab,
               .diagnosticsOpen = true,
               .fit = fit,
               .dark = dark,
               .stockLink = dark,
               .fontPoints = points,
               .setUp = showing(bound())});
        }
      }
      list.push_back({.name = "font-" + variant + "-sheet-1280x720",
                      .tab = AppTab::contribution,
                      .fit = Shot::Fit::smallest,
                      .dark = dark,
                      .stockLink = dark,
                      .fontPoints = points,
                      .setUp =
                          [](Scene& s) {
                            vk::apptest::reachConfirmation(s.fixture);
                            s.window.bindingSheet()->fitInto(720 - 32);
                          },
                      .target = [](Scene& s) -> QWidget* { return s.window.bindingSheet(); }});
    }
  }
}

}  // namespace vkshots
