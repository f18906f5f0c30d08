// The user's locale as the platform's date formatter words times: ICU's medium date and short
// time (CLDR's styles, with ICU's own locale data), or the C locale's fixed English words. A
// time in a right-to-left script comes isolated (U+2068 … U+2069), so it keeps its order
// inside the lines the app builds around it.
// Built once per locale; any thread may format with it (one at a time, behind its lock).
#ifndef DESKTOP_PLATFORM_LOCALE_TIME_FORMAT_H_
#define DESKTOP_PLATFORM_LOCALE_TIME_FORMAT_H_

#include <memory>
#include <mutex>
#include <string>

#include "desktop/core/local_time.h"

namespace vk {

class LocaleTimeFormat final : public TimeFormat {
 public:
  // `name` as the environment spells a locale: "de_DE.UTF-8", "sr_RS@latin", "ja_JP", "C".
  // A name that is empty, C or POSIX, not of that shape, or of a language ICU knows nothing of
  // words times as the C locale does: "14 Nov 2023, 22:13".
  explicit LocaleTimeFormat(const std::string& name);
  ~LocaleTimeFormat() override;
  LocaleTimeFormat(const LocaleTimeFormat&) = delete;
  LocaleTimeFormat& operator=(const LocaleTimeFormat&) = delete;

  std::string dateAndTime(const LocalMoment& moment) const override;
  std::string timeOfDay(const LocalMoment& moment) const override;

  // The locale that words times in this process, as the C library chooses it: the first of
  // LC_ALL, LC_TIME and LANG that is set and not empty; "" when none is.
  static std::string systemLocaleName();
  // ICU's name of the locale the environment spells `name` ("sr_Latn_RS" for "sr_RS@latin");
  // "" for the C locale's words.
  static std::string icuLocaleName(const std::string& name);

 private:
  struct Formatters;
  // None for the C locale. ICU formatters keep a working calendar, hence the lock.
  std::unique_ptr<Formatters> m_icu;
  mutable std::mutex m_lock;
};

}  // namespace vk

#endif  // DESKTOP_PLATFORM_LOCALE_TIME_FORMAT_H_
