/*
 * Feeds the core maintenance answer the bundle's info and three login-item operations built on the
 * real service and user defaults.
 */
#include "desktop/model/maintenance_flags.h"

#include "desktop/platform/bundle.h"
#include "desktop/platform/login_item_service.h"
#include "desktop/platform/user_defaults.h"

namespace vk {

std::optional<MaintenanceAnswer> answerMaintenanceFlags(const std::vector<std::string>& arguments,
                                                        const Bundle& bundle,
                                                        LoginItemService& loginItem,
                                                        UserDefaults& defaults) {
  // The lambdas hold references to loginItem and defaults, so the operations are good only while
  // this call runs.
  return answerMaintenanceFlags(arguments, bundle.info,
                                LoginItemOperations{
                                    [&] { return static_cast<int>(loginItem.status()); },
                                    [&] { defaults.setBool("loginItemWanted", false); },
                                    [&] { return loginItem.unregisterItem(); },
                                });
}

}  // namespace vk
