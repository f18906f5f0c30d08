#include "desktop/platform/locale_time_format.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace vk {
namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string cDate(const LocalMoment& moment) {
  char text[32];
  std::snprintf(text, sizeof text, "%d %s %04d", moment.day, kMonths[(moment.month - 1) % 12],
                moment.year);
  return text;
}

std::string cTime(const LocalMoment& moment) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", moment.hour, moment.minute);
  return text;
}

bool allOf(std::string_view text, bool (*accepted)(char)) {
  for (const char c : text) {
    if (!accepted(c)) return false;
  }
  return true;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isLetter(c) || isDigit(c); }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The scripts that glibc's locale modifiers name; any other modifier is a variant ("valencia"),
// and "euro" says nothing about dates.
std::string_view scriptOf(std::string_view modifier) {
  if (modifier == "latin") return "Latn";
  if (modifier == "cyrillic") return "Cyrl";
  if (modifier == "devanagari") return "Deva";
  return {};
}

bool icuHasLanguage(const char* language) {
  std::int32_t count = 0;
  const icu::Locale* locales = icu::Locale::getAvailableLocales(count);
  for (std::int32_t i = 0; i < count; ++i) {
    if (std::string_view(locales[i].getLanguage()) == language) return true;
  }
  return false;
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar, as the C
// library counts them.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// The moment as ICU's time in UTC: the formatters read it on a UTC calendar, so the wall
// clock that the C library worked out (in the process's zone) is what they show.
UDate asUtc(const LocalMoment& moment) {
  const std::int64_t days = daysFromCivil(moment.year, static_cast<unsigned>(moment.month),
                                          static_cast<unsigned>(moment.day));
  return static_cast<UDate>((days * 86400 + moment.hour * 3600 + moment.minute * 60) * 1000);
}

// A formatter that reads times on the wall clock given in UTC, with the Gregorian rules before
// 1582 too (as the C library reckons those years).
std::unique_ptr<icu::DateFormat> onWallClock(icu::DateFormat* created) {
  std::unique_ptr<icu::DateFormat> format(created);
  if (!format || format->getCalendar() == nullptr) return nullptr;
  icu::Calendar* calendar = format->getCalendar()->clone();
  if (calendar == nullptr) return nullptr;
  if (auto* gregorian = dynamic_cast<icu::GregorianCalendar*>(calendar)) {
    UErrorCode status = U_ZERO_ERROR;
    gregorian->setGregorianChange(-U_DATE_MAX, status);
  }
  calendar->setTimeZone(*icu::TimeZone::getGMT());
  format->adoptCalendar(calendar);
  return format;
}

bool holdsRightToLeft(const icu::UnicodeString& text) {
  for (std::int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    const UCharDirection direction = u_charDirection(text.char32At(i));
    if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC) return true;
  }
  return false;
}

std::string formatted(const icu::DateFormat& format, const LocalMoment& moment) {
  icu::UnicodeString text;
  format.format(asUtc(moment), text);
  // A time in a right-to-left script keeps its own order inside the app's lines ("5:23 PM (in
  // 10 min)"): isolated, it neither takes the words around it into its run nor turns the
  // line around.
  if (holdsRightToLeft(text)) {
    text.insert(0, static_cast<UChar>(0x2068));
    text.append(static_cast<UChar>(0x2069));
  }
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

struct LocaleTimeFormat::Formatters {
  std::unique_ptr<icu::DateFormat> dateAndTime;
  std::unique_ptr<icu::DateFormat> timeOfDay;
};

LocaleTimeFormat::LocaleTimeFormat(const std::string& name) {
  const std::string icuName = icuLocaleName(name);
  if (icuName.empty()) return;
  const icu::Locale locale(icuName.c_str());
  auto formatters = std::make_unique<Formatters>();
  formatters->dateAndTime = onWallClock(icu::DateFormat::createDateTimeInstance(
      icu::DateFormat::kMedium, icu::DateFormat::kShort, locale));
  formatters->timeOfDay =
      onWallClock(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
  if (formatters->dateAndTime && formatters->timeOfDay) m_icu = std::move(formatters);
}

LocaleTimeFormat::~LocaleTimeFormat() = default;

std::string LocaleTimeFormat::dateAndTime(const LocalMoment& moment) const {
  if (!m_icu) return cDate(moment) + ", " + cTime(moment);
  const std::lock_guard lock(m_lock);
  return formatted(*m_icu->dateAndTime, moment);
}

std::string LocaleTimeFormat::timeOfDay(const LocalMoment& moment) const {
  if (!m_icu) return cTime(moment);
  const std::lock_guard lock(m_lock);
  return formatted(*m_icu->timeOfDay, moment);
}

std::string LocaleTimeFormat::systemLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

std::string LocaleTimeFormat::icuLocaleName(const std::string& name) {
  // language[_territory][.codeset][@modifier]
  std::string_view rest(name);
  std::string_view modifier;
  if (const auto at = rest.find('@'); at != std::string_view::npos) {
    modifier = rest.substr(at + 1);
    rest = rest.substr(0, at);
    modifier = modifier.substr(0, modifier.find('.'));
  }
  rest = rest.substr(0, rest.find('.'));
  std::string_view language = rest.substr(0, rest.find('_'));
  std::string_view territory;
  if (language.size() < rest.size()) territory = rest.substr(language.size() + 1);

  if (language.size() < 2 || language.size() > 3 || !allOf(language, isLetter)) return {};
  if (!territory.empty() && !(territory.size() == 2 && allOf(territory, isLetter)) &&
      !(territory.size() == 3 && allOf(territory, isDigit))) {
    return {};
  }
  if (modifier.size() > 16 || !allOf(modifier, isAlnum)) return {};

  std::string icuName = lower(language);
  const std::string_view script = scriptOf(lower(modifier));
  if (!script.empty()) icuName += "_" + std::string(script);
  if (!territory.empty()) icuName += "_" + upper(territory);
  if (script.empty() && !modifier.empty() && lower(modifier) != "euro") {
    icuName += (territory.empty() ? "__" : "_") + upper(modifier);
  }
  // The language ICU reads from the name (it maps retired codes such as "iw"); without data
  // for it ICU would word times in its default locale, which is no choice of the user's.
  const icu::Locale locale(icuName.c_str());
  if (locale.isBogus() || !icuHasLanguage(locale.getLanguage())) return {};
  return icuName;
}

}  // namespace vk
