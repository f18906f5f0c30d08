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

// 2026-12-17 03:26:39 in India (UTC+5:30).
constexpr std::int64_t kDecember17 = 1'797'458'199;

// The medium date and the short time of CLDR, as ICU writes them: each locale's own order,
// digits and glue between the date and the time, and a narrow no-break space (U+202F) before
// the day period, so that "3:26 AM" never breaks across lines; the C locale's fixed words.
TEST_F(LocaleTimes, MediumDateAndShortTimeOfEachLocale) {
  setZone("IST-5:30");
  const struct {
    const char* locale;
    const char* dateAndTime;
    const char* timeOfDay;
  } cases[] = {
      {"en_US", "Dec 17, 2026, 3:26\u202FAM", "3:26\u202FAM"},
      {"de_DE", "17.12.2026, 03:26", "03:26"},
      {"fr_FR", "17 déc. 2026, 03:26", "03:26"},
      {"ja_JP", "2026/12/17 3:26", "3:26"},
      {"C", "17 Dec 2026, 03:26", "03:26"},
  };
  for (const auto& c : cases) {
    const LocaleTimeFormat times(c.locale);
    EXPECT_EQ(localTime(kDecember17, times), c.dateAndTime) << c.locale;
    EXPECT_EQ(localTimeOfDay(kDecember17, times), c.timeOfDay) << c.locale;
  }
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
      {"en_US", "Jan 1, 1970, 12:00\u202FAM", "Nov 14, 2023, 10:13\u202FPM",
       "10:23\u202FPM (in 10 min)"},
      {"de_DE", "01.01.1970, 00:00", "14.11.2023, 22:13", "22:23 (in 10 min)"},
      {"C", "1 Jan 1970, 00:00", "14 Nov 2023, 22:13", "22:23 (in 10 min)"},
  };
  BindConfirmation request;
  request.expiresAt = 1'700'000'600;
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  for (const auto& c : cases) {
    const LocaleTimeFormat times(c.locale);
    EXPECT_EQ(localTime(1, times), c.first) << c.locale;
    EXPECT_EQ(localTime(1'700'000'000, times), c.card) << c.locale;
    EXPECT_EQ(localTime(0, times), "—") << c.locale;
    EXPECT_EQ(localTime(253402300800LL, times), "—") << c.locale;
    EXPECT_EQ(request.expiresText(now, times), c.expiry) << c.locale;
    EXPECT_EQ(ActivityItem{.at = 1'700'000'000}.clock(), "22:13") << c.locale;
  }
}

// A time in a right-to-left script comes isolated, whole, so that the lines built around it
// ("… (in 10 min)", "· signed …") keep their order and their direction; a time that holds no
// such script, in any locale, comes as ICU writes it.
TEST_F(LocaleTimes, RightToLeftTimesComeIsolatedAndOthersAsWritten) {
  setZone("UTC");
  const std::string isolateStart = "\u2068", isolateEnd = "\u2069";
  const auto isolated = [&](const std::string& text) {
    return text.starts_with(isolateStart) && text.ends_with(isolateEnd) &&
           text.find(isolateStart, 1) == std::string::npos;
  };
  const struct {
    const char* locale;
    bool dateIsolated;
    bool timeIsolated;
  } cases[] = {
      {"ar_EG", true, true},   {"he_IL", true, false},  {"fa_IR", true, false},
      {"en_US", false, false}, {"ja_JP", false, false}, {"de_DE", false, false},
  };
  BindConfirmation request;
  request.expiresAt = 1'700'000'600;
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    const LocaleTimeFormat times(c.locale);
    const std::string date = localTime(1'700'000'000, times);
    const std::string time = localTimeOfDay(1'700'000'600, times);
    EXPECT_EQ(isolated(date), c.dateIsolated) << date;
    EXPECT_EQ(isolated(time), c.timeIsolated) << time;
    if (!c.dateIsolated) EXPECT_EQ(date.find(isolateStart), std::string::npos) << date;
    // The expiry keeps the time as a whole before its words.
    EXPECT_EQ(request.expiresText(now, times), time + " (in 10 min)");
  }
}

// The first and last days shown are the C library's: the Gregorian calendar's rules reach back
// before 1582, where ICU's calendar would otherwise count in the Julian one.
TEST(LocaleTimeFormat, KeepsTheDayOfTheWholeRange) {
  const LocaleTimeFormat american("en_US");
  const LocaleTimeFormat c("C");
  const LocalMoment first{.year = 1, .month = 1, .day = 1, .hour = 0, .minute = 0};
  const LocalMoment reform{.year = 1582, .month = 10, .day = 10, .hour = 12, .minute = 5};
  const LocalMoment last{.year = 9999, .month = 12, .day = 31, .hour = 23, .minute = 59};
  EXPECT_EQ(american.dateAndTime(first), "Jan 1, 1, 12:00\u202FAM");
  EXPECT_EQ(american.dateAndTime(reform), "Oct 10, 1582, 12:05\u202FPM");
  EXPECT_EQ(american.dateAndTime(last), "Dec 31, 9999, 11:59\u202FPM");
  EXPECT_EQ(c.dateAndTime(first), "1 Jan 0001, 00:00");
  EXPECT_EQ(c.dateAndTime(last), "31 Dec 9999, 23:59");
}

// Names as the environment spells them: a codeset and a modifier (a script, a variant, or
// "euro", which says nothing about dates); what is no locale ICU has words as C does.
TEST(LocaleTimeFormat, ReadsTheEnvironmentsLocaleNames) {
  const struct {
    const char* name;
    const char* icu;
    const char* shown;  // 2023-11-14 22:13
  } cases[] = {
      {"de_DE.UTF-8", "de_DE", "14.11.2023, 22:13"},
      {"de_DE@euro", "de_DE", "14.11.2023, 22:13"},
      {"de_DE.ISO-8859-15@euro", "de_DE", "14.11.2023, 22:13"},
      {"ja_JP.eucJP", "ja_JP", "2023/11/14 22:13"},
      {"sr_RS@latin", "sr_Latn_RS", "14. 11. 2023. 22:13"},
      {"sr_RS.UTF-8", "sr_RS", "14. 11. 2023. 22:13"},
      {"ca_ES.UTF-8@valencia", "ca_ES_VALENCIA", "14 de nov. 2023, 22:13"},
      {"fr", "fr", "14 nov. 2023, 22:13"},
      {"es_419", "es_419", "14 nov 2023, 22:13"},
      {"C", "", "14 Nov 2023, 22:13"},
      {"C.UTF-8", "", "14 Nov 2023, 22:13"},
      {"POSIX", "", "14 Nov 2023, 22:13"},
      {"", "", "14 Nov 2023, 22:13"},
      {"garbage", "", "14 Nov 2023, 22:13"},
      {"xx_YY.UTF-8", "", "14 Nov 2023, 22:13"},
      {"de_DE_x", "", "14 Nov 2023, 22:13"},
      {"../../de_DE", "", "14 Nov 2023, 22:13"},
      {"de_DE@eu/ro", "", "14 Nov 2023, 22:13"},
  };
  const LocalMoment moment{.year = 2023, .month = 11, .day = 14, .hour = 22, .minute = 13};
  for (const auto& c : cases) {
    EXPECT_EQ(LocaleTimeFormat::icuLocaleName(c.name), c.icu) << c.name;
    EXPECT_EQ(LocaleTimeFormat(c.name).dateAndTime(moment), c.shown) << c.name;
  }
}

// The locale and the zone are the process's own, from the environment it started with, so
// each setting is tried in a fresh copy of this program that prints what it formats.
TEST(LocaleTimeFormat, SystemLocaleFollowsLcAllThenLcTimeThenLang) {
  constexpr const char* kProbe = "VK_LOCALE_TIME_PROBE";
  if (std::getenv(kProbe) != nullptr) {
    const LocaleTimeFormat times(LocaleTimeFormat::systemLocaleName());
    std::printf("formatted=%s;\n", localTime(kDecember17, times).c_str());
    return;
  }
  const struct {
    std::map<std::string, std::string> env;
    std::string shown;
  } cases[] = {
      {{{"LANG", "en_US.UTF-8"}, {"TZ", "Asia/Kolkata"}}, "Dec 17, 2026, 3:26\u202FAM"},
      {{{"LANG", "en_US.UTF-8"}, {"TZ", "UTC"}}, "Dec 16, 2026, 9:56\u202FPM"},
      {{{"LANG", "en_US.UTF-8"}, {"LC_TIME", "de_DE.UTF-8"}, {"TZ", "Asia/Kolkata"}},
       "17.12.2026, 03:26"},
      {{{"LANG", "de_DE.UTF-8"},
        {"LC_TIME", "de_DE.UTF-8"},
        {"LC_ALL", "fr_FR.UTF-8"},
        {"TZ", "Asia/Kolkata"}},
       "17 déc. 2026, 03:26"},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", ""}, {"LC_TIME", "ja_JP.UTF-8"}, {"TZ", "UTC"}},
       "2026/12/16 21:56"},
      {{{"LANG", "C.UTF-8"}, {"TZ", "Asia/Kolkata"}}, "17 Dec 2026, 03:26"},
      {{{"TZ", "Asia/Kolkata"}}, "17 Dec 2026, 03:26"},
  };
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  for (const auto& c : cases) {
    testsupport::ChildOptions options;
    options.program = self;
    options.args = {"--gtest_filter=LocaleTimeFormat.SystemLocaleFollowsLcAllThenLcTimeThenLang"};
    options.set_env = c.env;
    options.set_env[kProbe] = "1";
    options.unset_env = {"LC_ALL", "LC_TIME", "LANG", "LANGUAGE", "TZ"};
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
