/*
 * Answers the maintenance flags from the first argument that starts with "--", giving output text,
 * error text and an exit status before any user interface exists. --version builds its line from
 * info.json through plainValue and textValue. The login-item flags reach the item only through the
 * caller's operations. The exit status is 0 on success, 1 when removing the login item fails and 2
 * for an unknown flag.
 */
#include "desktop/core/maintenance.h"

#include <string_view>

#include "desktop/core/platform_words.h"
#include "desktop/core/release_tier.h"
#include "desktop/core/signing_status.h"

namespace vk {
namespace {

// Starts with a space so that it can follow the unknown flag directly.
constexpr std::string_view kUsage = " (--login-item-status | --unregister-login-item | --version)";

// info[key] as plain text: a text as it is, any other value in its JSON form; none when the
// key is missing or null.
std::optional<std::string> plainValue(const nlohmann::json& info, const char* key) {
  if (!info.is_object()) return std::nullopt;
  const auto it = info.find(key);
  if (it == info.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  // Non-text values print as compact JSON, such as 3, 1.5 or true. The replace handler stops
  // invalid UTF-8 from throwing.
  return it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Unlike plainValue, any value that is not text counts as absent here, so a numeric signing value
// gives none.
std::optional<std::string> textValue(const nlohmann::json& info, const char* key) {
  if (!info.is_object()) return std::nullopt;
  const auto it = info.find(key);
  if (it == info.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::string loginItemStatusWord(int raw) {
  switch (raw) {
    case 0:
      return "off";
    case 1:
      return "enabled";
    case 2:
      return platformText("{login item waiting}");
    case 3:
      return "not found";
    default:
      return "unknown";
  }
}

std::string versionLine(const nlohmann::json& info) {
  std::string line = productTitle(releaseTierFrom(info));
  line += " " + plainValue(info, "CFBundleShortVersionString").value_or("dev");
  line += " · node " + plainValue(info, "VelmoNodeBinaryVersion").value_or("?");
  line += " · " + plainValue(info, "VelmoBuildArch").value_or("?");
  // No signature assessment here: the version line is answered without running a tool.
  const auto signing =
      SigningStatus::lines(textValue(info, "VelmoSigning").value_or(""), std::nullopt);
  // Only the first signing line is used, and "unknown" when SigningStatus gives no lines.
  line += " · " + (signing.empty() ? std::string("unknown") : std::string(signing.front()));
  return line;
}

std::optional<MaintenanceAnswer> answerMaintenanceFlags(const std::vector<std::string>& arguments,
                                                        const nlohmann::json& info,
                                                        const LoginItemOperations& loginItem) {
  const std::string* flag = nullptr;
  for (const std::string& argument : arguments) {
    // A starts-with test: rfind from position 0 can match only at the start.
    if (argument.rfind("--", 0) == 0) {
      flag = &argument;
      break;
    }
  }
  if (flag == nullptr) return std::nullopt;

  if (*flag == "--login-item-status") {
    return MaintenanceAnswer{"login item: " + loginItemStatusWord(loginItem.status()) + "\n", "",
                             0};
  }
  if (*flag == "--unregister-login-item") {
    const std::string before = loginItemStatusWord(loginItem.status());
    // The wish is stored before the removal, so it stands even when unregisterItem fails.
    loginItem.recordUnwanted();
    const std::optional<std::string> error = loginItem.unregisterItem();
    const std::string after = loginItemStatusWord(loginItem.status());
    std::string out = "login item: " + before + " → " + after;
    if (error) out += " (" + *error + ")";
    return MaintenanceAnswer{out + "\n", "", error ? 1 : 0};
  }
  if (*flag == "--version") return MaintenanceAnswer{versionLine(info) + "\n", "", 0};
  // The exact comparisons above send --version=1, --VERSION and a bare -- all to this branch.
  return MaintenanceAnswer{"", "Velmo Korvex: unknown flag " + *flag + std::string(kUsage) + "\n",
                           2};
}

}  // namespace vk
