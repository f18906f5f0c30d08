// The login item on a Linux desktop: an XDG autostart entry
// <config home>/autostart/<bundle identifier>.desktop whose Exec names the app's executable.
// The user's own switch in the desktop's startup-applications settings (Hidden=true,
// X-GNOME-Autostart-enabled=false) is respected: such an entry is never switched on again
// from here. Main thread.
#ifndef DESKTOP_PLATFORM_XDG_AUTOSTART_H_
#define DESKTOP_PLATFORM_XDG_AUTOSTART_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/platform/login_item_service.h"

namespace vk {

class XdgAutostart final : public LoginItemService {
 public:
  // `configHome`: the user's configuration folder (absolute; "" when there is none);
  // `executable`: the app's own executable, the program the entry starts.
  XdgAutostart(std::string configHome, std::string bundleIdentifier, std::string executable);

  LoginItemStatus status() const override;
  // Writes the entry atomically; refused, with nothing written, for an executable path that
  // an entry cannot name and for an entry the user switched off.
  std::optional<std::string> registerItem() override;
  // Removes the entry when it starts this executable; another program's entry stays.
  std::optional<std::string> unregisterItem() override;

  // The entry's path ("" when the bundle identifier cannot name a file).
  const std::string& entryPath() const { return m_entry; }

 private:
  std::string m_configHome;
  std::string m_entry;
  std::string m_executable;
};

// The keys of an entry's [Desktop Entry] group that decide whose entry it is and whether the
// user switched it off, as the entry's text holds them (none: the key is not there).
struct AutostartKeys {
  std::optional<std::string> exec;
  std::optional<std::string> hidden;
  std::optional<std::string> autostartEnabled;  // X-GNOME-Autostart-enabled
};
AutostartKeys readAutostartKeys(std::string_view text);
// The text of the entry this app writes, whose Exec is `execValue` (desktopExecValue's).
std::string autostartEntryText(std::string_view execValue);

// The Exec value that runs `program` without arguments, quoted by the Desktop Entry rules
// and escaped as a string value; none when the path holds control characters or is not
// UTF-8 (a desktop entry can name neither).
std::optional<std::string> desktopExecValue(std::string_view program);
// The arguments of an Exec value (the text after "Exec=") as the desktop reads them; none
// when its quoting is broken.
std::optional<std::vector<std::string>> desktopExecArguments(std::string_view value);

}  // namespace vk

#endif  // DESKTOP_PLATFORM_XDG_AUTOSTART_H_
