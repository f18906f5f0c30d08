// The platform's login item for the app's own executable: whether the desktop opens the app
// at login, and switching that on and off. On Linux it is an XDG autostart entry
// (xdg_autostart.h); a fake stands in for tests. Main thread.
#ifndef DESKTOP_PLATFORM_LOGIN_ITEM_SERVICE_H_
#define DESKTOP_PLATFORM_LOGIN_ITEM_SERVICE_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

// The raw values are the ones the maintenance flags and the settings reason about.
enum class LoginItemStatus {
  notRegistered = 0,
  // The desktop opens the app at login.
  enabled = 1,
  // The entry exists but the user switched it off in the desktop's own settings; only the
  // user switches it on again there.
  requiresApproval = 2,
  // The desktop's configuration folder is missing, so there is nowhere to register.
  notFound = 3,
};

class LoginItemService {
 public:
  virtual ~LoginItemService() = default;
  virtual LoginItemStatus status() const = 0;
  // None on success, else the error's text as the user reads it.
  virtual std::optional<std::string> registerItem() = 0;
  virtual std::optional<std::string> unregisterItem() = 0;
};

// The desktop's autostart entry for the app at `executable` (an absolute path), named after
// the bundle identifier, under $XDG_CONFIG_HOME (when absolute) or ~/.config.
std::unique_ptr<LoginItemService> systemLoginItemService(std::string_view bundleIdentifier,
                                                         std::string executable);

// A login item in memory: `register`/`unregister` move between notRegistered and enabled
// unless an error text is set for them; every call is recorded in order.
class FakeLoginItemService final : public LoginItemService {
 public:
  enum class Call { registerItem, unregisterItem };

  explicit FakeLoginItemService(LoginItemStatus status = LoginItemStatus::notRegistered)
      : m_status(status) {}

  LoginItemStatus status() const override { return m_status; }
  std::optional<std::string> registerItem() override {
    m_calls.push_back(Call::registerItem);
    if (m_registerError) return m_registerError;
    m_status = LoginItemStatus::enabled;
    return std::nullopt;
  }
  std::optional<std::string> unregisterItem() override {
    m_calls.push_back(Call::unregisterItem);
    if (m_unregisterError) return m_unregisterError;
    m_status = LoginItemStatus::notRegistered;
    return std::nullopt;
  }

  void setStatus(LoginItemStatus status) { m_status = status; }
  void failRegister(std::optional<std::string> error) { m_registerError = std::move(error); }
  void failUnregister(std::optional<std::string> error) { m_unregisterError = std::move(error); }
  const std::vector<Call>& calls() const { return m_calls; }

 private:
  LoginItemStatus m_status;
  std::optional<std::string> m_registerError;
  std::optional<std::string> m_unregisterError;
  std::vector<Call> m_calls;
};

}  // namespace vk

#endif  // DESKTOP_PLATFORM_LOGIN_ITEM_SERVICE_H_
