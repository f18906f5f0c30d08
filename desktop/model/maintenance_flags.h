// The app's maintenance flags answered with the real collaborators: the bundle's info, the
// login item and the user defaults. Runs before the app builds anything of its user
// interface (no QApplication is needed). Main thread.
#ifndef DESKTOP_MODEL_MAINTENANCE_FLAGS_H_
#define DESKTOP_MODEL_MAINTENANCE_FLAGS_H_

#include <optional>
#include <string>
#include <vector>

#include "desktop/core/maintenance.h"

namespace vk {

class LoginItemService;
class UserDefaults;
struct Bundle;

// The answer to `arguments` (without the program's name); none when no maintenance flag was
// given. "--unregister-login-item" stores loginItemWanted false before it removes the item.
std::optional<MaintenanceAnswer> answerMaintenanceFlags(const std::vector<std::string>& arguments,
                                                        const Bundle& bundle,
                                                        LoginItemService& loginItem,
                                                        UserDefaults& defaults);

}  // namespace vk

#endif  // DESKTOP_MODEL_MAINTENANCE_FLAGS_H_
