// A test whose cases read local times: each runs in a fixed time zone (UTC unless it says
// another) and the C locale's month names, and the process's zone and locale are put back
// afterwards. Header only; the test's thread.
#ifndef DESKTOP_CORE_TESTING_LOCAL_ZONE_H_
#define DESKTOP_CORE_TESTING_LOCAL_ZONE_H_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <clocale>
#include <optional>
#include <string>

namespace vk::coretest {

class LocalZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = getenv("TZ")) m_tz = tz;
    if (const char* locale = setlocale(LC_TIME, nullptr)) m_locale = locale;
    setZone("UTC");
    setlocale(LC_TIME, "C");
  }
  void TearDown() override {
    if (m_tz) {
      setenv("TZ", m_tz->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    setlocale(LC_TIME, m_locale.c_str());
  }
  // A POSIX zone: "UTC-2" is two hours east of UTC.
  static void setZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  std::optional<std::string> m_tz;
  std::string m_locale = "C";
};

}  // namespace vk::coretest

#endif  // DESKTOP_CORE_TESTING_LOCAL_ZONE_H_
