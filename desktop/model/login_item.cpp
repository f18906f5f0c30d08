#include "desktop/model/login_item.h"

#include "desktop/platform/login_item_service.h"
#include "desktop/platform/user_defaults.h"

namespace vk::LoginItem {

std::optional<std::string> set(bool on, UserDefaults& defaults, LoginItemService& service) {
  defaults.setBool(kWantedKey, on);
  return on ? service.registerItem() : service.unregisterItem();
}

std::optional<std::string> reconcile(UserDefaults& defaults, LoginItemService& service) {
  const LoginItemStatus status = service.status();
  if (const std::optional<bool> wanted = defaults.boolValue(kWantedKey)) {
    // An item the user switched off in the desktop's settings, or one with nowhere to
    // live, is not pressed on them again.
    if (*wanted && status == LoginItemStatus::notRegistered) return set(true, defaults, service);
    return std::nullopt;
  }
  defaults.setBool(kWantedKey, status == LoginItemStatus::enabled);
  return std::nullopt;
}

}  // namespace vk::LoginItem
