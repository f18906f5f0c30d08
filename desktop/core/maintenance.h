// The app's maintenance flags (--login-item-status, --unregister-login-item, --version): the
// answer to a command line as the texts for standard output and standard error and an exit
// status, worked out before the app builds anything of its user interface. The login item is
// reached through the operations the caller hands in. Pure apart from those; any thread.
#ifndef DESKTOP_CORE_MAINTENANCE_H_
#define DESKTOP_CORE_MAINTENANCE_H_

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vk {

// What the flags do to the login item.
struct LoginItemOperations {
  // The login item's status by raw value (0 not registered, 1 enabled, 2 requires approval,
  // 3 not found).
  std::function<int()> status;
  // Records in the user defaults that the user does not want the login item (loginItemWanted
  // false).
  std::function<void()> recordUnwanted;
  // Removes the login item: the error's text, or none on success.
  std::function<std::optional<std::string>()> unregisterItem;
};

struct MaintenanceAnswer {
  std::string out;  // for standard output
  std::string err;  // for standard error
  int exitCode = 0;
  friend bool operator==(const MaintenanceAnswer&, const MaintenanceAnswer&) = default;
};

// The answer to `arguments` (without the program's name): only the first one that begins
// with "--" counts. None when there is no such argument, and the app starts as usual.
// `info` is the bundle's info.json.
std::optional<MaintenanceAnswer> answerMaintenanceFlags(const std::vector<std::string>& arguments,
                                                        const nlohmann::json& info,
                                                        const LoginItemOperations& loginItem);

// The word for a login-item status given by its raw value.
std::string loginItemStatusWord(int raw);

// "Velmo Korvex 1.2.0 · node 1.2.0 · amd64 · <first signing line>" from the bundle's info.
std::string versionLine(const nlohmann::json& info);

}  // namespace vk

#endif  // DESKTOP_CORE_MAINTENANCE_H_
