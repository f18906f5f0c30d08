// For the platform tests: an environment variable set (or unset) for one test and put back
// afterwards. Test thread only; the tests of one program run one after another.
#ifndef DESKTOP_PLATFORM_TEST_ENV_H_
#define DESKTOP_PLATFORM_TEST_ENV_H_

#include <stdlib.h>

#include <optional>
#include <string>

namespace vk {

class ScopedEnv {
 public:
  // `value` none unsets the variable.
  ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
    if (const char* old = ::getenv(name)) m_old = old;
    set(value);
  }
  ~ScopedEnv() { set(m_old); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(m_name, value->c_str(), 1);
    } else {
      ::unsetenv(m_name);
    }
  }

  const char* m_name;
  std::optional<std::string> m_old;
};

}  // namespace vk

#endif  // DESKTOP_PLATFORM_TEST_ENV_H_
