// A process id as the pid files hold it, the app's own and the earlier product's. Pure, any
// thread.
#ifndef DESKTOP_CORE_PID_TEXT_H_
#define DESKTOP_CORE_PID_TEXT_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace vk {

// `text` as a decimal 32-bit integer with an optional sign; none when it holds anything else
// (blanks included: the callers trim as their files need).
std::optional<std::int32_t> pidFromText(std::string_view text);

}  // namespace vk

#endif  // DESKTOP_CORE_PID_TEXT_H_
