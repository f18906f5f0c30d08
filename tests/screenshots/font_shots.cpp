// The screenshot states of large desktop fonts: at 14 and 16 pt, every tab with the window at
// its smallest on a 1280x720 screen less its panel, the Overview filling that screen, and the
// binding sheet there, in a light theme and in a dark one that leaves the link colour as Qt
// has it; the same tabs and sheet with times worded in Japanese and Arabic, and the tabs that
// show dates in Hebrew.
#include <QScrollBar>
#include <string>
#include <vector>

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

// Before joining and binding: the Join and Bind buttons, the steps and the grey tone's lines.
Json notYetJoined() {
  return vk::apptest::roleStatus(vk::apptest::contributionBlock("NOT_JOINED"),
                                 vk::apptest::ownerBlock("NOT_BOUND"));
}

// The sheet with the request under review, fitted to the laptop's screen.
void reviewing(Scene& s) {
  vk::apptest::reachConfirmation(s.fixture);
  s.window.bindingSheet()->fitInto(720 - 32);
}

QWidget* sheetOf(Scene& s) { return s.window.bindingSheet(); }

}  // namespace

void addLocaleShots(std::vector<Shot>& list) {
  const struct {
    const char* locale;
    std::vector<AppTab> tabs;
    std::vector<double> sizes;
    std::vector<bool> themes;
  } locales[] = {
      {"ja_JP", {vk::kAllTabs.begin(), vk::kAllTabs.end()}, {14, 16}, {false, true}},
      {"ar_EG", {vk::kAllTabs.begin(), vk::kAllTabs.end()}, {14, 16}, {false, true}},
      {"he_IL", {AppTab::node, AppTab::network, AppTab::contribution}, {14}, {false}},
  };
  for (const auto& l : locales) {
    for (const double points : l.sizes) {
      for (const bool dark : l.themes) {
        const std::string variant = std::string(l.locale) + "-" +
                                    std::to_string(static_cast<int>(points)) + "pt" +
                                    (dark ? "-dark" : "-light");
        for (const AppTab tab : l.tabs) {
          list.push_back({.name = "locale-" + variant + "-" + std::string(vk::rawValue(tab)),
                          .tab = tab,
                          .diagnosticsOpen = true,
                          .fit = Shot::Fit::smallest,
                          .dark = dark,
                          .fontPoints = points,
                          .setUp = showing(notYetJoined()),
                          // All of the page, however far it scrolls at the window's width.
                          .target = [tab](Scene& s) { return wholePage(s, tab); },
                          .locale = l.locale});
        }
        list.push_back({.name = "locale-" + variant + "-sheet",
                        .tab = AppTab::contribution,
                        .fit = Shot::Fit::smallest,
                        .dark = dark,
                        .fontPoints = points,
                        .setUp = reviewing,
                        .target = sheetOf,
                        .locale = l.locale});
      }
    }
  }
}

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
                      .setUp = reviewing,
                      .target = sheetOf});
    }
  }
}

}  // namespace vkshots
