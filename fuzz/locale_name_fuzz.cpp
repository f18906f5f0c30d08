// The date formatter's reading of a locale name from the environment, on any text. Beyond
// not crashing: a name it takes becomes an ICU name of letters, digits and underscores only,
// and the formatter built for any name words a time as non-empty UTF-8. A violation aborts.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "desktop/core/local_time.h"
#include "desktop/core/utf8.h"
#include "desktop/platform/locale_time_format.h"

namespace {

bool icuNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  const std::string icuName = vk::LocaleTimeFormat::icuLocaleName(name);
  for (const char c : icuName) {
    if (!icuNameCharacter(c)) std::abort();
  }
  // A name it refuses words times as the empty name does: that one is tried, the others not.
  if (icuName.empty() && size > 0) return 0;
  const vk::LocaleTimeFormat format(name);
  for (const vk::LocalMoment& moment :
       {vk::LocalMoment{2023, 11, 14, 22, 13}, vk::LocalMoment{1, 1, 1, 0, 0},
        vk::LocalMoment{9999, 12, 31, 23, 59}}) {
    for (const std::string& text : {format.dateAndTime(moment), format.timeOfDay(moment)}) {
      if (text.empty() || !vk::isValidUtf8(text)) std::abort();
    }
  }
  return 0;
}
