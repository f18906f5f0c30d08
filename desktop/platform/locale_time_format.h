// The user's locale as the platform's date formatter words times: a medium date and a short
// time, the forms the system settings choose. Built once per locale (the patterns are worked
// out then); immutable afterwards, so any thread may format with it.
#ifndef DESKTOP_PLATFORM_LOCALE_TIME_FORMAT_H_
#define DESKTOP_PLATFORM_LOCALE_TIME_FORMAT_H_

#include <QLocale>
#include <QString>

#include "desktop/core/local_time.h"

namespace vk {

class LocaleTimeFormat final : public TimeFormat {
 public:
  // `QLocale::system()` for the user's settings: it follows LC_ALL, LC_TIME and LANG as the
  // process found them at its first use of a locale.
  explicit LocaleTimeFormat(QLocale locale);

  std::string dateAndTime(const LocalMoment& moment) const override;
  std::string timeOfDay(const LocalMoment& moment) const override;

  // Qt offers a short and a long date: the medium date is the long one without its weekday and
  // with the month's abbreviated name ("MMM d, yyyy" from "dddd, MMMM d, yyyy").
  static QString mediumDatePattern(const QLocale& locale);
  // The locale's short time, without seconds where it has them (the C locale's "HH:mm:ss").
  static QString shortTimePattern(const QLocale& locale);

 private:
  QLocale m_locale;
  QString m_datePattern;
  QString m_timePattern;
};

}  // namespace vk

#endif  // DESKTOP_PLATFORM_LOCALE_TIME_FORMAT_H_
