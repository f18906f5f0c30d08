// A time format with fixed words that no locale has, for tests of what core builds around a
// time: "2023-11-14 22:13" for the date and time, "22:13" for the time of day. Header only;
// any thread.
#ifndef DESKTOP_CORE_TESTING_PLAIN_TIME_FORMAT_H_
#define DESKTOP_CORE_TESTING_PLAIN_TIME_FORMAT_H_

#include <cstdio>
#include <string>

#include "desktop/core/local_time.h"

namespace vk::coretest {

class PlainTimeFormat final : public TimeFormat {
 public:
  std::string dateAndTime(const LocalMoment& m) const override {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %s", m.year, m.month, m.day,
                  timeOfDay(m).c_str());
    return text;
  }
  std::string timeOfDay(const LocalMoment& m) const override {
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", m.hour, m.minute);
    return text;
  }
};

}  // namespace vk::coretest

#endif  // DESKTOP_CORE_TESTING_PLAIN_TIME_FORMAT_H_
