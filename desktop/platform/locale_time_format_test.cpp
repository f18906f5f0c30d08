#include "desktop/platform/locale_time_format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "desktop/core/activity_item.h"
#include "desktop/core/local_time.h"
#include "desktop/core/owner_panel.h"
#include "desktop/core/testing/local_zone.h"
#include "testsupport/child_process.h"

namespace vk {
namespace {

using LocaleTimes = coretest::LocalZoneTest;

QLocale localeNamed(const char* name) {
  return std::string(name) == "C" ? QLocale::c() : QLocale(QString::fromLatin1(name));
}

// Every time the app shows, in UTC: the cards' date and time, the binding request's expiry,
// and the activity rows' clock, which stays on the 24-hour clock in every locale.
TEST_F(LocaleTimes, EveryTimeShownFollowsTheLocale) {
  const struct {
    const char* locale;
    std::string first;  // the first second of 1970
    std::string card;   // 1'700'000'000
    std::string expiry;
  } cases[] = {
      {"en_US", "Jan 1, 1970, 12:00 AM", "Nov 14, 2023, 10:13 PM", "10:23 PM (in 10 min)"},
      {"de_DE", "1. Jan. 1970, 00:00", "14. Nov. 2023, 22:13", "22:23 (in 10 min)"},
      {"C", "1 Jan 1970, 00:00", "14 Nov 2023, 22:13", "22:23 (in 10 min)"},
  };
  BindConfirmation request;
  request.expiresAt = 1'700'000'600;
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  for (const auto& c : cases) {
    const LocaleTimeFormat times(localeNamed(c.locale));
    EXPECT_EQ(localTime(1, times), c.first) << c.locale;
    EXPECT_EQ(localTime(1'700'000'000, times), c.card) << c.locale;
    EXPECT_EQ(localTime(0, times), "—") << c.locale;
    EXPECT_EQ(localTime(253402300800LL, times), "—") << c.locale;
    EXPECT_EQ(request.expiresText(now, times), c.expiry) << c.locale;
    EXPECT_EQ(ActivityItem{.at = 1'700'000'000}.clock(), "22:13") << c.locale;
  }
}

// The medium date and short time of locales whose long forms differ in shape: the weekday
// first, last or joined to the date; seconds in the short time.
TEST(LocaleTimeFormat, DerivesTheMediumDateAndShortTime) {
  const struct {
    const char* locale;
    const char* date;
    const char* time;
  } cases[] = {
      {"en_US", "MMM d, yyyy", "h:mm AP"},
      {"de_DE", "d. MMM yyyy", "HH:mm"},
      {"C", "d MMM yyyy", "HH:mm"},
      {"fr_FR", "d MMM yyyy", "HH:mm"},
      {"es_ES", "d 'de' MMM 'de' yyyy", "H:mm"},
      {"ja_JP", "yyyy年M月d日", "H:mm"},
      {"ko_KR", "yyyy년 M월 d일", "AP h:mm"},
      {"hu_HU", "yyyy. MMM d.", "H:mm"},
      {"lt_LT", "yyyy 'm'. MMM d 'd'.", "HH:mm"},
      {"tr_TR", "d MMM yyyy", "HH:mm"},
      {"th_TH", "d MMM yyyy", "HH:mm"},
      {"ar_EG", "d MMM yyyy", "h:mm AP"},
  };
  for (const auto& c : cases) {
    const QLocale locale = localeNamed(c.locale);
    EXPECT_EQ(LocaleTimeFormat::mediumDatePattern(locale).toStdString(), c.date) << c.locale;
    EXPECT_EQ(LocaleTimeFormat::shortTimePattern(locale).toStdString(), c.time) << c.locale;
  }
}

// The system locale is read once per process, from the environment it started with, so each
// setting is tried in a fresh copy of this program that prints what it formats.
TEST(LocaleTimeFormat, SystemLocaleFollowsLcAllThenLcTimeThenLang) {
  constexpr const char* kProbe = "VK_LOCALE_TIME_PROBE";
  const LocalMoment moment{.year = 2023, .month = 11, .day = 14, .hour = 22, .minute = 13};
  if (std::getenv(kProbe) != nullptr) {
    std::printf("formatted=%s;\n", LocaleTimeFormat(QLocale::system()).dateAndTime(moment).c_str());
    return;
  }
  const struct {
    std::map<std::string, std::string> env;
    std::string shown;
  } cases[] = {
      {{{"LANG", "en_US.UTF-8"}}, "Nov 14, 2023, 10:13 PM"},
      {{{"LANG", "en_US.UTF-8"}, {"LC_TIME", "de_DE.UTF-8"}}, "14. Nov. 2023, 22:13"},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_TIME", "de_DE.UTF-8"}, {"LC_ALL", "en_US.UTF-8"}},
       "Nov 14, 2023, 10:13 PM"},
      {{{"LANG", "C.UTF-8"}}, "14 Nov 2023, 22:13"},
  };
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  for (const auto& c : cases) {
    testsupport::ChildOptions options;
    options.program = self;
    options.args = {"--gtest_filter=LocaleTimeFormat.SystemLocaleFollowsLcAllThenLcTimeThenLang"};
    options.set_env = c.env;
    options.set_env[kProbe] = "1";
    options.unset_env = {"LC_ALL", "LC_TIME", "LANG", "LANGUAGE"};
    for (const auto& [name, value] : c.env) std::erase(options.unset_env, name);
    options.stdin_mode = testsupport::StreamMode::kNull;
    const testsupport::ChildRun run =
        testsupport::RunChild(options, "", std::chrono::milliseconds(60000));
    ASSERT_TRUE(run.status && run.status->exited && run.status->code == 0) << run.err;
    EXPECT_NE(run.out.find("formatted=" + c.shown + ";"), std::string::npos) << run.out;
  }
}

}  // namespace
}  // namespace vk
