// The screenshot states of large desktop fonts, at 14 and 16 pt: every tab with the window at
// its smallest on a 1280x720 screen less its panel, the Overview filling that screen and, at
// 16 pt, as the window opens on a 1366x768 one; the binding sheet on both screens as it opens
// (Confirm binding waits for the check code) and, at 16 pt, scrolled to the check code; in a
// light theme and in a dark one that leaves the link colour as Qt has it; at 16 pt in
// Japanese, whose interface face (Noto Sans CJK) has taller lines, the sheet and the tabs it
// makes longest; and every tab and the sheet with times worded in Japanese and Arabic, and the
// tabs that show dates in Hebrew.
#include <QLabel>
#include <chrono>
#include <functional>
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

struct Language {
  const char* suffix;  // of the file names
  const char* locale;
  const char* family;
};

const Language kEnglish{"", "C", ""};
const Language kJapanese{"-ja", "ja_JP", "Noto Sans CJK JP"};

// The sheet on a screen of `available` height, as it opens or scrolled to the check code.
std::function<void(Scene&)> sheetOn(int available, bool atTheCode) {
  return [=](Scene& s) {
    vk::apptest::reachConfirmation(s.fixture);
    vk::BindingConfirmationSheet* sheet = s.window.bindingSheet();
    sheet->fitInto(available);
    if (atTheCode) {
      // Once the sheet is laid out at its new height.
      vk::apptest::waitFor([] { return false; }, std::chrono::milliseconds(50));
      // As the keyboard comes to the code, which brings its card into view.
      sheet->activateWindow();
      sheet->code()->setFocus(Qt::TabFocusReason);
    }
  };
}

void addSheetShots(std::vector<Shot>& list, const Shot& base, bool atTheCode) {
  const struct {
    const char* name;
    int available;
    bool atTheCode;
  } places[] = {
      {"sheet-1280x720", 720 - 32, false},
      {"sheet-1280x720-code", 720 - 32, true},
      {"sheet-1366x768", 768 - 32, false},
  };
  for (const auto& place : places) {
    if (place.atTheCode && !atTheCode) continue;
    Shot shot = base;
    shot.name += place.name;
    shot.tab = AppTab::contribution;
    shot.fit = Shot::Fit::smallest;
    shot.setUp = sheetOn(place.available, place.atTheCode);
    shot.target = [](Scene& s) -> QWidget* { return s.window.bindingSheet(); };
    list.push_back(std::move(shot));
  }
}

}  // namespace

void addLocaleShots(std::vector<Shot>& list) {
  const struct {
    const char* locale;
    const char* family;
    std::vector<AppTab> tabs;
    std::vector<double> sizes;
    std::vector<bool> themes;
  } locales[] = {
      {"ja_JP",
       kJapanese.family,
       {vk::kAllTabs.begin(), vk::kAllTabs.end()},
       {14, 16},
       {false, true}},
      {"ar_EG", "", {vk::kAllTabs.begin(), vk::kAllTabs.end()}, {14, 16}, {false, true}},
      {"he_IL", "", {AppTab::node, AppTab::network, AppTab::contribution}, {14}, {false}},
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
                          .fontFamily = l.family,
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
                        .fontFamily = l.family,
                        .setUp = sheetOn(720 - 32, false),
                        .target = [](Scene& s) -> QWidget* { return s.window.bindingSheet(); },
                        .locale = l.locale});
      }
    }
  }
}

void addFontShots(std::vector<Shot>& list) {
  for (const double points : {14.0, 16.0}) {
    for (const bool dark : {false, true}) {
      for (const Language* language : {&kEnglish, &kJapanese}) {
        if (language == &kJapanese && points != 16) continue;
        const std::string variant = std::to_string(static_cast<int>(points)) + "pt" +
                                    (dark ? "-dark" : "-light") + language->suffix;
        const Shot base{.name = "font-" + variant + "-",
                        .dark = dark,
                        .stockLink = dark,
                        .fontPoints = points,
                        .fontFamily = language->family,
                        .locale = language->locale};
        for (const AppTab tab : vk::kAllTabs) {
          // In Japanese the tabs whose cards are fullest.
          if (language == &kJapanese && tab != AppTab::overview && tab != AppTab::contribution) {
            continue;
          }
          for (const Shot::Fit fit : {Shot::Fit::screen, Shot::Fit::smallest}) {
            if (fit == Shot::Fit::screen && (tab != AppTab::overview || language == &kJapanese)) {
              continue;
            }
            Shot shot = base;
            shot.name += std::string(vk::rawValue(tab)) +
                         (fit == Shot::Fit::screen ? "-1280x720" : "-smallest");
            shot.tab = tab;
            shot.diagnosticsOpen = true;
            shot.fit = fit;
            shot.setUp = showing(bound());
            list.push_back(std::move(shot));
          }
        }
        addSheetShots(list, base, points == 16);
        if (points == 16) {
          // The window as it opens on a 1366x768 screen less its panel.
          Shot shot = base;
          shot.name += "overview-opening-1366x768";
          shot.tab = AppTab::overview;
          shot.fit = Shot::Fit::opening;
          shot.screen = {1366, 768 - 32};
          shot.setUp = showing(bound());
          list.push_back(std::move(shot));
        }
      }
    }
  }
}

}  // namespace vkshots
