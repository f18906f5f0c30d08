// The login item's readers on any autostart entry text: the keys of its [Desktop Entry]
// group and the arguments of an Exec value; and the Exec value the app writes for a program
// path. Beyond not crashing: a program path the app can name, quoted into an Exec value,
// splits back into exactly that one argument, and the entry the app writes with it reads
// back that value and no switch of the user's. A violation aborts.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/platform/xdg_autostart.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const vk::AutostartKeys keys = vk::readAutostartKeys(text);
  if (keys.exec) vk::desktopExecArguments(*keys.exec);
  vk::desktopExecArguments(text);

  const std::optional<std::string> exec = vk::desktopExecValue(text);
  if (!exec) return 0;
  const std::optional<std::vector<std::string>> args = vk::desktopExecArguments(*exec);
  if (!args || *args != std::vector<std::string>{std::string(text)}) std::abort();
  const vk::AutostartKeys written = vk::readAutostartKeys(vk::autostartEntryText(*exec));
  if (written.exec != exec || written.hidden || written.autostartEnabled) std::abort();
  return 0;
}
