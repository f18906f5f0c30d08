// Launch at login as the user wants it: the wish is kept in the user defaults
// ("loginItemWanted") and the platform's login item follows it when the wish changes
// (`set`) and at each launch (`reconcile`). Registration errors come back as text for the
// caller to show; nothing is logged. Main thread.
#ifndef DESKTOP_MODEL_LOGIN_ITEM_H_
#define DESKTOP_MODEL_LOGIN_ITEM_H_

#include <optional>
#include <string>
#include <string_view>

namespace vk {

class LoginItemService;
class UserDefaults;

namespace LoginItem {

inline constexpr std::string_view kWantedKey = "loginItemWanted";

// Stores the wish first (it stays even when the change fails), then registers or
// unregisters; the error text, or none on success.
std::optional<std::string> set(bool on, UserDefaults& defaults, LoginItemService& service);

// With a stored wish: registers again only when the wish is on and the item is not
// registered (it was removed outside the app); anything else is left as it is. Without
// one: records whether the item is enabled now as the wish. The error text, or none.
std::optional<std::string> reconcile(UserDefaults& defaults, LoginItemService& service);

}  // namespace LoginItem
}  // namespace vk

#endif  // DESKTOP_MODEL_LOGIN_ITEM_H_
