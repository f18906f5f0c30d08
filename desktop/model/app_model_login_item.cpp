// The app model's launch-at-login actions: the settings toggle, the first-run offer and the
// reconciliation at each launch. After every change the model reads the login item's real
// state back, so the toggle never shows a wish that the platform did not take.
#include "desktop/model/app_model.h"
#include "desktop/model/login_item.h"
#include "desktop/platform/login_item_service.h"
#include "desktop/platform/user_defaults.h"

namespace vk {
namespace {
constexpr const char* kLoginItemOfferedKey = "loginItemOffered";
}  // namespace

void AppModel::setLaunchAtLogin(bool on) {
  m_loginItemMessage = LoginItem::set(on, m_deps.defaults, m_deps.loginItems);
  m_launchAtLogin = m_deps.loginItems.status() == LoginItemStatus::enabled;
  publish();
}

void AppModel::enableLoginItemOnFirstRun() {
  if (m_deps.defaults.flag(kLoginItemOfferedKey)) return;
  m_deps.defaults.setBool(kLoginItemOfferedKey, true);
  if (m_deps.loginItems.status() != LoginItemStatus::enabled) setLaunchAtLogin(true);
}

void AppModel::reconcileLoginItem() {
  if (auto error = LoginItem::reconcile(m_deps.defaults, m_deps.loginItems)) {
    m_loginItemMessage = std::move(error);
  }
  m_launchAtLogin = m_deps.loginItems.status() == LoginItemStatus::enabled;
  publish();
}

}  // namespace vk
